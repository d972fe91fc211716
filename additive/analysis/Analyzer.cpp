#include "additive/analysis/Analyzer.h"

#include "additive/analysis/AssociateBandwidth.h"
#include "additive/analysis/AttackRepair.h"
#include "additive/model/DebuggerStream.h"
#include "additive/model/Exception.h"
#include "additive/analysis/KaiserWindow.h"
#include "additive/model/LinearEnvelope.h"
#include "additive/analysis/OnsetFinder.h"
#include "additive/analysis/PartialBuilder.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/analysis/ReassignedSpectrum.h"
#include "additive/analysis/SpectralPeakSelector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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
}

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

    ReassignedSpectrum spectrum (window, derivative);
    // Peaks at or below the amplitude floor are always rejected: their phases
    // need not be measured.
    const SpectralPeakSelector selector (sampleRate, cropTimeSeconds, amplitudeFloorLevel());
    PartialBuilder builder (freqDriftHz, reference);

    getDebuggerStream() << "Using bandwidth association regions of width " << bwRegionWidthHz << " Hz" << std::endl;
    AssociateBandwidth bandwidth (bwRegionWidthHz, sampleRate);

    result.clear();

    try
    {
        runFrames ({ begin, end, sampleRate }, spectrum, selector, bandwidth, builder);
        builder.finishBuilding (result);

        if (phaseCorrection)
            for (Partial& partial : result)
                fixFrequency (partial, maxFrequencyFixPercent);

        // After the phase repair, which carries each partial's phase from its
        // start on: the breakpoints a repaired attack keeps stay as they are.
        if (attackRepair)
        {
            const double settle = settleTime (window, sampleRate);
            AttackRepair::apply (result, OnsetFinder::find (begin, end, sampleRate, settle), settle, sampleRate);
        }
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

void Analyzer::runFrames (const Signal& signal, ReassignedSpectrum& spectrum, const SpectralPeakSelector& selector,
                          AssociateBandwidth& bandwidth, PartialBuilder& builder)
{
    const auto count = static_cast<std::size_t> (signal.end - signal.begin);
    const double hop = hopSamples (signal.sampleRate);
    Peaks peaks;

    for (std::size_t position = 0; position < count;)
    {
        spectrum.transform (signal.begin, signal.begin + position, signal.end);
        selector.selectPeaks (spectrum, freqFloorHz, peaks);

        const double frameTime = static_cast<double> (position) / signal.sampleRate;
        const auto boundary = thinPeaks (peaks, frameTime);

        // The rejected peaks' energy becomes the kept peaks' noise.
        bandwidth.associateBandwidth (peaks.begin(), boundary, peaks.end());
        peaks.erase (boundary, peaks.end());

        builder.buildPartials (peaks, frameTime);

        // A hop beyond the last sample ends the analysis (and stays clear of
        // converting a huge hop to an integer).
        if (! (hop < static_cast<double> (count - position)))
            break;

        position += static_cast<std::size_t> (hop);
    }
}

double Analyzer::amplitudeFloorLevel() const
{
    return std::pow (10.0, 0.05 * ampFloorDb);
}

Peaks::iterator Analyzer::thinPeaks (Peaks& peaks, double frameTime)
{
    const double floorLevel = amplitudeFloorLevel();
    const double fadeLevel = std::pow (10.0, 0.05 * (ampFloorDb + 10.0));

    std::sort (peaks.begin(), peaks.end(), SpectralPeak::sort_greater_amplitude);

    // Peaks reassigned to before the start of the signal are dropped outright.
    peaks.erase (std::remove_if (peaks.begin(), peaks.end(),
                                 [frameTime] (const SpectralPeak& p) { return p.time + frameTime < 0.0; }),
                 peaks.end());

    const double res = std::max (0.0, freqResolutionEnv->valueAt (frameTime));
    keptFrequencies.clear();

    auto boundary = peaks.begin();

    for (auto it = peaks.begin(); it != peaks.end(); ++it)
    {
        const double f = it->frequency();
        const double a = it->amplitude();

        if (a <= floorLevel)
            continue;

        // Is a (stronger) kept peak strictly within res of f?
        const auto nearest = std::upper_bound (keptFrequencies.begin(), keptFrequencies.end(), f - res);

        if (nearest != keptFrequencies.end() && *nearest < f + res)
            continue;

        if (a < fadeLevel)
            it->breakpoint.amplitude = a * (1.0 - (fadeLevel - a) / (fadeLevel - floorLevel));

        keptFrequencies.insert (std::upper_bound (keptFrequencies.begin(), keptFrequencies.end(), f), f);

        if (it != boundary)
            std::iter_swap (it, boundary);

        ++boundary;
    }

    return boundary;
}

} // namespace Additive
