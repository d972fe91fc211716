/*
 * Checks Analyzer from its settings through refused input to the partials it gives, mostly by
 * comparing two analyses of one signal. A fresh, serial or single-threaded analysis is the
 * reference, and a reused, concurrent, pooled or formerly cancelled one must match it exactly, not
 * within a tolerance. Where two results are compared, the reference or an earlier result is
 * usually checked to hold partials, as two empty lists would match as well. Failures are told
 * apart by exception type and by message text, so rewording a message in the library breaks tests
 * here.
 */
#include "AnalysisSignals.h"
#include "AnalysisTestSupport.h"
#include "SamePartials.h"

#include "additive/analysis/AnalysisPool.h"
#include "additive/analysis/Analyzer.h"
#include "additive/model/Exception.h"
#include "additive/model/LinearEnvelope.h"
#include "additive/model/PhaseCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using Additive::Analyzer;
using Additive::PartialList;
using namespace AnalysisSignals;

namespace
{
// Comparisons with NaN are false, so a setter that refuses x <= 0 would let it through while one
// that requires x > 0 does not. Infinity passes x > 0 and needs a check of its own.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Every breakpoint of every partial, in list order.
std::vector<std::pair<double, Additive::Breakpoint>> allBreakpoints (const PartialList& partials)
{
    std::vector<std::pair<double, Additive::Breakpoint>> out;

    for (const auto& p : partials)
        for (auto it = p.begin(); it != p.end(); ++it)
            out.emplace_back (it.time(), *it);

    return out;
}

// Compares to the last bit, on the flattened breakpoints: where one partial ends and the next
// begins is not looked at. The sizes are compared first, because std::equal is given no end for
// the second list and would run past it.
bool sameBreakpoints (const PartialList& a, const PartialList& b)
{
    const auto x = allBreakpoints (a), y = allBreakpoints (b);
    return x.size() == y.size() && std::equal (x.begin(), x.end(), y.begin(), [] (const auto& p, const auto& q) {
               return p.first == q.first && p.second.frequency == q.second.frequency
                   && p.second.amplitude == q.second.amplitude && p.second.bandwidth == q.second.bandwidth
                   && p.second.phase == q.second.phase;
           });
}

// A reference envelope that fails as soon as partial formation consults it.
class FailingEnvelope : public Additive::Envelope
{
public:
    // The clone fails as well, so the exception comes whether the analysis consults the envelope
    // it was given or a copy.
    std::unique_ptr<Additive::Envelope> clone() const override { return std::make_unique<FailingEnvelope>(); }
    // InvalidObject rather than InvalidArgument, which the analyser throws for bad input, so the
    // test can tell where the failure came from.
    double valueAt (double) const override { throw Additive::InvalidObject ("no reference", ADDITIVE_WHERE); }
};
} // namespace

TEST (Analyzer, ConfiguresEverythingFromTheResolution)
{
    // At 40 Hz the values expected below are simple multiples: a window of twice the resolution, a
    // drift of half of it, a hop and crop time of 1/80 s, and a sidelobe level that mirrors the
    // amplitude floor of -90 dB.
    const Analyzer analyzer (40.0);

    EXPECT_EQ (analyzer.freqResolution(), 40.0);
    EXPECT_EQ (analyzer.freqResolution (12.0), 40.0);
    EXPECT_EQ (analyzer.ampFloor(), -90.0);
    EXPECT_EQ (analyzer.windowWidth(), 80.0);
    EXPECT_EQ (analyzer.sidelobeLevel(), 90.0);
    EXPECT_EQ (analyzer.freqFloor(), 40.0);
    EXPECT_EQ (analyzer.freqDrift(), 20.0);
    EXPECT_EQ (analyzer.hopTime(), 0.0125);
    EXPECT_EQ (analyzer.cropTime(), 0.0125);
    EXPECT_EQ (analyzer.bwRegionWidth(), 2000.0);
    EXPECT_TRUE (analyzer.phaseCorrect());
    EXPECT_TRUE (analyzer.measuresNoiseInGaps());
    EXPECT_TRUE (analyzer.partials().empty());
}

