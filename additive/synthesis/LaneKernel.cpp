#include "additive/synthesis/LaneKernel.h"

#include <atomic>

namespace Additive
{
namespace LaneKernel
{
namespace
{
#if ADDITIVE_SIMD_AVX2
    bool cpuRunsAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
#endif

    const Functions& best() noexcept
    {
        static const Functions& chosen = [] () -> const Functions& {
            if (const Functions* avx2 = find (Isa::avx2))
                return *avx2;

            if (const Functions* baseline = find (Isa::baseline))
                return *baseline;

            return scalarFunctions();
        }();

        return chosen;
    }

    std::atomic<const Functions*> selected { nullptr };
}

const Functions* find (Isa isa) noexcept
{
    switch (isa)
    {
        case Isa::scalar:
            return &scalarFunctions();

        case Isa::baseline:
#if ADDITIVE_SIMD
            return &baselineFunctions();
#else
            return nullptr;
#endif

        case Isa::avx2:
#if ADDITIVE_SIMD_AVX2
            return cpuRunsAvx2() ? &avx2Functions() : nullptr;
#else
            return nullptr;
#endif
    }

    return nullptr;
}

const Functions& active() noexcept
{
    const Functions* chosen = selected.load (std::memory_order_acquire);
    return chosen != nullptr ? *chosen : best();
}

bool select (Isa isa) noexcept
{
    const Functions* functions = find (isa);

    if (functions == nullptr)
        return false;

    selected.store (functions, std::memory_order_release);
    return true;
}

void selectBest() noexcept
{
    selected.store (nullptr, std::memory_order_release);
}

} // namespace LaneKernel
} // namespace Additive
