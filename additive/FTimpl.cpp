#include "additive/FTimpl.h"

#include "additive/Exception.h"

#include <fftw3.h>

#include <climits>
#include <map>
#include <mutex>
#include <new>

namespace Additive
{

namespace
{
    // FFTW_ESTIMATE plans at once. FFTW_MEASURE finds plans about 2.5 times
    // faster for 16384 points, but times candidates for 0.2 to 2 seconds per
    // length and process, longer than a whole typical analysis, and picks a
    // different plan from run to run, so results would change in the last
    // bits between runs.
    constexpr unsigned plannerFlags = FFTW_ESTIMATE;

    void freeStorage (void* p) noexcept
    {
        fftw_free (p);
    }

    std::complex<double>* allocateStorage (std::size_t size)
    {
        auto* p = static_cast<std::complex<double>*> (fftw_malloc (sizeof (std::complex<double>) * size));

        if (p == nullptr)
            throw std::bad_alloc();

        return p;
    }

    /** One in-place forward plan per transform length, made on first use and
        kept until the library is unloaded. */
    class PlanCache
    {
    public:
        PlanCache() { fftw_make_planner_thread_safe(); }

        ~PlanCache()
        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& entry : plans)
                fftw_destroy_plan (entry.second);
        }

        PlanCache (const PlanCache&) = delete;
        PlanCache& operator= (const PlanCache&) = delete;

        fftw_plan planFor (std::size_t size)
        {
            const std::lock_guard<std::mutex> lock (mutex);

            auto found = plans.find (size);

            if (found != plans.end())
                return found->second;

            // Planned on scratch storage of the same (fftw_malloc) alignment as
            // every transform's own, which the new-array interface requires.
            std::unique_ptr<std::complex<double>, decltype (&freeStorage)> scratch (allocateStorage (size), freeStorage);
            auto* data = reinterpret_cast<fftw_complex*> (scratch.get());
            fftw_plan plan = fftw_plan_dft_1d (static_cast<int> (size), data, data, FFTW_FORWARD, plannerFlags);

            if (plan == nullptr)
                throw Exception ("FFTW could not plan a transform of length " + std::to_string (size) + ".",
                                 ADDITIVE_WHERE);

            plans.emplace (size, plan);
            return plan;
        }

    private:
        std::mutex mutex;
        std::map<std::size_t, fftw_plan> plans;
    };

    PlanCache& planCache()
    {
        // Thread-safe one-time construction; its constructor also makes FFTW's
        // planner thread-safe before the first plan is made.
        static PlanCache cache;
        return cache;
    }
}

FTimpl::FTimpl (std::size_t size)
    : length (size), storage (nullptr), plan (nullptr)
{
    if (size < 1 || size > static_cast<std::size_t> (INT_MAX))
        throw InvalidArgument ("Fourier transform length must be between 1 and INT_MAX.", ADDITIVE_WHERE);

    plan = planCache().planFor (size);
    storage = allocateStorage (size);

    for (std::size_t i = 0; i < size; ++i)
        storage[i] = 0.0;
}

FTimpl::~FTimpl()
{
    freeStorage (storage);
}

void FTimpl::forward() noexcept
{
    auto* data = reinterpret_cast<fftw_complex*> (storage);
    fftw_execute_dft (plan, data, data);
}

} // namespace Additive