TEST (Analyzer, RejectsResolutionsThatAreNotPositive)
{
    for (double resolution : { 0.0, -5.0, notANumber })
    {
        try
        {
            Analyzer analyzer (resolution);
            ADD_FAILURE() << resolution;
        }
        catch (const Additive::InvalidArgument& e)
        {
            // rfind with position 0 can match only at the start, so this requires the message to
            // begin with the text. It names setFreqResolution although the constructor was called,
            // as the constructor's value meets that setter's check.
            EXPECT_EQ (std::string (e.what()).rfind ("Invalid Argument -- setFreqResolution: x > 0 ( ", 0), 0u) << e.what();
            EXPECT_NE (std::string (e.what()).find ("Analyzer.cpp line: "), std::string::npos) << e.what();
        }
    }
}

TEST (Analyzer, SettersRejectValuesOutOfRangeAndKeepThePreviousValue)
{
    using Setter = void (Analyzer::*) (double);
    using Getter = std::function<double (const Analyzer&)>;
    // One row per setter: how to set and read the value, a number just outside its range, and the
    // start of the message. freqResolution is read through a lambda because it can be called with
    // and without an argument, so its name alone does not give a plain getter.
    const struct
    {
        Setter set;
        Getter get;
        double rejected;
        const char* message;
    } cases[] = {
        { &Analyzer::setFreqResolution, [] (const Analyzer& a) { return a.freqResolution(); }, 0.0, "setFreqResolution: x > 0" },
        { &Analyzer::setWindowWidth, &Analyzer::windowWidth, 0.0, "setWindowWidth: x > 0" },
        { &Analyzer::setSidelobeLevel, &Analyzer::sidelobeLevel, 0.0, "setSidelobeLevel: x > 0" },
        { &Analyzer::setFreqFloor, &Analyzer::freqFloor, -1.0, "setFreqFloor: x >= 0" },
        { &Analyzer::setFreqDrift, &Analyzer::freqDrift, 0.0, "setFreqDrift: x > 0" },
        { &Analyzer::setHopTime, &Analyzer::hopTime, -1.0, "setHopTime: x > 0" },
        { &Analyzer::setCropTime, &Analyzer::cropTime, 0.0, "setCropTime: x > 0" },
    };

    for (const auto& c : cases)
    {
        Analyzer analyzer (40.0);
        const double before = c.get (analyzer);

        // NaN is tried on each setter besides the number from the table.
        for (double value : { c.rejected, notANumber })
        {
            expectThrowWithMessage<Additive::InvalidArgument> ([&] { (analyzer.*c.set) (value); },
                                                               std::string ("Invalid Argument -- ") + c.message);
            // A setter that stored the value before checking it would fail here, even though it
            // threw.
            EXPECT_EQ (c.get (analyzer), before) << c.message;
        }

        (analyzer.*c.set) (3.0);
        // 3.0 differs from all the values a 40 Hz analyser starts with, so this shows that the
        // setter does store what it accepts.
        EXPECT_EQ (c.get (analyzer), 3.0) << c.message;
    }

    Analyzer analyzer (40.0);
    // Zero is a valid frequency floor, unlike the other settings, which is why the table tries -1
    // for it.
    EXPECT_NO_THROW (analyzer.setFreqFloor (0.0));
}

