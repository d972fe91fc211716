#include "additive/analysis/Analyzer.h"
#include "additive/analysis/KaiserWindow.h"
#include "additive/analysis/PeakThinner.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/analysis/ReassignedSpectrum.h"
#include "additive/analysis/SpectralPeakSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using Additive::Analyzer;
using Additive::Breakpoint;
using Additive::Peaks;
using Additive::ReassignedSpectrum;
using Additive::SpectralPeak;
using Additive::SpectralPeakSelector;

namespace
{
// A spectrum with the analyzer's window for a resolution of 40 Hz, fed one
// frame centred in the middle of a test signal.
class PeakSelection : public ::testing::Test
{
protected:
    // Each call builds a new spectrum, as the window length depends on the rate. A test can
    // therefore analyse several signals in turn, the last one being in effect.
    void analyse (const std::vector<double>& x, double rate)
    {
        const double shape = Additive::KaiserWindow::computeShape (90.0);
        std::size_t length = Additive::KaiserWindow::computeLength (80.0 / rate, shape);
        length += (length % 2 == 0) ? 1 : 0;

        std::vector<double> w (length), d (length);
        Additive::KaiserWindow::buildWindow (w, shape);
        Additive::KaiserWindow::buildTimeDerivativeWindow (d, shape);
        spectrum = std::make_unique<ReassignedSpectrum> (w, d);
        // The centre is sample 10000 of the 20000 the tests pass, the same sample that tones takes
        // as time zero.
        spectrum->transform (x.data(), x.data() + x.size() / 2, x.data() + x.size());
    }

    // Sum of cosines (frequency, amplitude, phase at the centre), starting
    // at sample `onset` (silence before it).
    static std::vector<double> tones (std::initializer_list<Breakpoint> components, double rate,
                                      std::size_t onset = 0)
    {
        // Components add up on top of silence, and their bandwidth is ignored. An onset beyond
        // 10000 leaves the frame centre itself silent.
        std::vector<double> x (20000, 0.0);

        for (std::size_t n = onset; n < x.size(); ++n)
            for (const auto& c : components)
                x[n] += c.amplitude * std::cos (Additive::twoPi * c.frequency * (double (n) - 10000.0) / rate + c.phase);

        return x;
    }

    // The pointer leads into the given list, so it is valid only as long as that list lives
    // unchanged. It is null for an empty list, which callers check first.
    static const SpectralPeak* strongest (const Peaks& peaks)
    {
        // The first in strongest-first order.
        return peaks.empty() ? nullptr
                             : &*std::min_element (peaks.begin(), peaks.end(), SpectralPeak::sort_greater_amplitude);
    }

    // Null until analyse has run.
    std::unique_ptr<ReassignedSpectrum> spectrum;
};

SpectralPeak peak (double frequency, double amplitude, double time = 0.0)
{
    return SpectralPeak (time, Breakpoint (frequency, amplitude, 0.0, 0.0));
}

// Decibels converted to linear amplitude: -90 dB is about 3.16e-5 and -80 dB is 1e-4. Between the
// two, thinPeaks fades a peak.
const double floorLevel = std::pow (10.0, 0.05 * -90.0);
const double fadeLevel = std::pow (10.0, 0.05 * -80.0);
} // namespace

TEST_F (PeakSelection, SinusoidGivesOnePeakAtItsFrequencyAndAmplitude)
{
    const double rate = 44100.0;
    analyse (tones ({ Breakpoint (1000.0, 0.5, 0.0, 0.3) }, rate), rate);

    // The arguments are the sample rate, the largest time correction in seconds (1/80 = 12.5 ms)
    // and the lowest frequency to accept, in Hz.
    const Peaks peaks = SpectralPeakSelector (rate, 1.0 / 80.0).selectPeaks (*spectrum, 40.0);
    const SpectralPeak* top = strongest (peaks);

    ASSERT_NE (top, nullptr);
    EXPECT_NEAR (top->frequency(), 1000.0, 1e-3);
    EXPECT_NEAR (top->amplitude(), 0.5, 0.5 * 0.01);
    EXPECT_NEAR (top->breakpoint.phase, 0.3, 1e-3);
    EXPECT_NEAR (top->time, 0.0, 1e-6);
    EXPECT_EQ (top->breakpoint.bandwidth, 0.0);
    // Sidelobes may leave weak peaks as well, so only those above 1e-3 are counted.
    EXPECT_EQ (std::count_if (peaks.begin(), peaks.end(), [] (const SpectralPeak& p) { return p.amplitude() > 1e-3; }),
               1);
}

