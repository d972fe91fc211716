// The hand-over between an installing thread and the audio thread, and the
// sounds it carries. The threaded test is meant for ThreadSanitizer too.

#include "additive/synthesis/HandOver.h"
#include "additive/synthesis/RealTimeSynthesizer.h"
#include "additive/model/Resampler.h"
#include "additive/synthesis/SynthesizerSound.h"
#include "PlainPartialStructs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace Additive;

namespace
{
    // Counts the payloads alive, so a test can tell when an object is really deleted rather than
    // just handed on. Only the constructor below counts up, while every destruction counts down: a
    // copied Payload would push the number below the truth, so payloads travel by pointer.
    std::atomic<int> livePayloads { 0 };

    /** Checks itself: a torn or freed payload fails isIntact. */
    struct Payload
    {
        // All 64 words repeat the number, so any single word that disagrees gives away a mix of
        // two payloads or reused memory.
        explicit Payload (int n) : number (n), words ((size_t) 64, n) { ++livePayloads; }
        ~Payload() { --livePayloads; }

        bool isIntact() const
        {
            for (int w : words)
                if (w != number)
                    return false;
            return true;
        }

        int number;
        // The words live in a heap block of their own, so checking them also reads memory that
        // deleting the payload releases.
        std::vector<int> words;
    };
}

// Runs on one thread, so the count after each step is exact. The inner scope ends the hand-over's
// life before the last check.
TEST (HandOver, TheReceiverGetsTheLatestPublishedObjectOnce)
{
    {
        HandOver<Payload> handOver;
        EXPECT_EQ (handOver.take(), nullptr);

        handOver.publish (std::make_unique<Payload> (1));
        handOver.publish (std::make_unique<Payload> (2));   // 1 was never taken: deleted here
        EXPECT_EQ (livePayloads, 1);
        EXPECT_TRUE (handOver.isPending());

        // take() passes on a raw pointer; from here until giveBack() the receiver holds the
        // object, and the hand-over has nothing pending.
        Payload* taken = handOver.take();
        ASSERT_NE (taken, nullptr);
        EXPECT_EQ (taken->number, 2);
        EXPECT_EQ (handOver.take(), nullptr);
        EXPECT_FALSE (handOver.isPending());

        // Giving back does not delete: the count stays at 1 until collect() runs. So the receiving
        // side never frees memory, and the side that publishes chooses when to.
        handOver.giveBack (taken);
        EXPECT_EQ (livePayloads, 1);   // given back, not yet collected
        handOver.collect();
        EXPECT_EQ (livePayloads, 0);

        // Number 3 is published, taken and given back but not collected, so it is still waiting
        // when the scope closes.
        handOver.publish (std::make_unique<Payload> (3));
        handOver.giveBack (handOver.take());
    }

    EXPECT_EQ (livePayloads, 0) << "the destructor frees what is left";
}

// The publisher does not wait for the receiver, so payloads may be replaced before they are taken.
// The test therefore asks for intact payloads in rising order, and for at least one, not for all
// 20000.
TEST (HandOver, ObjectsCrossIntactWhileBothSidesRun)
{
    {
        HandOver<Payload> handOver;
        std::atomic<bool> done { false };
        std::atomic<int> failures { 0 };
        // A plain int is enough: only the receiver writes it, and this thread reads it after
        // join(), which orders the two.
        int received = 0;

        std::thread receiver ([&]
        {
            // Starts below the first number, so payload 0 counts as newer.
            int last = -1;

            // Both conditions are needed. The last payload may be published just before done is
            // set; leaving on done alone could miss it, and a receiver that started late might
            // then have received nothing.
            while (! done.load() || handOver.isPending())
            {
                if (auto* p = handOver.take())
                {
                    // Gaps are allowed, such as 4 followed by 9. The same number twice, or a
                    // smaller one, means an object was delivered again or out of order.
                    if (! p->isIntact() || p->number <= last)
                        ++failures;

                    last = p->number;
                    ++received;
                    // Comes last, since the publishing thread may delete the payload as soon as it
                    // is given back; p must not be read after this.
                    handOver.giveBack (p);
                }
            }
        });

        for (int i = 0; i < 20000; ++i)
        {
            handOver.publish (std::make_unique<Payload> (i));

            // Collecting at 0, 7, 14 and so on lets payloads given back pile up between
            // collections, so both single and several returns are exercised.
            if (i % 7 == 0)
                handOver.collect();
        }

        // Set only after the last publish, which the receiver's loop condition relies on.
        done = true;
        // The receiver uses handOver and the counters by reference, so it must have ended before
        // they are read or leave scope.
        receiver.join();

        EXPECT_EQ (failures, 0);
        EXPECT_GT (received, 0);
    }

    EXPECT_EQ (livePayloads, 0);
}

