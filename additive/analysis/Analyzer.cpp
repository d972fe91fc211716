#include "additive/analysis/Analyzer.h"

#include "additive/analysis/AnalysisPool.h"
#include "additive/analysis/AssociateBandwidth.h"
#include "additive/analysis/AssociateRegionBandwidth.h"
#include "additive/analysis/AttackRepair.h"
#include "additive/analysis/FramePipeline.h"
#include "additive/model/DebuggerStream.h"
#include "additive/model/Exception.h"
#include "additive/analysis/KaiserWindow.h"
#include "additive/model/LinearEnvelope.h"
#include "additive/analysis/OnsetFinder.h"
#include "additive/analysis/PartialBuilder.h"
#include "additive/analysis/RadixOrder.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/analysis/ReassignedSpectrum.h"
#include "additive/analysis/SpectralPeakSelector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__linux__)
    #include <sched.h>
#endif

namespace Additive
{

namespace
{
    // Largest frequency change, in percent, of the final phase-driven repair.
    constexpr double maxFrequencyFixPercent = 0.2;

    void checkInput (const double* begin, const double* end, double sampleRate)
    {
        if (! (sampleRate > 0.0))
            throw InvalidArgument ("The sample rate must be greater than 0 Hz.", ADDITIVE_WHERE);

        if (std::isinf (sampleRate))
            throw InvalidArgument ("The sample rate must be finite.", ADDITIVE_WHERE);

        if (end < begin)
            throw InvalidArgument ("Invalid sample range boundaries.", ADDITIVE_WHERE);

        if (std::any_of (begin, end, [] (double x) { return ! std::isfinite (x); }))
            throw InvalidArgument ("The samples must be finite numbers.", ADDITIVE_WHERE);
    }

    // Windows are shorter than this: at most 2^21 - 1 samples, whose
    // transforms (twice the next power of two) have 2^22 points. The window,
    // its derivative, the two complex reassignment windows and the two
    // transforms then take about 250 MB, as much as an analysis inside a
    // host may. The finest resolution of normal use, 30 Hz at 768 kHz, needs
    // 100 000 samples; this allows 1.5 Hz there, 0.1 Hz at 48 kHz.
    constexpr double windowLengthLimit = 2097152.0; // 2^21

    // The Kaiser window for the configured width and sidelobe level, and its
    // derivative. Always an odd number of samples, so that one sits exactly
    // at the centre.
    void buildWindows (double width, double sidelobeLevel, std::vector<double>& window, std::vector<double>& derivative)
    {
        const double shape = KaiserWindow::computeShape (sidelobeLevel);

        // Refused before anything is allocated: a tiny resolution at a high
        // sample rate would otherwise ask for gigabytes, and a host is killed
        // for that rather than told.
        if (! (KaiserWindow::realLength (width, shape) < windowLengthLimit))
            throw InvalidArgument ("The frequency resolution is too fine for the sample rate: the analysis window "
                                   "would not fit in memory.",
                                   ADDITIVE_WHERE);

        std::size_t length = KaiserWindow::computeLength (width, shape);

        if (length % 2 == 0)
            ++length;

        getDebuggerStream() << "Using Kaiser window of length " << length << std::endl;

        window.assign (length, 0.0);
        derivative.assign (length, 0.0);
        KaiserWindow::buildWindow (window, shape);
        KaiserWindow::buildTimeDerivativeWindow (derivative, shape);
    }

    /** OnsetFinder::find on a thread of its own; on the caller's, when it
        asks for the result, if the system gives no thread. */
    std::future<std::vector<OnsetFinder::Onset>> findOnsetsBeside (const double* begin, const double* end,
                                                                  double sampleRate, double settle)
    {
        const auto find = [begin, end, sampleRate, settle] { return OnsetFinder::find (begin, end, sampleRate, settle); };

        try
        {
            return std::async (std::launch::async, find);
        }
        catch (const std::system_error&)
        {
            return std::async (std::launch::deferred, find);
        }
    }

    // How far (seconds) a frame's centre lies past an onset before the
    // quiet ahead of it weighs less than 1 % of the window.
    double settleTime (const std::vector<double>& window, double sampleRate)
    {
        const double total = std::accumulate (window.begin(), window.end(), 0.0);
        double outside = 0.0;
        std::size_t reach = window.size() / 2;

        for (std::size_t i = 0; i < window.size() / 2 && outside + window[i] <= 0.01 * total; ++i, --reach)
            outside += window[i];

        return static_cast<double> (reach) / sampleRate;
    }

    // What the spectra of all threads together may take: one spectrum of the
    // longest window allowed is about this much, so such an analysis runs on
    // one thread, as it always did.
    constexpr double spectraMemoryLimit = 256.0 * 1024.0 * 1024.0;