TEST_F (PeakSelection, SilenceAndFloorsAboveTheSpectrumGiveNoPeaks)
{
    const double rate = 44100.0;
    analyse (std::vector<double> (20000, 0.0), rate);
    EXPECT_TRUE (SpectralPeakSelector (rate, 1.0).selectPeaks (*spectrum, 40.0).empty());

    // A floor above every bin's reassigned frequency ends the search for the
    // first bin at the top of the examined range.
    analyse (tones ({ Breakpoint (1000.0, 0.5, 0.0, 0.0) }, rate), rate);
    EXPECT_TRUE (SpectralPeakSelector (rate, 1.0).selectPeaks (*spectrum, 1e12).empty());

    // At the Nyquist rate only minima far below the analysis's amplitude
    // floor (window sidelobes, numerical noise) remain, whose reassigned
    // frequencies can lie anywhere.
    for (const auto& p : SpectralPeakSelector (rate, 1.0).selectPeaks (*spectrum, 0.5 * rate))
    {
        EXPECT_GE (p.frequency(), 0.5 * rate);
        EXPECT_LT (p.amplitude(), 1e-6);
    }
}

TEST_F (PeakSelection, TimeCorrectionMustBeStrictlyBelowTheLimit)
{
    // A power-of-two rate keeps seconds * rate exact, so the limit can be
    // set to exactly the peak's time correction.
    const double rate = 32768.0;
    // The tone begins 300 samples after the frame centre, about 9.2 ms at this rate, so its energy
    // lies late and the peak needs a time correction clearly different from zero.
    analyse (tones ({ Breakpoint (1000.0, 0.5, 0.0, 0.0) }, rate, 10300), rate);

    const Peaks unlimited = SpectralPeakSelector (rate, 1.0).selectPeaks (*spectrum, 40.0);
    const SpectralPeak* top = strongest (unlimited);
    ASSERT_NE (top, nullptr);
    // The correction can have either sign; the limit applies to its size.
    const double limit = std::abs (top->time);
    ASSERT_GT (limit, 0.0);

    // The peak is recognised by its exact frequency, which is repeatable because each selection
    // reads the same unchanged spectrum.
    auto selected = [&] (double maxTime) {
        const Peaks peaks = SpectralPeakSelector (rate, maxTime).selectPeaks (*spectrum, 40.0);
        return std::any_of (peaks.begin(), peaks.end(), [&] (const SpectralPeak& p) { return p.frequency() == top->frequency(); });
    };

    EXPECT_FALSE (selected (limit));
    // The next double above the limit is enough to let the peak in. Stepping towards 1.0 goes
    // upwards, since the peak already passed a limit of 1 s.
    EXPECT_TRUE (selected (std::nextafter (limit, 1.0)));
}

TEST_F (PeakSelection, PhasesAreMeasuredOnlyAboveThePhaseFloor)
{
    const double rate = 44100.0;
    analyse (tones ({ Breakpoint (1000.0, 0.5, 0.0, 1.0), Breakpoint (3000.0, 0.05, 0.0, 1.0) }, rate), rate);

    // The third argument is the phase floor of 0.1. Both tones have phase 1 at the centre, so the
    // zero expected for the weaker one shows that its phase was not measured.
    const Peaks peaks = SpectralPeakSelector (rate, 1.0 / 80.0, 0.1).selectPeaks (*spectrum, 40.0);

    for (const auto& p : peaks)
    {
        if (p.amplitude() > 0.1)
            EXPECT_NEAR (p.breakpoint.phase, 1.0, 1e-3) << p.frequency();
        else
            EXPECT_EQ (p.breakpoint.phase, 0.0) << p.frequency();
    }
}

TEST (ThinPeaks, AmplitudesAtAndNearTheFloor)
{
    // Halfway is about 6.58e-5. The fade factor there is (halfway - floor) / (fade - floor) = 0.5,
    // so the peak is kept at about 3.29e-5. At the fade level the factor reaches 1.
    const double halfway = 0.5 * (floorLevel + fadeLevel);
    const struct
    {
        double amplitude;
        bool kept;
        double result;
    } cases[] = {
        { floorLevel, false, floorLevel },
        { fadeLevel, true, fadeLevel },
        { halfway, true, 0.5 * halfway },
        { 0.5, true, 0.5 },
    };

    Analyzer analyzer (40.0);

    for (const auto& c : cases)
    {
        Peaks peaks { peak (1000.0, c.amplitude) };
        // thinPeaks returns the boundary between kept and rejected peaks. Rejected ones stay in
        // the list behind it, which is why peaks[0] can be read in every case.
        const auto boundary = analyzer.thinPeaks (peaks, 0.0);

        EXPECT_EQ (boundary - peaks.begin(), c.kept ? 1 : 0) << c.amplitude;
        EXPECT_NEAR (peaks[0].amplitude(), c.result, 1e-12 * c.result) << c.amplitude;
    }
}

