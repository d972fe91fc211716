// The hand-over between an installing thread and the audio thread, and the
// sounds it carries. The threaded test is meant for ThreadSanitizer too.

#include "additive/synthesis/HandOver.h"
#include "additive/synthesis/RealTimeSynthesizer.h"
#include "additive/model/Resampler.h"
#include "additive/synthesis/SynthesizerSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Additive;

namespace
{
    std::atomic<int> livePayloads { 0 };

    /** Checks itself: a torn or freed payload fails isIntact. */
    struct Payload
    {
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
        std::vector<int> words;
    };
}

TEST (HandOver, TheReceiverGetsTheLatestPublishedObjectOnce)
{
    {
        HandOver<Payload> handOver;
        EXPECT_EQ (handOver.take(), nullptr);

        handOver.publish (std::make_unique<Payload> (1));
        handOver.publish (std::make_unique<Payload> (2));   // 1 was never taken: deleted here
        EXPECT_EQ (livePayloads, 1);
        EXPECT_TRUE (handOver.isPending());

        Payload* taken = handOver.take();
        ASSERT_NE (taken, nullptr);
        EXPECT_EQ (taken->number, 2);
        EXPECT_EQ (handOver.take(), nullptr);
        EXPECT_FALSE (handOver.isPending());

        handOver.giveBack (taken);
        EXPECT_EQ (livePayloads, 1);   // given back, not yet collected
        handOver.collect();
        EXPECT_EQ (livePayloads, 0);

        handOver.publish (std::make_unique<Payload> (3));
        handOver.giveBack (handOver.take());
    }

    EXPECT_EQ (livePayloads, 0) << "the destructor frees what is left";
}

TEST (HandOver, ObjectsCrossIntactWhileBothSidesRun)
{
    {
        HandOver<Payload> handOver;
        std::atomic<bool> done { false };
        std::atomic<int> failures { 0 };
        int received = 0;

        std::thread receiver ([&]
        {
            int last = -1;

            while (! done.load() || handOver.isPending())
            {
                if (auto* p = handOver.take())
                {
                    if (! p->isIntact() || p->number <= last)
                        ++failures;

                    last = p->number;
                    ++received;
                    handOver.giveBack (p);
                }
            }
        });

        for (int i = 0; i < 20000; ++i)
        {
            handOver.publish (std::make_unique<Payload> (i));

            if (i % 7 == 0)
                handOver.collect();
        }

        done = true;
        receiver.join();

        EXPECT_EQ (failures, 0);
        EXPECT_GT (received, 0);
    }

    EXPECT_EQ (livePayloads, 0);
}

TEST (SynthesizerSound, InstallingSwapsTheSoundInAndLeavesThePreviousOneOut)
{
    PartialList list;
    Partial partial;
    partial.insert (0.0, Breakpoint (440.0, 0.5, 0.0, 0.0));
    partial.insert (0.1, Breakpoint (440.0, 0.5, 0.0, 0.0));
    list.push_back (partial);
    list.push_back (partial);

    auto pool = PoolSound::build (RealTimeSynthesizer::buildPartialStructs (list), 440.0, 3, 0.0);
    ASSERT_EQ (pool->voices.size(), 3u);
    EXPECT_EQ (pool->voices[0].records.get(), pool->voices[2].records.get());
    EXPECT_EQ (pool->voices[0].records->size(), 2u);
    EXPECT_GE (pool->voices[1].activePartials.capacity(), 2u);

    std::vector<float> out (512);
    RealTimeSynthesizer synth;
    const auto* records = pool->voices[0].records.get();

    synth.install (pool->voices[0]);
    EXPECT_EQ (synth.getRecords().get(), records);
    EXPECT_EQ (pool->voices[0].records, nullptr) << "the previous, empty sound is left in its place";

    synth.setPitch (440.0);
    std::fill (out.begin(), out.end(), 0.0f);
    synth.process (out.data(), 512);
    EXPECT_NE (out[300], 0.0f);

    auto silent = SynthesizerSound::prepare (nullptr, 440.0, 0.0);
    synth.install (silent);
    EXPECT_EQ (silent.records.get(), records);
    std::fill (out.begin(), out.end(), 0.0f);
    synth.process (out.data(), 512);
    EXPECT_EQ (out[300], 0.0f);
}

TEST (SynthesizerSound, MakesRoomForEveryPartialSoundingAtOnce)
{
    auto record = [] (double start, double end)
    {
        PartialStruct r;
        r.startTime = start;
        r.endTime = end;
        return r;
    };

    // Times in seconds; records that touch, or come within the rounding
    // margin of each other, count as sounding together.
    const std::pair<std::vector<PartialStruct>, std::size_t> cases[] = {
        { {}, 0 },
        { { record (0.0, 1.0) }, 1 },
        { { record (0.0, 1.0), record (0.5, 2.0), record (0.7, 0.8) }, 3 },
        { { record (0.0, 1.0), record (1.0, 2.0) }, 2 },
        { { record (0.0, 1.0), record (1.0015, 2.0) }, 2 },
        { { record (0.0, 1.0), record (1.01, 2.0), record (2.5, 3.0) }, 1 },
    };

    for (const auto& [records, expected] : cases)
        EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (records), expected) << records.size() << " records";

    // A synthesizer admits partials a window ahead of their start: those
    // starting within it count as sounding with those ending there.
    const std::vector<PartialStruct> staggered { record (0.0, 1.0), record (1.01, 2.0), record (1.03, 2.0) };
    EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (staggered, 0.0), 2u);
    EXPECT_EQ (SynthesizerSound::countMaxSoundingAtOnce (staggered, 0.04), 3u);
}

TEST (SynthesizerSound, RecordsBuiltWhileResamplingEqualThoseOfAResampledCopy)
{
    PartialList list;
    for (int p = 0; p < 5; ++p)
    {
        Partial partial;
        for (int b = 0; b < 8; ++b)
            partial.insert (0.0101 * p + 0.01237 * b, Breakpoint (200.0 + 50.0 * p + b, 0.1 + 0.01 * b, 0.0, 0.3 * b));
        list.push_back (partial);
    }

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
            EXPECT_EQ (a[i].first, b[i].first);
            EXPECT_EQ (a[i].second.frequency, b[i].second.frequency);
            EXPECT_EQ (a[i].second.amplitude, b[i].second.amplitude);
            EXPECT_EQ (a[i].second.phase, b[i].second.phase);
        }
    }

    EXPECT_EQ (list.front().first().phase, 0.0) << "the source keeps its phases";
}