TEST (SynthesizerSound, InstallingSwapsTheSoundInAndLeavesThePreviousOneOut)
{
    // Two equal partials at a steady 440 Hz sound over the same 0.1 s, so a voice needs room for
    // two at once.
    PartialList list;
    Partial partial;
    partial.insert (0.0, Breakpoint (440.0, 0.5, 0.0, 0.0));
    partial.insert (0.1, Breakpoint (440.0, 0.5, 0.0, 0.0));
    list.push_back (partial);
    list.push_back (partial);

    auto pool = PoolSound::build (RealTimeSynthesizer::buildPartialStructs (list), 440.0, 3, 0.0);
    ASSERT_EQ (pool->voices.size(), 3u);
    // The voices share one set of records instead of each holding a copy; only the room for active
    // partials is each voice's own.
    EXPECT_EQ (pool->voices[0].partialStructs.get(), pool->voices[2].partialStructs.get());
    EXPECT_EQ (pool->voices[0].partialStructs->size(), 2u);
    EXPECT_GE (pool->voices[1].activePartials.capacity(), 2u);

    std::vector<float> out (512);
    RealTimeSynthesizer synth;
    // Kept as a bare pointer because install() moves the records out of this voice. They stay
    // alive throughout, as the other voices share them.
    const auto* records = pool->voices[0].partialStructs.get();

    // install() exchanges the two sounds: the synthesizer gets the records, and the caller's
    // variable gets what was installed before, to be freed where the caller likes.
    synth.install (pool->voices[0]);
    EXPECT_EQ (synth.getPartialStructs().get(), records);
    EXPECT_EQ (pool->voices[0].partialStructs, nullptr) << "the previous, empty sound is left in its place";

    synth.setPitch (440.0);
    std::fill (out.begin(), out.end(), 0.0f);
    synth.process (out.data(), 512);
    EXPECT_NE (out[300], 0.0f);

    // A sound prepared from null records has no partials. Installing it is how the synthesizer is
    // silenced, and the tone's records come back out in its variable.
    auto silent = SynthesizerSound::prepare (nullptr, 440.0, 0.0);
    synth.install (silent);
    EXPECT_EQ (silent.partialStructs.get(), records);
    // Cleared again, or the tone rendered above could be mistaken for output of the silent sound.
    std::fill (out.begin(), out.end(), 0.0f);
    synth.process (out.data(), 512);
    EXPECT_EQ (out[300], 0.0f);
}