    // The points of a frame's transforms: twice the next power of two.
    double transformPoints (std::size_t windowLength)
    {
        return 2.0 * std::exp2 (std::ceil (std::log2 (static_cast<double> (windowLength))));
    }

    // A thread's spectrum in bytes: two transforms (with their spare arrays,
    // when their plans are out of place) and the two complex reassignment
    // windows.
    double spectrumBytes (std::size_t windowLength)
    {
        return 4.0 * transformPoints (windowLength) * 16.0 + 2.0 * static_cast<double> (windowLength) * 16.0;
    }

    // Frames a thread claims at a time: about as much work as one frame of
    // 8192 points, so that the frames of coarse resolutions, a few
    // microseconds each, do not spend their time handing out work.
    std::size_t framesPerBatch (std::size_t windowLength)
    {
        return static_cast<std::size_t> (std::max (1.0, 8192.0 / transformPoints (windowLength)));
    }

    // Batches found ahead of the one being linked, per thread: enough that a
    // thread finishing a batch seldom waits for the linking.
    constexpr std::size_t batchesAheadPerThread = 4;

    // Fewer batches than this per thread are not worth waking a helper for.
    constexpr std::size_t minBatchesPerThread = 2;
}

struct Analyzer::FrameFinder
{
    FrameFinder (const Analyzer& analyzer, const std::vector<double>& window, const std::vector<double>& derivative,
                 double sampleRate)
        : spectrum (window, derivative),
          // Phases are measured only for the peaks that thinning keeps.
          selector (sampleRate, analyzer.cropTime(), std::numeric_limits<double>::infinity())
    {
        if (! analyzer.measuresNoiseInGaps())
            regions.emplace (analyzer.bwRegionWidth(), sampleRate);
    }

    ReassignedSpectrum spectrum;
    const SpectralPeakSelector selector;
    AssociateBandwidth bandwidth;
    std::optional<AssociateRegionBandwidth> regions;   // the noise as analysed before, when asked for
    PeakThinner thinner;

    // Puts the frame's kept peaks in order of frequency, which linking
    // them wants, when their frequencies differ (they are a resolution
    // apart): found here, on the frame's own thread, the order costs the
    // linking thread only a check. Equal frequencies are left as they are,
    // for the linking's own sort.
    void orderByFrequency (Peaks& peaks)
    {
        keys.resize (peaks.size());

        for (std::size_t i = 0; i < peaks.size(); ++i)
            keys[i] = { peaks[i].frequency(), static_cast<std::uint32_t> (i) };

        if (! radixOrder (keys, spareKeys, false))
            return;

        reordered.clear();

        for (const OrderKey& k : keys)
            reordered.push_back (peaks[k.index]);

        peaks.swap (reordered);
    }

