/*
 * Passes construction and transform() straight to FTimpl, which owns the buffer.
 */
#include "additive/analysis/FourierTransform.h"

namespace Additive
{

FourierTransform::FourierTransform (std::size_t size)
    : impl (size)
{
}

void FourierTransform::transform() noexcept
{
    impl.forward();
}

} // namespace Additive