TEST (SynthesizerSound, TwoSoundsPlayedByTurnsShareOneRoomThatHoldsEither)
{
    // One partial, and four sounding together in the sound played by turns.
    const auto tones = [] (int count)
    {
        // Partial p lies at 300 + 100p Hz, so four of them sit at 300, 400, 500 and 600 Hz. All
        // span the same 1 to 50 ms, which makes the most sounding at once equal to count.
        PartialList list;

        for (int p = 0; p < count; ++p)
        {
            Partial partial;
            partial.setLabel (p);
            partial.insert (0.001, Breakpoint (300.0 + 100.0 * p, 0.1, 0.0, 0.0));
            partial.insert (0.05, Breakpoint (300.0 + 100.0 * p, 0.1, 0.0, 0.0));
            list.push_back (partial);
        }

        return RealTimeSynthesizer::buildPartialStructs (list, 1.0 / 48000.0);
    };

    const auto one = tones (1), four = tones (4);
    const double window = RealTimeSynthesizer::admissionWindow (48000.0);
    // The last argument is the other sound to make room for: the records played first have one
    // partial, yet the capacity must reach four.
    auto shared = PoolSound::build (one, 440.0, 2, window, four);
    // Carries records but no room, so it can only be played through the room of a sound installed
    // before it.
    auto byTurns = PoolSound::buildWithoutRoom (four, 440.0, 2);
    EXPECT_GE (shared->voices[0].activePartials.capacity(), 4u);
    EXPECT_GE (shared->faders[0].activePartials.capacity(), 4u);
    EXPECT_EQ (byTurns->voices[0].activePartials.capacity(), 0u);
    EXPECT_EQ (byTurns->faders[0].activePartials.capacity(), 0u);

    RealTimeSynthesizer synth;
    synth.setSampleRate (48000.0);
    synth.install (shared->voices[0]);
    // Exchanges the records alone and keeps the room that install() brought, so install() has to
    // come first.
    synth.installRecords (byTurns->voices[0]);
    EXPECT_EQ (synth.getPartialStructs(), four);
    EXPECT_EQ (byTurns->voices[0].partialStructs, one) << "the records played before wait in their place";

    std::vector<float> out (4096, 0.0f);
    synth.setPitch (440.0);
    // 4096 samples at 48000 Hz are about 85 ms, well past the last breakpoint at 50 ms, so the
    // sound has finished by the end of this one call.
    synth.process (out.data(), static_cast<int> (out.size()));
    EXPECT_EQ (synth.getSkippedPartials(), 0);
    EXPECT_TRUE (synth.isFinished());
}

TEST (SynthesizerSound, RecordsPlayedByTurnsBringTheirSpectralEnvelope)
{
    // Harmonics of 200 Hz falling 12 dB an octave, played an octave up at
    // Formant 100: on the envelope, each comes out a quarter as loud.
    PartialList list;

    for (int h = 1; h <= 8; ++h)
    {
        Partial partial;
        partial.setLabel (h);
        // Doubling h divides the amplitude by four, which is the 12 dB an octave. Harmonic 1 has
        // 0.1 at 200 Hz; played at 400 Hz it takes the level of harmonic 2, which is 0.025.
        partial.insert (0.001, Breakpoint (200.0 * h, 0.1 / (h * h), 0.0, 0.0));
        partial.insert (0.2, Breakpoint (200.0 * h, 0.1 / (h * h), 0.0, 0.0));
        list.push_back (partial);
    }

    const auto records = RealTimeSynthesizer::buildPartialStructs (list, 1.0 / 48000.0);
    const auto envelope = SpectralEnvelope::build (list);
    ASSERT_NE (envelope, nullptr);

    // Renders the same records each time, so the envelope passed in is the only difference between
    // two results.
    const auto energy = [&] (std::shared_ptr<const SpectralEnvelope> byTurnsEnvelope)
    {
        auto shared = PoolSound::build (records, 200.0, 1, RealTimeSynthesizer::admissionWindow (48000.0), records);
        // The envelope belongs to the second sound only. The sound installed first has none, so
        // any effect on the output must have come through installRecords().
        auto byTurns = PoolSound::buildWithoutRoom (records, 200.0, 1, std::move (byTurnsEnvelope));
        RealTimeSynthesizer synth;
        synth.setSampleRate (48000.0);
        synth.install (shared->voices[0]);
        synth.installRecords (byTurns->voices[0]);
        synth.setFormantAmount (1.0);
        synth.setPitch (400.0);

        std::vector<float> out (9600, 0.0f);
        synth.process (out.data(), static_cast<int> (out.size()));
        double sum = 0.0;
        for (const float x : out)
            sum += static_cast<double> (x) * x;
        return sum;
    };

    // A quarter of the amplitude is a sixteenth of the energy. Harmonics 5 to 8 land above the
    // envelope's highest harmonic at 1600 Hz, but hold only about 0.3 percent of the energy, which
    // the tolerance covers.
    EXPECT_NEAR (energy (envelope) / energy (nullptr), 1.0 / 16.0, 0.01);
}