TEST (Analyzer, RejectsBadSampleRatesAndSamplesBeforeAnalysing)
{
    const std::vector<double> tone = sinusoid (1000.0, 0.5, 0.1, 44100.0);
    Analyzer analyzer (40.0);

    for (double rate : { 0.0, -44100.0, notANumber })
        expectThrowWithMessage<Additive::InvalidArgument> ([&] { analyzer.analyze (tone, rate); },
                                                           "Invalid Argument -- The sample rate must be greater than 0 Hz.");

    // An infinite rate is greater than 0, so it gets past the first check and has its own message.
    expectThrowWithMessage<Additive::InvalidArgument> ([&] { analyzer.analyze (tone, infinity); },
                                                       "The sample rate must be finite.");

    for (double bad : { notANumber, infinity, -infinity })
    {
        std::vector<double> samples = tone;
        // Well inside the 4410 samples of the tone, so a check of the first or last sample alone
        // would miss it.
        samples[1234] = bad;
        expectThrowWithMessage<Additive::InvalidArgument> ([&] { analyzer.analyze (samples, 44100.0); },
                                                           "The samples must be finite numbers.");
    }

    const double* begin = tone.data();
    // The end lies ten samples before the beginning. Such a range has a negative length, which
    // would turn into a huge count if it were converted to an unsigned size.
    EXPECT_THROW (analyzer.analyze (begin + 10, begin, 44100.0, Additive::LinearEnvelope (1.0)),
                  Additive::InvalidArgument);

    // Refused before the analysis started: nothing appended.
    try
    {
        analyzer.analyze (tone, 0.0);
    }
    catch (const Additive::Exception& e)
    {
        // The counterpart is the test with FailingEnvelope, where a failure on the way must end in
        // this text.
        EXPECT_EQ (std::string (e.what()).find ("analysis failed."), std::string::npos);
    }
}

TEST (Analyzer, RefusesAWindowTooLongForMemoryBeforeMakingIt)
{
    // The finest resolution of the instrument, 30 Hz, needs a window of about
    // 100 000 samples at 768 kHz (see ResolutionBoundsAtCommonSampleRates).
    const struct
    {
        // The window grows with the sample rate over the resolution, by a factor of about 3.9:
        // 192000 / 0.05 is 3.84 million, which makes 15 million samples. The last row is positive
        // and so a valid resolution, but 48000 / 1e-310 overflows a double.
        double resolution, sampleRate;
    } refused[] = {
        { 0.05, 192000.0 },  // a window of 15 million samples
        { 30.0, 1.0e9 },     // 130 million
        { 1e-6, 48000.0 },   // more than a window can be designed for
        { 1e-310, 48000.0 }, // an infinite window
    };

    // Only 480 samples, so it is the window and not the signal that asks for too much memory.
    const std::vector<double> tone = sinusoid (1000.0, 0.5, 0.01, 48000.0);

    for (const auto& c : refused)
    {
        Analyzer analyzer (c.resolution);
        expectThrowWithMessage<Additive::InvalidArgument> (
            [&] { analyzer.analyze (tone, c.sampleRate); },
            "Invalid Argument -- The frequency resolution is too fine for the sample rate: the analysis window "
            "would not fit in memory. ( ");
    }
}

TEST (Analyzer, DegenerateSignalsGiveNoPartials)
{
    // None of these is an error: an empty range, a signal shorter than any hop and one without a
    // peak must all end normally with an empty list.
    const struct
    {
        const char* name;
        std::vector<double> samples;
    } cases[] = {
        { "empty", {} },
        { "one sample", { 0.5 } },
        { "digital silence", std::vector<double> (44100, 0.0) },
    };

    for (const auto& c : cases)
    {
        Analyzer analyzer (40.0);
        EXPECT_NO_THROW (analyzer.analyze (c.samples, 44100.0)) << c.name;
        EXPECT_TRUE (analyzer.partials().empty()) << c.name;
    }
}

TEST (Analyzer, EachAnalysisReplacesThePreviousResult)
{
    // The two tones differ in frequency and amplitude, so anything left over from the first would
    // show in the comparison.
    const std::vector<double> first = sinusoid (1000.0, 0.5, 0.5, 44100.0);
    const std::vector<double> second = sinusoid (3000.0, 0.25, 0.5, 44100.0);

    Analyzer fresh (40.0);
    fresh.analyze (second, 44100.0);

    Analyzer reused (40.0);
    reused.analyze (first, 44100.0);
    ASSERT_FALSE (reused.partials().empty());
    reused.analyze (second, 44100.0);

    EXPECT_TRUE (sameBreakpoints (reused.partials(), fresh.partials()));

    // A result without partials must replace the old one too, rather than leave it standing.
    reused.analyze (std::vector<double> (1000, 0.0), 44100.0);
    EXPECT_TRUE (reused.partials().empty());
}

