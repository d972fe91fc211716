#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define MURVANE_SANITIZER_ALLOCATES 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define MURVANE_SANITIZER_ALLOCATES 1
 #endif
#endif

#if MURVANE_SANITIZER_ALLOCATES
 // A sanitizer owns malloc and operator new: it tells us of each allocation
 // and free through its hooks instead.
 #include <sanitizer/allocator_interface.h>
#else
// Every heap allocation of the test program passes through here: operator
// new, and malloc itself (JUCE's containers allocate with malloc).
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);
#endif

namespace
{
    // Constant initialisers, so the first use from inside malloc runs no constructor that could
    // allocate.
    thread_local bool counting = false;
    thread_local std::size_t count = 0;
    thread_local std::size_t frees = 0;
    thread_local std::size_t largest = 0;

    void note (std::size_t size) noexcept
    {
        if (counting)
        {
            ++count;
            largest = std::max (largest, size);
        }
    }

    void noteFree (const volatile void* p) noexcept
    {
        // Freeing null is legal and releases nothing, so it isn't counted.
        if (counting && p != nullptr)
            ++frees;
    }

#if MURVANE_SANITIZER_ALLOCATES
    void noteAllocation (const volatile void*, std::size_t size) noexcept { note (size); }

    // Exists for its initialiser, which registers the hooks during static initialisation.
    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
#else
    void release (void* p) noexcept
    {
        noteFree (p);
        __libc_free (p);
    }

    void* allocate (std::size_t size)
    {
        note (size);

        // Calls glibc directly, since the malloc below would note the request twice. A request for
        // 0 bytes asks for 1, because operator new may not return null.
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
#endif
}

ScopedAllocationCounter::ScopedAllocationCounter() { count = 0; frees = 0; largest = 0; counting = true; }
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }
std::size_t ScopedAllocationCounter::getCount() const { return count; }
std::size_t ScopedAllocationCounter::getFrees() const { return frees; }
std::size_t ScopedAllocationCounter::getLargest() const { return largest; }

#if ! MURVANE_SANITIZER_ALLOCATES
extern "C" void* malloc (std::size_t size) { note (size); return __libc_malloc (size); }
extern "C" void* calloc (std::size_t n, std::size_t size) { note (n * size); return __libc_calloc (n, size); }
// Counts as one allocation of the whole new size, with no free: growing 100 bytes to 150 notes
// 150.
extern "C" void* realloc (void* p, std::size_t size) { note (size); return __libc_realloc (p, size); }
extern "C" void free (void* p) { release (p); }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
#endif
