#pragma once

#include "additive/analysis/FTimpl.h"

#include <complex>
#include <cstddef>

namespace Additive
{

/** A forward complex DFT of power-of-two length, in place on its buffer: the
    caller writes the input through operator[] or data(), transform() replaces
    it by X[k] = sum_j x[j] exp(-2 pi i j k / N), unscaled.

    The buffer is the platform transform's aligned working storage itself, so
    a transform copies nothing; data() may point elsewhere after transform(),
    so take it anew for every frame. */
class FourierTransform
{
public:
    /** A transform of length size with a zeroed buffer. */
    explicit FourierTransform (std::size_t size);

    std::size_t size() const noexcept { return impl.size(); }

    std::complex<double>& operator[] (std::size_t index) noexcept { return impl.data()[index]; }
    const std::complex<double>& operator[] (std::size_t index) const noexcept { return impl.data()[index]; }

    std::complex<double>* data() noexcept { return impl.data(); }
    const std::complex<double>* data() const noexcept { return impl.data(); }

    void transform() noexcept;

private:
    FTimpl impl;
};

} // namespace Additive