TEST (Analyzer, FailureDuringTheAnalysisIsReportedInItsOwnTypeWithContext)
{
    // Two tones, so that partial formation compares peaks from the second
    // frame on, which consults the reference envelope.
    std::vector<double> tones = sinusoid (1000.0, 0.5, 0.2, 44100.0);
    const std::vector<double> other = sinusoid (2000.0, 0.5, 0.2, 44100.0);

    for (std::size_t i = 0; i < tones.size(); ++i)
        tones[i] += other[i];

    // A first analysis that succeeds leaves partials behind. Without them the check at the end,
    // that a failed analysis clears the list, would prove nothing.
    Analyzer analyzer (40.0);
    analyzer.analyze (tones, 44100.0);
    ASSERT_FALSE (analyzer.partials().empty());

    try
    {
        analyzer.analyze (tones.data(), tones.data() + tones.size(), 44100.0, FailingEnvelope());
        ADD_FAILURE() << "no exception";
    }
    catch (const Additive::Exception& e)
    {
        // The exception is caught by its base, but typeid of a reference gives the type really
        // thrown. It would differ if the analyser passed on a copy made as the base class.
        EXPECT_EQ (typeid (e), typeid (Additive::InvalidObject));
        const std::string message = e.what();
        EXPECT_EQ (message.rfind ("Invalid configuration or object -- no reference", 0), 0u) << message;
        // "analysis failed." has 16 characters, so this compares exactly the end of the message:
        // the context is added after the original text, which still starts it.
        EXPECT_EQ (message.substr (message.size() - 16), "analysis failed.") << message;
    }

    EXPECT_TRUE (analyzer.partials().empty());
}

TEST (Analyzer, FramesAdvanceAtLeastOneSampleWhateverTheHop)
{
    // A hop of 1e-7 s is 0.0044 samples at 44.1 kHz: every sample gets a
    // frame, and a steady tone a breakpoint about every sample.
    const std::vector<double> tone = sinusoid (1000.0, 0.5, 0.05, 44100.0);
    Analyzer analyzer (200.0);
    analyzer.setHopTime (1e-7);
    analyzer.analyze (tone, 44100.0);

    const auto& partial = strongestPartial (analyzer.partials());
    // The partial's length in samples, which at one frame per sample is also about its number of
    // breakpoints. The factor 0.9 below leaves room for frames that gave none.
    const double span = (partial.endTime() - partial.startTime()) * 44100.0;
    EXPECT_GT (static_cast<double> (partial.numBreakpoints()), 0.9 * span);

    // At a low sample rate the resolution's hop is below one sample (and its
    // frequency floor above the top of the spectrum): it still ends.
    for (double rate : { 1000.0, 8000.0 })
    {
        Analyzer fine (10000.0);
        // A 300 Hz tone also lies far below the 10 kHz resolution, so the right answer is an empty
        // list, reached in finite time.
        fine.analyze (sinusoid (300.0, 0.5, 0.5, rate), rate);
        EXPECT_TRUE (fine.partials().empty()) << rate;
    }
}