    std::vector<OrderKey> keys;
    std::vector<OrderKey> spareKeys;
    Peaks reordered;
};

Analyzer::Analyzer (double resolution)
{
    configure (resolution, 2.0 * resolution);
}

Analyzer::~Analyzer() = default;

void Analyzer::configure (double resolution, double width)
{
    setFreqResolution (resolution);
    ampFloorDb = -90.0;
    setWindowWidth (width);
    setSidelobeLevel (-ampFloorDb);
    setFreqFloor (resolution);
    setFreqDrift (0.5 * resolution);
    setHopTime (1.0 / windowWidthHz);
    setCropTime (hopTimeSeconds);
    bwRegionWidthHz = 2000.0;
    phaseCorrection = true;
}

void Analyzer::setFreqResolution (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setFreqResolution: x > 0", ADDITIVE_WHERE);

    freqResolutionEnv = std::make_unique<LinearEnvelope> (x);
}

void Analyzer::setWindowWidth (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setWindowWidth: x > 0", ADDITIVE_WHERE);

    windowWidthHz = x;
}

void Analyzer::setSidelobeLevel (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setSidelobeLevel: x > 0", ADDITIVE_WHERE);

    sidelobeLevelDb = x;
}

void Analyzer::setFreqFloor (double x)
{
    if (! (x >= 0.0))
        throw InvalidArgument ("setFreqFloor: x >= 0", ADDITIVE_WHERE);

    freqFloorHz = x;
}

void Analyzer::setFreqDrift (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setFreqDrift: x > 0", ADDITIVE_WHERE);

    freqDriftHz = x;
}

void Analyzer::setHopTime (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setHopTime: x > 0", ADDITIVE_WHERE);

    hopTimeSeconds = x;
}

void Analyzer::setCropTime (double x)
{
    if (! (x > 0.0))
        throw InvalidArgument ("setCropTime: x > 0", ADDITIVE_WHERE);

    cropTimeSeconds = x;
}

void Analyzer::analyze (const std::vector<double>& samples, double sampleRate)
{
    const LinearEnvelope noWarping (1.0);
    analyze (samples.data(), samples.data() + samples.size(), sampleRate, noWarping);
}

void Analyzer::analyze (const double* begin, const double* end, double sampleRate, const Envelope& reference)
{
    checkInput (begin, end, sampleRate);

    std::vector<double> window;
    std::vector<double> derivative;
    buildWindows (windowWidthHz / sampleRate, sidelobeLevelDb, window, derivative);

    // The calling thread's own; helpers make theirs when they join.
    FrameFinder own (*this, window, derivative, sampleRate);
    PartialBuilder builder (freqDriftHz, reference);

    if (! noiseInGaps)
        getDebuggerStream() << "Using bandwidth association regions of width " << bwRegionWidthHz << " Hz" << std::endl;

    result.clear();
    cancelled = false;

    try
    {
        // The onsets are found beside the first frames, while there are few
        // partials: finding them takes memory of the samples' size for a
        // moment, which would otherwise come on top of all the partials.
        const double settle = settleTime (window, sampleRate);
        auto onsets = attackRepair ? findOnsetsBeside (begin, end, sampleRate, settle)
                                   : std::future<std::vector<OnsetFinder::Onset>>();

        // The samples behind the frames are passed on once the onsets, which
        // read them all, are found.
        const auto onsetsFound = [&onsets]
        { return ! onsets.valid() || onsets.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };
        const std::function<void (std::size_t)> passed = [this, &onsetsFound] (std::size_t count)
        {
            if (samplesPassed && onsetsFound())
                samplesPassed (count);
        };

        if (! runFrames ({ begin, end, sampleRate }, window, derivative, own, builder, passed))
        {
            cancelled = true;
            return;
        }

        const auto found = attackRepair ? onsets.get() : std::vector<OnsetFinder::Onset>();

        if (samplesPassed)
            samplesPassed (static_cast<std::size_t> (end - begin));

        builder.finishBuilding (result);

        if (phaseCorrection)
            fixFrequencies();

        // After the phase repair, which carries each partial's phase from its
        // start on: the breakpoints a repaired attack keeps stay as they are.
        if (attackRepair)
            AttackRepair::apply (result, found, settle, sampleRate);
    }
    catch (Exception& failure)
    {
        failure.append ("analysis failed.");
        throw;
    }
}

double Analyzer::hopSamples (double sampleRate) const noexcept
{
    // At least one sample, so that the analysis always advances.
    const double hop = std::trunc (hopTimeSeconds * sampleRate);
    return hop >= 1.0 ? hop : 1.0;
}

std::size_t Analyzer::defaultThreads() noexcept
{
    std::size_t cores = std::thread::hardware_concurrency();

#if defined(__linux__)
    // The cores this process may run on, when fewer (taskset, a container's
    // CPU set): more threads than those only take turns on them, and the
    // one linking the frames waits its turn behind the others.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        cores = std::min (cores == 0 ? CPU_SETSIZE : cores, static_cast<std::size_t> (CPU_COUNT (&allowed)));
#endif

    return std::max<std::size_t> (1, cores);
}

void Analyzer::setThreads (std::size_t count)
{
    if (count < 1)
        throw InvalidArgument ("setThreads: count >= 1", ADDITIVE_WHERE);

    threadCount = count;
}

std::size_t Analyzer::helpersFor (std::size_t frames, std::size_t windowLength) const noexcept
{
    const auto fitting = static_cast<std::size_t> (std::max (1.0, spectraMemoryLimit / spectrumBytes (windowLength)));
    const std::size_t worthwhile = std::max<std::size_t> (1, frames / (minBatchesPerThread * framesPerBatch (windowLength)));
    return std::min ({ threadCount, fitting, worthwhile }) - 1;
}

void Analyzer::findPeaks (FrameFinder& finder, const Signal& signal, std::size_t position, Peaks& peaks) const
{
    finder.spectrum.transform (signal.begin, signal.begin + position, signal.end);
    finder.selector.selectPeaks (finder.spectrum, freqFloorHz, peaks);

    const double frameTime = static_cast<double> (position) / signal.sampleRate;

    // What the kept peaks leave of the frame's energy becomes their noise,
    // or else the rejected peaks' energy does. The noise in the gaps wants
    // the peaks in order of frequency, as linking them does.
    if (finder.regions)
    {
        const auto boundary = thinPeaks (peaks, frameTime, finder.thinner);
        finder.regions->associateBandwidth (peaks.begin(), boundary, peaks.end());
        peaks.erase (boundary, peaks.end());
        finder.orderByFrequency (peaks);
    }
    else
    {
        thinPeaks (peaks, frameTime, finder.thinner, false);
        finder.orderByFrequency (peaks);
        finder.bandwidth.associateBandwidth (finder.spectrum, signal.sampleRate, peaks.begin(), peaks.end());
    }
    SpectralPeakSelector::measurePhases (finder.spectrum, peaks.begin(), peaks.end());
}

bool Analyzer::runFrames (const Signal& signal, const std::vector<double>& window, const std::vector<double>& derivative,
                          FrameFinder& own, PartialBuilder& builder, const std::function<void (std::size_t)>& passed)
{
    const auto count = static_cast<std::size_t> (signal.end - signal.begin);

    if (count == 0)
        return true;

    // A frame every hop from the first sample; a hop beyond the last sample
    // leaves only the first (and stays clear of converting a huge hop to an
    // integer).
    const double hop = hopSamples (signal.sampleRate);
    const std::size_t step = hop < static_cast<double> (count) ? static_cast<std::size_t> (hop) : count;
    const std::size_t frames = (count - 1) / step + 1;

    const std::size_t helpers = helpersFor (frames, window.size());
    const std::size_t batch = framesPerBatch (window.size());
    FramePipeline pipeline (frames, batchesAheadPerThread * batch * (helpers + 1), batch);
    const auto findWith = [this, &signal, step] (FrameFinder& finder) {
        return [this, &signal, step, &finder] (std::size_t frame, Peaks& peaks) {
            findPeaks (finder, signal, frame * step, peaks);
        };
    };

    const FramePipeline::FindPeaks ownFind = findWith (own);
    // Frames are linked in order, each once its peaks are found, and a
    // later frame reads nothing before its centre less half the window.
    const std::size_t reach = window.size() / 2;
    const FramePipeline::TakePeaks link = [&builder, &signal, &passed, step, reach, count] (std::size_t frame, Peaks& peaks) {
        builder.buildPartials (peaks, static_cast<double> (frame * step) / signal.sampleRate);
        const std::size_t next = (frame + 1) * step;
        passed (std::min (count, next > reach ? next - reach : 0));
    };

    const std::function<void()> help = [&] {
        // A helper that cannot have the memory of a spectrum of its own
        // leaves the frames to the others.
        std::unique_ptr<FrameFinder> finder;

        try
        {
            finder = std::make_unique<FrameFinder> (*this, window, derivative, signal.sampleRate);
        }
        catch (...)
        {
            return;
        }

        pipeline.help (findWith (*finder));
    };

    bool finished = false;
    const std::function<void()> drive = [&] { finished = pipeline.drive (ownFind, link, cancelCheck); };

    if (helpers == 0)
        drive();
    else
        AnalysisPool::shared()->run (helpers, help, drive);

    return finished;
}

void Analyzer::fixFrequencies()
{
    constexpr std::size_t partialsPerThread = 64;
    const std::size_t helpers = std::min (threadCount, result.size() / partialsPerThread + 1) - 1;

    if (helpers == 0)
    {
        for (Partial& partial : result)
            fixFrequency (partial, maxFrequencyFixPercent);

        return;
    }

    // Each partial's repair is its own, so they share out over the threads,
    // in runs of partialsPerThread: a pointer to every partial of a long
    // sample would come on top of them all.
    std::vector<PartialList::iterator> runs;
    runs.reserve (result.size() / partialsPerThread + 2);
    std::size_t index = 0;

    for (auto it = result.begin(); it != result.end(); ++it, ++index)
        if (index % partialsPerThread == 0)
            runs.push_back (it);

    runs.push_back (result.end());

    AnalysisPool::shared()->forEach (helpers, runs.size() - 1, [&runs] (std::size_t i) {
        for (auto it = runs[i]; it != runs[i + 1]; ++it)
            fixFrequency (*it, maxFrequencyFixPercent);
    });
}

double Analyzer::amplitudeFloorLevel() const
{
    return std::pow (10.0, 0.05 * ampFloorDb);
}

Peaks::iterator Analyzer::thinPeaks (Peaks& peaks, double frameTime)
{
    return thinPeaks (peaks, frameTime, thinner);
}

Peaks::iterator Analyzer::thinPeaks (Peaks& peaks, double frameTime, PeakThinner& with, bool keepsRejected) const
{
    const double floorLevel = amplitudeFloorLevel();
    const double fadeLevel = std::pow (10.0, 0.05 * (ampFloorDb + 10.0));
    const double res = std::max (0.0, freqResolutionEnv->valueAt (frameTime));
    return with.thin (peaks, frameTime, res, floorLevel, fadeLevel, keepsRejected);
}

} // namespace Additive