TEST (SynthesizerSound, MakesRoomForEveryPartialSoundingAtOnce)
{
    // Records from start to end (their fades included): partials whose
    // first and last breakpoints lie a fade time inside.
    const double fade = getDefaultSynthesisParameters().fadeTime;
    // Building adds a fade at each end, so the breakpoints are set inward by as much. A span must
    // be longer than two fades, or its breakpoints would change places.
    auto records = [fade] (std::initializer_list<std::pair<double, double>> spans)
    {
        PartialList partials;

        for (const auto& [start, end] : spans)
        {
            Partial partial;
            partial.insert (start + fade, Breakpoint (440.0, 0.1, 0.0, 0.0));
            partial.insert (end - fade, Breakpoint (440.0, 0.1, 0.0, 0.0));
            partials.push_back (partial);
        }

        return RealTimeSynthesizer::buildPartialStructs (partials);
    };

    // Times in seconds; records that touch, or come within the rounding
    // margin of each other, count as sounding together.
    const std::pair<PartialStructs, std::size_t> cases[] = {
        { records ({}), 0 },
        { records ({ { 0.0, 1.0 } }), 1 },
        { records ({ { 0.0, 1.0 }, { 0.5, 2.0 }, { 0.7, 0.8 } }), 3 },
        { records ({ { 0.0, 1.0 }, { 1.0, 2.0 } }), 2 },
        { records ({ { 0.0, 1.0 }, { 1.0015, 2.0 } }), 2 },
        { records ({ { 0.0, 1.0 }, { 1.01, 2.0 }, { 2.5, 3.0 } }), 1 },
    };

    // In the third case all three records overlap from 0.7 to 0.8 s. A start 1.5 ms after an end
    // still counts as together, giving 2, while one 10 ms after does not, giving 1.
    for (const auto& [built, expected] : cases)
        EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (*built), expected) << built->size() << " records";

    // A synthesizer admits partials a window ahead of their start: those
    // starting within it count as sounding with those ending there.
    const auto staggered = records ({ { 0.0, 1.0 }, { 1.01, 2.0 }, { 1.03, 2.0 } });
    // Without a window the first record is over at 1.0 before the others start at 1.01 and 1.03,
    // so the most at once is those two.
    EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (*staggered, 0.0), 2u);
    // With 0.04 s the later two are admitted from 0.97 and 0.99, while the first still sounds
    // until 1.0: three.
    EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (*staggered, 0.04), 3u);
}

TEST (SynthesizerSound, RecordsBuiltWhileResamplingEqualThoseOfAResampledCopy)
{
    PartialList list;
    for (int p = 0; p < 5; ++p)
    {
        Partial partial;
        // These steps do not fit the grid: 0.01237 s is 593.76 samples at 48000 Hz, so resampling
        // really has to move breakpoints.
        for (int b = 0; b < 8; ++b)
            partial.insert (0.0101 * p + 0.01237 * b, Breakpoint (200.0 + 50.0 * p + b, 0.1 + 0.01 * b, 0.0, 0.3 * b));
        list.push_back (partial);
    }

    // Only the copy is quantized; the original goes through the build that resamples as it reads.
    PartialList copy = list;
    Resampler resampler (1.0 / 48000.0);
    for (auto& partial : copy)
        resampler.quantize (partial);

    const auto expected = RealTimeSynthesizer::buildPartialStructs (copy);
    const auto built = RealTimeSynthesizer::buildPartialStructs (list, 1.0 / 48000.0);

    ASSERT_EQ (built->size(), expected->size());
    for (size_t r = 0; r < built->size(); ++r)
    {
        const auto& a = (*built)[r].breakpoints;
        const auto& b = (*expected)[r].breakpoints;
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            // Compared exactly, not within a tolerance: the two routes must give the very same
            // values.
            EXPECT_EQ (a[i].first, b[i].first);
            EXPECT_EQ (a[i].second.frequency, b[i].second.frequency);
            EXPECT_EQ (a[i].second.amplitude, b[i].second.amplitude);
            EXPECT_EQ (a[i].second.phase, b[i].second.phase);
        }
    }

    EXPECT_EQ (list.front().first().phase, 0.0) << "the source keeps its phases";
}

