#include "additive/analysis/FTimpl.h"

#include "additive/model/Exception.h"

#include <fftw3.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace Additive
{

namespace
{
    // FFTW_ESTIMATE plans at once and gives the same plan, and so the same
    // results to the last bit, on every run. FFTW_MEASURE times candidate
    // plans for 0.2 to 2 seconds per length and process, longer than a whole
    // analysis of a 20 second sample, to gain about a factor of two in the
    // transforms, and picks a different plan from run to run.
    //
    // Buffered solvers allocate (and, above the C library's mmap threshold,
    // map and fault in) a scratch buffer on every execution: in place at
    // 16384 points that made a whole analysis six times slower and its
    // resident memory grow by about half a megabyte per frame. FFTW_NO_BUFFERING keeps
    // them out and, in place, also gives plans about twice as fast as plain
    // FFTW_ESTIMATE for 8192 points and more. Where an in-place plan still
    // needs scratch memory (FFTW's "directbuf" codelets for some lengths), an
    // out-of-place plan, which needs none, is used instead.
    constexpr unsigned inPlaceFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
    constexpr unsigned outOfPlaceFlags = FFTW_ESTIMATE;

    std::complex<double>* allocateStorage (std::size_t size)
    {
        auto* p = static_cast<std::complex<double>*> (fftw_malloc (sizeof (std::complex<double>) * size));

        if (p == nullptr)
            throw std::bad_alloc();

        for (std::size_t i = 0; i < size; ++i)
            p[i] = 0.0;

        return p;
    }

    struct StorageDeleter
    {
        void operator() (std::complex<double>* p) const noexcept { fftw_free (p); }
    };

    using ScratchStorage = std::unique_ptr<std::complex<double>, StorageDeleter>;

    fftw_complex* asFftw (std::complex<double>* p) noexcept
    {
        return reinterpret_cast<fftw_complex*> (p);
    }

    std::string describe (const fftw_plan plan)
    {
        char* text = fftw_sprint_plan (plan);
        std::string description (text != nullptr ? text : "");
        std::free (text);
        return description;
    }

    // Whether running the plan allocates scratch memory: FFTW's buffered
    // solvers are the ones with "buf" in their names.
    bool needsScratch (const fftw_plan plan)
    {
        return describe (plan).find ("buf") != std::string::npos;
    }

    struct CachedPlan
    {
        fftw_plan plan;
        bool outOfPlace;
    };

    CachedPlan makePlan (std::size_t size)
    {
        // Planned on scratch storage of the same (fftw_malloc) alignment as
        // every transform's own, which the new-array interface requires.
        const ScratchStorage in (allocateStorage (size));
        const auto n = static_cast<int> (size);

        if (fftw_plan inPlace = fftw_plan_dft_1d (n, asFftw (in.get()), asFftw (in.get()), FFTW_FORWARD, inPlaceFlags))
        {
            if (! needsScratch (inPlace))
                return { inPlace, false };

            fftw_destroy_plan (inPlace);
        }

        const ScratchStorage out (allocateStorage (size));

        if (fftw_plan outOfPlace = fftw_plan_dft_1d (n, asFftw (in.get()), asFftw (out.get()), FFTW_FORWARD, outOfPlaceFlags))
            return { outOfPlace, true };

        throw Exception ("FFTW could not plan a transform of length " + std::to_string (size) + ".", ADDITIVE_WHERE);
    }

    /** One forward plan per transform length, made on first use and kept
        until the library is unloaded. */
    class PlanCache
    {
    public:
        PlanCache() { fftw_make_planner_thread_safe(); }

        ~PlanCache()
        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& entry : plans)
                fftw_destroy_plan (entry.second.plan);
        }

        PlanCache (const PlanCache&) = delete;
        PlanCache& operator= (const PlanCache&) = delete;

        CachedPlan planFor (std::size_t size)
        {
            const std::lock_guard<std::mutex> lock (mutex);

            auto found = plans.find (size);

            if (found == plans.end())
                found = plans.emplace (size, makePlan (size)).first;

            return found->second;
        }

    private:
        std::mutex mutex;
        std::map<std::size_t, CachedPlan> plans;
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
    : length (size)
{
    if (size < 1 || size > static_cast<std::size_t> (INT_MAX))
        throw InvalidArgument ("Fourier transform length must be between 1 and INT_MAX.", ADDITIVE_WHERE);

    const CachedPlan cached = planCache().planFor (size);
    plan = cached.plan;

    ScratchStorage ownStorage (allocateStorage (size));

    if (cached.outOfPlace)
        spare = allocateStorage (size);

    storage = ownStorage.release();
}

FTimpl::~FTimpl()
{
    fftw_free (storage);
    fftw_free (spare);
}

void FTimpl::forward() noexcept
{
    if (spare == nullptr)
    {
        fftw_execute_dft (plan, asFftw (storage), asFftw (storage));
        return;
    }

    fftw_execute_dft (plan, asFftw (storage), asFftw (spare));
    std::swap (storage, spare);
}

} // namespace Additive
