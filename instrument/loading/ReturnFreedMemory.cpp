#include "instrument/loading/ReturnFreedMemory.h"

#include <cstdint>
#include <cstdlib>   // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}

void returnPages ([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) noexcept
{
#if defined(__linux__)
    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t> (begin) + page - 1) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t> (end) / page * page;

    // Private memory given back reads as zeros when it is touched again.
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_DONTNEED);
#endif
}
