#pragma once

#include "additive/model/Envelope.h"
#include "additive/model/Partial.h"
#include "additive/analysis/PeakThinner.h"
#include "additive/analysis/SpectralPeak.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Additive
{

class AssociateBandwidth;
class PartialBuilder;
class ReassignedSpectrum;
class SpectralPeakSelector;

/** Turns a sampled mono signal into partials by reassigned spectral analysis
    with bandwidth association.

    Everything is derived from one number, the frequency resolution R (Hz):
    the Kaiser window's main lobe is 2R wide, frames come every 1/(2R)
    seconds, peaks closer than R are thinned, and a partial may move at most
    R/2 between frames. Each frame's reassigned spectrum gives peaks, which
    are thinned, given noise bandwidths and linked into partials; the
    partials' frequencies are finally nudged (by at most 0.2 percent) to agree
    with their phases.

    Input: samples must be finite numbers; the analysis rejects NaN and
    infinite samples with InvalidArgument before doing anything else, rather
    than let them spread through every frame they touch. Any positive, finite
    sample rate works: frames always advance by at least one sample.

    Threads: each frame's spectrum, peaks, thinning and bandwidths depend on
    that frame alone, so frames are found on several threads at once (the
    caller's and helpers of the process's AnalysisPool); linking them into
    partials stays on the caller's thread, in frame order. The partials are
    the same, to the last bit, whatever the number of threads.
*/
class Analyzer
{
public:
    /** Configures from resolution (Hz): configure(resolution, 2 * resolution).
        Throws InvalidArgument for a resolution that is not positive. */
    explicit Analyzer (double resolution);
    ~Analyzer();

    Analyzer (const Analyzer&) = delete;
    Analyzer& operator= (const Analyzer&) = delete;

    /** Sets every parameter from a resolution and a window width (Hz). */
    void configure (double resolution, double windowWidth);

    /** Analyses all samples, with no frequency warping. */
    void analyze (const std::vector<double>& samples, double sampleRate);

    /** Analyses the samples in [begin, end), matching partials on frequencies
        divided by the reference envelope. The previous result is discarded.

        Throws InvalidArgument, before the analysis starts, for a sample rate
        that is not a positive finite number ("The sample rate must be greater
        than 0 Hz."), for end before begin, for a NaN or infinite sample, and
        before allocating anything for a resolution so fine for the sample
        rate that the window would have 2^21 samples or more ("The frequency
        resolution is too fine for the sample rate: ..."); 30 Hz at 768 kHz
        needs about 100 000.
        An Additive::Exception raised during the analysis itself is re-thrown
        with "analysis failed." appended; the result is then empty. */
    void analyze (const double* begin, const double* end, double sampleRate, const Envelope& reference);

    /** The threads an analysis may use, the caller's included: by default
        the machine's cores (at least 1), or those the process may run on
        when it is held to fewer. Fewer are used for short signals
        and for windows so long that one spectrum per thread would take too
        much memory. Throws InvalidArgument for 0. */
    void setThreads (std::size_t count);
    std::size_t threads() const noexcept { return threadCount; }
    static std::size_t defaultThreads() noexcept;

    /** Asked between frames, on the analysing thread: once it returns true
        the analysis stops and leaves no partials. Empty: never. */
    void setCancelCheck (std::function<bool()> check) { cancelCheck = std::move (check); }

    /** Told on the analysing thread, as the frames move on, how many of the
        first samples the analysis will not read again, and at last all of
        them, before the partials are finished: the caller may give their
        memory back meanwhile. Empty: never told. */
    void setSamplesPassed (std::function<void (std::size_t count)> passed) { samplesPassed = std::move (passed); }

    /** Whether the last analysis was stopped by the cancel check. */
    bool wasCancelled() const noexcept { return cancelled; }

    /** The result of the last analysis; the caller may take partials out. */
    PartialList& partials() noexcept { return result; }
    const PartialList& partials() const noexcept { return result; }

    /** Drops weak and crowded peaks of the frame centred at frameTime
        (seconds). Peaks reassigned to before time 0 are erased; the rest are
        reordered so that the kept peaks, strongest first, come before the
        returned position and the rejected ones after it. A peak is rejected
        at or below the amplitude floor, or when a stronger kept peak lies
        strictly within the frequency resolution of it. Kept peaks less than
        10 dB above the floor are faded linearly to zero at the floor. */
    Peaks::iterator thinPeaks (Peaks& peaks, double frameTime);

    double freqResolution (double time = 0.0) const { return freqResolutionEnv->valueAt (time); }
    double ampFloor() const noexcept { return ampFloorDb; }
    double windowWidth() const noexcept { return windowWidthHz; }
    double sidelobeLevel() const noexcept { return sidelobeLevelDb; }
    double freqFloor() const noexcept { return freqFloorHz; }
    double freqDrift() const noexcept { return freqDriftHz; }
    double hopTime() const noexcept { return hopTimeSeconds; }
    double cropTime() const noexcept { return cropTimeSeconds; }
    double bwRegionWidth() const noexcept { return bwRegionWidthHz; }
    bool phaseCorrect() const noexcept { return phaseCorrection; }

    /** Whether partials that begin at an onset out of quiet are given the
        attack the signal has there (AttackRepair) rather than the one the
        long window smears; off by default, which analyses as before. */
    bool restoresAttacks() const noexcept { return attackRepair; }
    void setRestoresAttacks (bool restores) noexcept { attackRepair = restores; }

    /** Whether each partial's noise is measured in the gaps beside it
        (AssociateBandwidth), on by default, or taken from the peaks that
        thinning rejects, in regions bwRegionWidth wide
        (AssociateRegionBandwidth), as sounds were analysed before. */
    bool measuresNoiseInGaps() const noexcept { return noiseInGaps; }
    void setMeasuresNoiseInGaps (bool inGaps) noexcept { noiseInGaps = inGaps; }

    /** Each setter throws InvalidArgument for a value out of range (NaN
        included) and keeps the previous value. */
    void setFreqResolution (double x); // x > 0, constant over time
    void setWindowWidth (double x);    // x > 0 Hz
    void setSidelobeLevel (double x);  // x > 0 dB
    void setFreqFloor (double x);      // x >= 0 Hz
    void setFreqDrift (double x);      // x > 0 Hz
    void setHopTime (double x);        // x > 0 s
    void setCropTime (double x);       // x > 0 s

private:
    struct Signal
    {
        const double* begin;
        const double* end;
        double sampleRate;
    };

    // What one thread needs to find the peaks of frames.
    struct FrameFinder;

    // Finds the peaks of every frame, on as many threads as fit, and links
    // them into partials in frame order. False when cancelled.
    bool runFrames (const Signal& signal, const std::vector<double>& window, const std::vector<double>& derivative,
                    FrameFinder& own, PartialBuilder& builder, const std::function<void (std::size_t)>& passed);
    void findPeaks (FrameFinder& finder, const Signal& signal, std::size_t position, Peaks& peaks) const;
    std::size_t helpersFor (std::size_t frames, std::size_t windowLength) const noexcept;
    void fixFrequencies(); // of the result, by their phases
    double hopSamples (double sampleRate) const noexcept;
    double amplitudeFloorLevel() const; // linear

    // thinPeaks with a thread's own scratch memory, erasing the rejected
    // peaks unless keepsRejected.
    Peaks::iterator thinPeaks (Peaks& peaks, double frameTime, PeakThinner& with, bool keepsRejected = true) const;

    std::unique_ptr<Envelope> freqResolutionEnv;
    double ampFloorDb = -90.0;
    double windowWidthHz = 0.0;
    double sidelobeLevelDb = 0.0;
    double freqFloorHz = 0.0;
    double freqDriftHz = 0.0;
    double hopTimeSeconds = 0.0;
    double cropTimeSeconds = 0.0;
    double bwRegionWidthHz = 2000.0;
    bool phaseCorrection = true;
    bool attackRepair = false;
    bool noiseInGaps = true;
    std::size_t threadCount = defaultThreads();
    std::function<bool()> cancelCheck;
    std::function<void (std::size_t)> samplesPassed;
    bool cancelled = false;

    PartialList result;

    // The public thinPeaks' scratch memory, reused from call to call.
    PeakThinner thinner;
};

} // namespace Additive