TEST (SynthesizerSound, RecordsBuiltWhileResamplingEqualThoseOfThePlainAlgorithm)
{
    // Partials as {time, frequency, amplitude, phase} lists, each resampled
    // on its own and all together at several grids.
    struct Point
    {
        double time, frequency, amplitude, phase;
    };

    // Far coarser than a sample, so neighbouring breakpoints meet on one grid point: 0.1, 0.102
    // and 0.104 are all nearest to step 10.
    const double grid = 0.01;
    const std::vector<std::vector<Point>> shapes = {
        {},                                                                       // no breakpoints: no record
        { { 0.263, 100.0, 0.5, 1.0 } },                                           // one breakpoint
        { { 0.263, 100.0, 0.0, 1.0 } },                                           // one silent breakpoint
        { { 0.0, 220.0, 0.3, 0.0 }, { 0.0004, 225.0, 0.4, 2.0 } },                 // starts within the fade, all on one grid point
        { { 0.1, 100.0, 1.0, 0.0 }, { 0.102, 200.0, 0.5, 0.5 }, { 0.104, 300.0, 0.7, 1.5 } },  // the first sounding one wins
        { { 0.1, 100.0, 1.0, 0.0 }, { 0.103, 100.0, 0.0, 0.5 } },                 // silence replaces it
        { { 0.1, 100.0, 1.0, 0.0 }, { 0.103, 100.0, 0.0, 0.5 }, { 0.104, 110.0, 0.6, 2.5 }, { 0.131, 120.0, 0.6, -1.0 } },
        { { 0.004, 50.0, 0.0, 1.0 }, { 0.05, 50.0, 1.0, 0.0 }, { 0.0961, 52.0, 0.0, 3.0 } },  // silent ends moved onto the grid
        { { 3 * grid, 440.0, 0.2, 0.1 }, { 7 * grid, 445.0, 0.25, 0.2 }, { 12 * grid, 450.0, 0.2, -3.0 } },  // on the grid
        { { 0.2, 300.0, 0.5, 0.0 }, { 0.24, 310.0, 0.0, 1.0 }, { 0.28, 320.0, 0.0, 2.0 }, { 0.33, 330.0, 0.5, 3.0 } },  // a gap
        { { 3600.0049, 1000.0, 0.1, 0.0 }, { 3600.0151, 1010.0, 0.1, 1.0 } },    // an hour in
    };

    // And many partials as an analysis makes them, a few breakpoints a few
    // milliseconds apart, some silent at their ends.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<std::vector<Point>> analysed (300);

    for (auto& points : analysed)
    {
        double t = 2.0 * unit (random);
        // From 1 to 12 breakpoints. With just one, it is both first and last, so it too can be
        // silent.
        const int n = 1 + static_cast<int> (12.0 * unit (random));

        for (int b = 0; b < n; ++b)
        {
            const bool silent = (b == 0 || b == n - 1) && unit (random) < 0.3;
            points.push_back ({ t, 100.0 + 5000.0 * unit (random), silent ? 0.0 : unit (random), 6.0 * unit (random) - 3.0 });
            // At least 0.1 ms apart, which is over four steps even at 44100 Hz: these breakpoints
            // merge on the coarse grid but stay separate at the audio rates.
            t += 0.0001 + 0.006 * unit (random);
        }
    }

    const auto toList = [] (const std::vector<std::vector<Point>>& partials)
    {
        PartialList list;
        int label = 0;

        for (const auto& points : partials)
        {
            Partial partial;
            partial.setLabel (++label);

            for (const auto& p : points)
                partial.insert (p.time, Breakpoint (p.frequency, p.amplitude, 0.1 * p.amplitude, p.phase));

            list.push_back (partial);
        }

        // An empty partial is sorted as if it started at 0, so startTime() is asked only of
        // partials that have breakpoints.
        list.sort ([] (const Partial& a, const Partial& b)
                   { return (a.numBreakpoints() > 0 ? a.startTime() : 0.0) < (b.numBreakpoints() > 0 ? b.startTime() : 0.0); });
        return list;
    };

    for (const double interval : { grid, 1.0 / 44100.0, 1.0 / 48000.0, 1.0 / 96000.0 })
    {
        SCOPED_TRACE ("interval " + std::to_string (interval));

        for (std::size_t s = 0; s < shapes.size(); ++s)
        {
            SCOPED_TRACE ("shape " + std::to_string (s));
            const PartialList one = toList ({ shapes[s] });
            PlainPartialStructs::expectSame (*RealTimeSynthesizer::buildPartialStructs (one, interval),
                                             PlainPartialStructs::build (one, interval));
        }

        const PartialList many = toList (analysed);
        PlainPartialStructs::expectSame (*RealTimeSynthesizer::buildPartialStructs (many, interval),
                                         PlainPartialStructs::build (many, interval));
    }
}

