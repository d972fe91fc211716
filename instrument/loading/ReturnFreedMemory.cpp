#include "instrument/loading/ReturnFreedMemory.h"

#include <cstdint>
#include <cstdlib>   // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

// A sanitizer's runtime owns the heap in its place: the C library's arenas
// are then never set up, and trimming them reads through null.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MURVANE_HEAP_IS_THE_SANITIZERS 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MURVANE_HEAP_IS_THE_SANITIZERS 1
#endif

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__) && ! defined(MURVANE_HEAP_IS_THE_SANITIZERS)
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