TEST (Analyzer, ResolutionBoundsAtCommonSampleRates)
{
    const struct
    {
        // tone is the partial expected to be strongest. At 30 Hz that is the 1 kHz tone; at 10 kHz
        // only the higher one can remain, 0.35 * 44100 = 15435 Hz. At 22050 Hz even that is 7717.5
        // Hz, below the floor, so nothing is left.
        double resolution, sampleRate, tone; // tone 0: none above the frequency floor
    } cases[] = {
        { 30.0, 22050.0, 1000.0 },    { 30.0, 44100.0, 1000.0 },    { 30.0, 48000.0, 1000.0 },
        { 30.0, 96000.0, 1000.0 },    { 30.0, 192000.0, 1000.0 },   { 30.0, 768000.0, 1000.0 },
        { 10000.0, 22050.0, 0.0 },    { 10000.0, 44100.0, 15435.0 }, { 10000.0, 48000.0, 16800.0 },
        { 10000.0, 96000.0, 33600.0 },
    };

    for (const auto& c : cases)
    {
        // A strong tone at 1 kHz and a weaker one at 0.7 of the Nyquist rate.
        const double seconds = 0.3;
        std::vector<double> signal = sinusoid (1000.0, 0.5, seconds, c.sampleRate);
        const std::vector<double> high = sinusoid (0.35 * c.sampleRate, 0.25, seconds, c.sampleRate);

        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] += high[i];

        Analyzer analyzer (c.resolution);
        // An ASSERT, as the checks that follow make no sense on the result of an analysis that
        // threw.
        ASSERT_NO_THROW (analyzer.analyze (signal, c.sampleRate)) << c.resolution << " " << c.sampleRate;

        for (const auto& [time, bp] : allBreakpoints (analyzer.partials()))
        {
            // Times may run up to 0.1 s past the end of the signal, but not before its start.
            ASSERT_TRUE (time >= 0.0 && time <= seconds + 0.1) << time;
            // The lower limit leaves a tenth of slack under the resolution; the upper one is half
            // the sample rate, the top of the spectrum.
            ASSERT_TRUE (bp.frequency >= 0.9 * c.resolution && bp.frequency < 0.5 * c.sampleRate) << bp.frequency;
            // The two tones together peak at no more than 0.75, so no single partial has reason to
            // reach 1.
            ASSERT_TRUE (bp.amplitude >= 0.0 && bp.amplitude < 1.0) << bp.amplitude;
            ASSERT_TRUE (bp.bandwidth >= 0.0 && bp.bandwidth <= 1.0) << bp.bandwidth;
            ASSERT_TRUE (std::abs (bp.phase) < Additive::twoPi) << bp.phase;
        }

        if (c.tone == 0.0)
        {
            EXPECT_TRUE (analyzer.partials().empty()) << c.resolution << " " << c.sampleRate;
            continue;
        }

        ASSERT_FALSE (analyzer.partials().empty()) << c.resolution << " " << c.sampleRate;
        const auto& strongest = strongestPartial (analyzer.partials());
        // Taken in the middle of the signal, away from the ends where the window covers only part
        // of it.
        const auto middle = strongest.parametersAt (seconds / 2.0, 0.0);
        EXPECT_NEAR (middle.frequency, c.tone, 0.1 * c.tone) << c.resolution << " " << c.sampleRate;
        EXPECT_GT (strongest.endTime() - strongest.startTime(), 0.5 * seconds) << c.resolution << " " << c.sampleRate;
    }
}

