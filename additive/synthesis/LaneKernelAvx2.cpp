// The vector kernel compiled with AVX2 and FMA (-mavx2 -mfma on this file
// only), through SIMDe; used only where the processor reports both.
#define ADDITIVE_KERNEL_ISA Isa::avx2
#define ADDITIVE_KERNEL_NAME "AVX2+FMA (SIMDe)"
#define ADDITIVE_KERNEL_FUNCTIONS avx2Functions
#include "additive/synthesis/LaneKernelSimd.inl"
