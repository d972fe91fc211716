// The vector kernel on the build's baseline instruction set (SSE2 on x86-64,
// NEON on arm64), through SIMDe.
#define ADDITIVE_KERNEL_ISA Isa::baseline
#if defined(__aarch64__) || defined(__ARM_NEON)
    #define ADDITIVE_KERNEL_NAME "NEON (SIMDe)"
#elif defined(__x86_64__) || defined(_M_X64)
    #define ADDITIVE_KERNEL_NAME "SSE2 (SIMDe)"
#else
    #define ADDITIVE_KERNEL_NAME "baseline (SIMDe)"
#endif
#define ADDITIVE_KERNEL_FUNCTIONS baselineFunctions
#include "additive/synthesis/LaneKernelSimd.inl"