TEST (Analyzer, AnalysesOnTwoThreadsAtOnceMatchSerialOnes)
{
    // Different resolutions need transforms of different lengths, so plans
    // are made while the other thread analyses.
    const std::vector<double> tone = harmonicTone (220.0, 8, 0.5, 44100.0, 0.01, 5.0);
    const double resolutions[] = { 40.0, 100.0, 176.0, 300.0 };

    // Each call has an Analyzer of its own, so the threads share only what the library itself
    // shares between analysers. The partials are returned by value, as the analyser is gone when
    // the call ends.
    auto analyse = [&tone] (double resolution) {
        Analyzer analyzer (resolution);
        analyzer.analyze (tone, 44100.0);
        return analyzer.partials();
    };

    // Sized before the threads start, so the vector does not move while they write. Thread a fills
    // the first four places and b the last four; no element is written by both, and no lock is
    // needed.
    std::vector<PartialList> threaded (2 * std::size (resolutions));
    std::thread a ([&] {
        for (std::size_t i = 0; i < std::size (resolutions); ++i)
            threaded[i] = analyse (resolutions[i]);
    });
    // Takes the resolutions in reverse, so that the threads set out with different ones: a with 40
    // Hz, b with 300 Hz.
    std::thread b ([&] {
        for (std::size_t i = 0; i < std::size (resolutions); ++i)
            threaded[std::size (resolutions) + i] = analyse (resolutions[std::size (resolutions) - 1 - i]);
    });
    // Both must be joined before the results are read below.
    a.join();
    b.join();

    for (std::size_t i = 0; i < std::size (resolutions); ++i)
    {
        const PartialList serial = analyse (resolutions[i]);
        EXPECT_TRUE (sameBreakpoints (threaded[i], serial)) << resolutions[i];
        // Undoes the reversed order of b: for i = 0 this is place 7, where b put its last
        // analysis, the one at 40 Hz.
        EXPECT_TRUE (sameBreakpoints (threaded[2 * std::size (resolutions) - 1 - i], serial)) << resolutions[i];
    }
}

TEST (Analyzer, AnyNumberOfThreadsGivesThePartialsOfOneToTheLastBit)
{
    // A steady tone, noise with partials in it (many peaks per frame, most
    // thinned) and a glide at another rate, each at more threads than the
    // frames' spectra could ever need to be found in order.
    std::vector<double> noisy = whiteNoise (0.1, 1.5, 44100.0, 3);
    // As long as the noise, 1.5 s at the same rate, so the sum below can use one index for both.
    const std::vector<double> partialsInNoise = harmonicTone (330.0, 4, 1.5, 44100.0, 0.01, 5.0);

    for (std::size_t i = 0; i < noisy.size(); ++i)
        noisy[i] += partialsInNoise[i];

    struct Case
    {
        const char* name;
        std::vector<double> signal;
        double sampleRate;
        double resolution;
    };

    const Case cases[] = {
        { "tone", harmonicTone (220.0, 8, 1.5, 44100.0, 0.01, 5.0), 44100.0, 40.0 },
        { "noise", noisy, 44100.0, 40.0 },
        { "glide", harmonicChirp (150.0, 600.0, 10, 1.0, 96000.0), 96000.0, 100.0 },
    };

    for (const auto& c : cases)
    {
        Analyzer sequential (c.resolution);
        // One thread gives the reference that each parallel run must reproduce.
        sequential.setThreads (1);
        sequential.analyze (c.signal, c.sampleRate);
        ASSERT_FALSE (sequential.partials().empty()) << c.name;

        // Work finished in another order, or added up in another order, would show as a difference
        // in the last bits. The largest count also explains the pool size expected at the end: the
        // calling thread and 15 helpers make 16.
        for (const std::size_t threads : { 2u, 3u, 16u })
        {
            Analyzer parallel (c.resolution);
            parallel.setThreads (threads);
            parallel.analyze (c.signal, c.sampleRate);
            EXPECT_TRUE (samePartials (parallel.partials(), sequential.partials())) << c.name << ", " << threads;
        }
    }

    // The pool had the helpers to run them.
    EXPECT_GE (Additive::AnalysisPool::shared()->size(), 15u);
}