TEST (SynthesizerSound, RecordsBuiltFromTakenPartialsAreTheSameAndFreeThem)
{
    // Partials as an analysis makes them, with some that have no breakpoints
    // first, between the others and last, which make no record.
    std::mt19937 random (21);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Begins with two empty partials. With every 17th of the 200 below and the one added last, 15
    // of the 203 are empty, which leaves 188 to make records.
    PartialList partials (2);

    for (int p = 0; p < 200; ++p)
    {
        Partial& partial = partials.emplace_back();
        partial.setLabel (p);
        double t = 2.0 * unit (random);

        for (int b = 0, n = p % 17 == 0 ? 0 : 1 + p % 9; b < n; ++b, t += 0.0001 + 0.006 * unit (random))
            partial.insert (t, Breakpoint (100.0 + 5000.0 * unit (random), unit (random), 0.3 * unit (random),
                                           6.0 * unit (random) - 3.0));
    }

    partials.emplace_back();

    // A failed ASSERT leaves only this lambda, so the checks after the call still run.
    const auto expectSameRecords = [] (const std::vector<PartialStruct>& taken, const std::vector<PartialStruct>& read)
    {
        ASSERT_EQ (taken.size(), read.size());

        for (std::size_t r = 0; r < taken.size(); ++r)
        {
            const auto& a = taken[r];
            const auto& b = read[r];
            ASSERT_TRUE (a.label == b.label && a.numBreakpoints() == b.numBreakpoints()
                         && a.averageFrequency() == b.averageFrequency() && a.noiseBand == b.noiseBand)
                << "record " << r;

            for (std::size_t i = 0; i < a.breakpoints.size(); ++i)
            {
                const auto [t, p] = a.breakpoints[i];
                const auto [u, q] = b.breakpoints[i];
                ASSERT_TRUE (t == u && p.frequency == q.frequency && p.amplitude == q.amplitude
                             && p.bandwidth == q.bandwidth && p.phase == q.phase)
                    << "record " << r << ", breakpoint " << i;
            }
        }
    };

    // 0.0 stands for building without resampling and selects the overloads that take no interval.
    for (const double interval : { 0.0, 1.0 / 44100.0, 1.0 / 96000.0 })
    {
        SCOPED_TRACE ("interval " + std::to_string (interval));
        const auto read = interval > 0.0 ? RealTimeSynthesizer::buildPartialStructs (partials, interval)
                                         : RealTimeSynthesizer::buildPartialStructs (partials);
        // A fresh copy each round, because the build consumes the list it is given; partials must
        // last for all intervals.
        PartialList taken = partials;
        int released = 0;
        const std::function<void()> count = [&released] { ++released; };
        const auto built = interval > 0.0
                               ? RealTimeSynthesizer::buildPartialStructs (std::move (taken), interval, NoiseBands::spacing, count)
                               : RealTimeSynthesizer::buildPartialStructs (std::move (taken), NoiseBands::spacing, count);

        expectSameRecords (*built, *read);
        // Looking at the list after the move is intended: emptying it is part of what the
        // consuming build promises.
        EXPECT_TRUE (taken.empty()) << "every partial is freed";
        EXPECT_EQ (released, 1) << "fewer partials than a batch: memory is handed back once, at the end";
    }
}