TEST (ThinPeaks, PeaksStrictlyWithinTheResolutionOfAStrongerOneAreRejected)
{
    Analyzer analyzer (40.0);
    // From the strongest down: 1000 is kept, 1040 is 40 Hz away and kept, 1039.9 is only 39.9 Hz
    // from 1000 and rejected, and 960 is again 40 Hz away and kept.
    Peaks peaks { peak (1039.9, 0.4), peak (960.0, 0.3), peak (1000.0, 0.6), peak (1040.0, 0.5) };

    const auto boundary = analyzer.thinPeaks (peaks, 0.0);

    // Exactly 40 Hz apart is not too close; kept peaks come strongest first.
    ASSERT_EQ (boundary - peaks.begin(), 3);
    EXPECT_EQ (peaks[0].frequency(), 1000.0);
    EXPECT_EQ (peaks[1].frequency(), 1040.0);
    EXPECT_EQ (peaks[2].frequency(), 960.0);
    EXPECT_EQ (peaks[3].frequency(), 1039.9);
}

TEST (ThinPeaks, PeaksBeforeTheStartOfTheSignalAreErased)
{
    Analyzer analyzer (40.0);
    // At frame time 0 a negative offset lies before the signal. The third peak is also below the
    // amplitude floor, yet it is erased and not left among the rejected, so one peak remains.
    Peaks peaks { peak (1000.0, 0.5, -0.001), peak (2000.0, 0.4, 0.0), peak (3000.0, 1e-9, -0.002) };

    const auto boundary = analyzer.thinPeaks (peaks, 0.0);

    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (boundary, peaks.end());
    EXPECT_EQ (peaks[0].frequency(), 2000.0);

    // Later in the signal the same offset stays within it.
    Peaks later { peak (1000.0, 0.5, -0.001) };
    // The time is now 0.0125 - 0.001 = 0.0115 s, which is inside the signal.
    EXPECT_EQ (analyzer.thinPeaks (later, 0.0125) - later.begin(), 1);
}

TEST (ThinPeaks, EmptyFrame)
{
    Analyzer analyzer (40.0);
    Peaks peaks;
    EXPECT_EQ (analyzer.thinPeaks (peaks, 0.0), peaks.end());
}

TEST (ThinPeaks, KeepsWhatTheGreedyRuleKeepsWhereverThePeaksLie)
{
    // The rule itself, strongest first, against a list of everything kept:
    // crowded frames, equal amplitudes and frequencies beyond any cell grid
    // (negative, and far above any sample rate) included.
    const auto byTheRule = [] (Peaks peaks, double res) {
        std::stable_sort (peaks.begin(), peaks.end(), SpectralPeak::sort_greater_amplitude);
        std::vector<double> kept;

        for (const auto& p : peaks)
            if (p.amplitude() > floorLevel
                && std::none_of (kept.begin(), kept.end(), [&] (double g) {
                       return g > p.frequency() - res && g < p.frequency() + res;
                   }))
                kept.push_back (p.frequency());

        return kept;
    };

    std::mt19937 random (5);
    struct Case
    {
        const char* name;
        double lowest, highest;
        bool equalAmplitudes;
    };

    for (const Case c : { Case { "crowded", 0.0, 2000.0, false }, Case { "wide", -5e3, 1e9, false },
                          Case { "equal amplitudes", 0.0, 4000.0, true } })
    {
        std::uniform_real_distribution<double> frequency (c.lowest, c.highest);
        std::uniform_real_distribution<double> level (-100.0, 0.0);
        Peaks peaks;

        for (int i = 0; i < 3000; ++i)
            peaks.push_back (peak (frequency (random), c.equalAmplitudes ? 0.25 : std::pow (10.0, 0.05 * level (random))));

        // Thinned without the rejected peaks, as the noise measured in the
        // gaps wants, the kept ones come out the same, in the same order.
        Peaks keptOnly = peaks;
        Additive::PeakThinner thinner;
        thinner.thin (keptOnly, 0.0, 40.0, floorLevel, fadeLevel, false);

        Analyzer analyzer (40.0);
        const auto expected = byTheRule (peaks, 40.0);
        const auto boundary = analyzer.thinPeaks (peaks, 0.0);

        ASSERT_EQ (keptOnly.size(), static_cast<std::size_t> (boundary - peaks.begin())) << c.name;
        EXPECT_TRUE (std::equal (keptOnly.begin(), keptOnly.end(), peaks.begin(), [] (const SpectralPeak& a, const SpectralPeak& b) {
            return a.frequency() == b.frequency() && a.amplitude() == b.amplitude() && a.time == b.time;
        })) << c.name;

        std::vector<double> kept;
        for (auto it = peaks.begin(); it != boundary; ++it)
            kept.push_back (it->frequency());

        if (c.equalAmplitudes)
        {
            // Which of equal peaks comes first is the sort's; only the
            // spacing is the rule's.
            std::sort (kept.begin(), kept.end());
            for (std::size_t i = 1; i < kept.size(); ++i)
                EXPECT_GE (kept[i] - kept[i - 1], 40.0) << c.name;
            continue;
        }

        EXPECT_EQ (kept, expected) << c.name;
        EXPECT_EQ (peaks.size(), 3000u) << c.name;
    }
}