TEST (Analyzer, TheCancelCheckStopsAnAnalysisOnThePoolAtTheNextFrame)
{
    // 3 s at a hop of 0.0125 s are the 240 frames that the stopping points below are chosen from.
    const std::vector<double> tone = harmonicTone (220.0, 8, 3.0, 44100.0, 0.01, 5.0);

    Analyzer reference (40.0);
    reference.setThreads (1);
    reference.analyze (tone, 44100.0);

    Analyzer analyzer (40.0);
    analyzer.setThreads (8);
    // A refused thread count must leave the 8 set before, which the next line confirms.
    EXPECT_THROW (analyzer.setThreads (0), Additive::InvalidArgument);
    EXPECT_EQ (analyzer.threads(), 8u);

    // At once, after a few frames and near the end (240 frames).
    for (const int stopAt : { 1, 5, 230 })
    {
        int asked = 0;
        // Says stop from call number stopAt onwards and goes on counting, so a further call would
        // show in asked. The counter is a plain int: the test relies on the check not being called
        // from two threads at once.
        analyzer.setCancelCheck ([&asked, stopAt] { return ++asked >= stopAt; });
        analyzer.analyze (tone, 44100.0);

        EXPECT_TRUE (analyzer.wasCancelled()) << stopAt;
        // A cancelled analysis gives nothing at all, not the partials found up to then, even when
        // stopped at frame 230 of 240.
        EXPECT_TRUE (analyzer.partials().empty()) << stopAt;
        EXPECT_EQ (asked, stopAt) << "asked again after saying stop";

        // No helper is left behind: the next analysis has the pool and
        // gives the whole result.
        analyzer.setCancelCheck ({});
        analyzer.analyze (tone, 44100.0);
        EXPECT_FALSE (analyzer.wasCancelled());
        EXPECT_TRUE (samePartials (analyzer.partials(), reference.partials())) << stopAt;
    }
}

TEST (Analyzer, ReadsNoSampleAgainOnceItHasSaidItPassedIt)
{
    // Silence, then a tone in noise: onsets to find, many peaks per frame.
    std::vector<double> signal (13230, 0.0);
    // Noise and tone have the same length, 1.2 s, and follow 13230 zeros, which are 0.3 s of
    // silence.
    const std::vector<double> noise = whiteNoise (0.05, 1.2, 44100.0, 7);
    const std::vector<double> tone = harmonicTone (330.0, 6, 1.2, 44100.0, 0.01, 5.0);

    for (std::size_t i = 0; i < tone.size(); ++i)
        signal.push_back (noise[i] + tone[i]);

    for (const bool restoresAttacks : { false, true })
    {
        // Run with one thread and with several, as helpers working ahead or behind could still
        // need samples that the calling thread has finished with.
        for (const std::size_t threads : { 1u, 8u })
        {
            // Adds the combination to any failure message in this scope, since the checks below do
            // not name it themselves.
            SCOPED_TRACE (std::string (restoresAttacks ? "attacks restored, " : "") + std::to_string (threads) + " threads");
            // The same settings on a signal that stays untouched, so that a difference can only
            // come from the spoiled samples.
            Analyzer reference (40.0);
            reference.setRestoresAttacks (restoresAttacks);
            reference.setThreads (threads);
            reference.analyze (signal, 44100.0);

            // What it has passed is spoiled at once: read again, it would
            // change the partials.
            std::vector<double> samples = signal;
            std::vector<std::size_t> told;
            Analyzer analyzer (40.0);
            analyzer.setRestoresAttacks (restoresAttacks);
            analyzer.setThreads (threads);
            // count is a number of samples from the start, not a step since the last call, so the
            // whole beginning is overwritten each time. The analysis reads this very vector, and
            // 1e6 is so far above the signal that a single late read would show in the partials.
            analyzer.setSamplesPassed ([&samples, &told] (std::size_t count)
            {
                std::fill (samples.begin(), samples.begin() + static_cast<std::ptrdiff_t> (count), 1.0e6);
                told.push_back (count);
            });
            analyzer.analyze (samples, 44100.0);

            EXPECT_TRUE (samePartials (analyzer.partials(), reference.partials()));
            ASSERT_FALSE (told.empty());
            // Equal neighbours are allowed: the count may be repeated but must not go back.
            EXPECT_TRUE (std::is_sorted (told.begin(), told.end()));
            // The caller may release its last samples only when told so, hence the final call has
            // to cover the whole signal.
            EXPECT_EQ (told.back(), samples.size()) << "at last, all of them";
        }
    }
}
