#pragma once

#include <complex>
#include <cstddef>

struct fftw_plan_s;

namespace Additive
{

/** The platform transform behind FourierTransform: FFTW's forward complex DFT
    of power-of-two length on SIMD-aligned working storage.

    Plans are made once per length and process, kept in a cache shared by all
    transforms and run with FFTW's new-array interface on each transform's own
    storage, so nothing is planned or allocated per frame and any number of
    transforms may run on different threads at once. Planning is serialised:
    the cache has a mutex, and FFTW's planner is made thread-safe for other
    users of the same libfftw3 in the process (another plug-in format of ours
    carrying its own copy of this library, for instance).

    A plan is in place when FFTW has one that needs no scratch memory while
    it runs; otherwise it is out of place, between the storage and a spare
    array of the same size that then trade places, so the storage always
    holds the latest spectrum.
*/
class FTimpl
{
public:
    /** Allocates storage for size complex values (zeroed) and finds the plan.
        Throws InvalidArgument unless 1 <= size <= INT_MAX. */
    explicit FTimpl (std::size_t size);
    ~FTimpl();

    FTimpl (const FTimpl&) = delete;
    FTimpl& operator= (const FTimpl&) = delete;

    std::size_t size() const noexcept { return length; }

    /** The working storage: size() interleaved complex values. An out-of-place
        plan moves it to the other array at every forward(). */
    std::complex<double>* data() noexcept { return storage; }
    const std::complex<double>* data() const noexcept { return storage; }

    /** Replaces the storage by its forward DFT,
        X[k] = sum_j x[j] exp(-2 pi i j k / N), unscaled. */
    void forward() noexcept;

private:
    std::size_t length;
    std::complex<double>* storage = nullptr;
    std::complex<double>* spare = nullptr; // only for out-of-place plans
    fftw_plan_s* plan = nullptr;
};

} // namespace Additive
