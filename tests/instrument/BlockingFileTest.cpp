// Files that could hold a host up: a pipe (with or without a writer) is
// refused at once, and a read that blocks for ever, as one from a stalled
// network mount does, holds up neither a restore for long, nor a later load,
// nor the closing of the instance, and a project saved while it hangs
// reopens to what played. Each case runs with and without the host's audio
// thread rendering.

#include "InstrumentTestSupport.h"
#include "SampleFiles.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"
#include "instrument/loading/SampleCopy.h"
#include "instrument/loading/SampleFileReader.h"
#include "tovrin/core/StateChunk.h"
#include "tovrin/juce/MessagePump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace
{
    using InstrumentTest::stateNaming;
    using Clock = std::chrono::steady_clock;
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;

    juce::MemoryBlock toneWav()
    {
        SampleFiles::WavBytes wav;
        wav.data = SampleFiles::pcmBytes (SampleFiles::testTone (rate, 0.5, 1), 16, false);
        return wav.bytes();
    }

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** A host's instance, prepared, and rendering on an audio thread of its
        own when asked to. */
    class Host
    {
    public:
        explicit Host (bool playing) : processor (std::make_unique<MurvaneAudioProcessor>())
        {
            processor->setShowsLoadingWindows (false);
            processor->prepareToPlay (rate, blockSize);

            if (! playing)
                return;

            // Once the host plays, restores load in the background.
            juce::AudioBuffer<float> first (2, blockSize);
            juce::MidiBuffer noMidi;
            processor->processBlock (first, noMidi);

            audio = std::thread ([this]
                {
                    juce::AudioBuffer<float> buffer (2, blockSize);
                    juce::MidiBuffer none;

                    while (! stopAudio)
                        processor->processBlock (buffer, none);
                });
        }

        ~Host() { close(); }

        /** Restores state as a host does; returns the seconds it took. */
        double restore (const juce::MemoryBlock& state)
        {
            const auto start = Clock::now();
            processor->setStateInformation (state.getData(), (int) state.getSize());
            return secondsSince (start);
        }

        /** Stops the audio thread and closes the instance; returns the
            seconds closing took. */
        double close()
        {
            stopAudio = true;

            if (audio.joinable())
                audio.join();

            const auto start = Clock::now();
            processor.reset();
            return secondsSince (start);
        }

        /** The state a host saves now. */
        juce::MemoryBlock save()
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            return state;
        }

        MurvaneAudioProcessor& get() { return *processor; }

    private:
        std::unique_ptr<MurvaneAudioProcessor> processor;
        std::atomic<bool> stopAudio { false };
        std::thread audio;
    };

    /** Holds the first read that starts, as a stalled mount does, until
        released; later reads pass. */
    class StalledRead
    {
    public:
        StalledRead()
        {
            SampleFileReader::setReadHookForTesting ([gate = gate]
            {
                std::unique_lock<std::mutex> guard (gate->lock);

                if (gate->held)
                    return;

                gate->held = true;
                gate->changed.notify_all();
                gate->changed.wait (guard, [&gate] { return gate->released; });
            });
        }

        /** The held read returns (and the job it blocked ends). */
        ~StalledRead()
        {
            SampleFileReader::setReadHookForTesting (nullptr);
            const std::lock_guard<std::mutex> guard (gate->lock);
            gate->released = true;
            gate->changed.notify_all();
        }

        bool waitUntilHeld()
        {
            std::unique_lock<std::mutex> guard (gate->lock);
            return gate->changed.wait_for (guard, std::chrono::seconds (10), [this] { return gate->held; });
        }

    private:
        struct Gate
        {
            std::mutex lock;
            std::condition_variable changed;
            bool held = false, released = false;
        };

        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    };

    /** A pipe in folder, open for reading here so that a writer may open
        it, fed a WAV one byte every 10 ms while it lives if fed. */
    class Pipe
    {
    public:
        Pipe (const juce::File& path, bool fed) : file (path)
        {
            EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

            if (! fed)
                return;

            readEnd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
            writer = std::thread ([this]
            {
                const int out = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                const auto bytes = toneWav();

                for (size_t i = 0; out >= 0 && i < bytes.getSize() && ! stopWriting; ++i)
                {
                    [[maybe_unused]] const auto written = ::write (out, static_cast<const char*> (bytes.getData()) + i, 1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }

                if (out >= 0)
                    ::close (out);
            });
        }

        ~Pipe()
        {
            stopWriting = true;

            if (writer.joinable())
                writer.join();

            if (readEnd >= 0)
                ::close (readEnd);
        }

    private:
        juce::File file;
        int readEnd = -1;
        std::atomic<bool> stopWriting { false };
        std::thread writer;
    };
}

TEST (BlockingFiles, APipeIsRefusedAtOnceWithItsReason)
{
    for (const bool fed : { false, true })
    {
        for (const bool playing : { false, true })
        {
            SCOPED_TRACE (juce::String (fed ? "a pipe fed a WAV slowly" : "a pipe nobody writes")
                          + (playing ? ", while playing" : ""));
            SampleFiles::TempFolder folder;
            const auto path = folder.file ("sample.wav");
            Pipe pipe (path, fed);
            Host host (playing);

            EXPECT_LT (host.restore (stateNaming (path)), 1.0);
            ASSERT_TRUE (host.get().waitForLoad (1000));

            const auto status = host.get().getLoadStatus();
            EXPECT_EQ (status.failure, "it is a pipe, not a regular file");
            EXPECT_FALSE (host.get().isSampleLoaded());
        }
    }
}

TEST (BlockingFiles, ARestoreWaitsForAStalledReadOnlyAWhileAndALaterStateLoads)
{
    SampleFiles::TempFolder folder;
    const auto stalled = folder.file ("stalled.wav");
    const auto good = folder.file ("good.wav");
    const auto wav = toneWav();
    ASSERT_TRUE (stalled.replaceWithData (wav.getData(), wav.getSize()));
    ASSERT_TRUE (good.replaceWithData (wav.getData(), wav.getSize()));

    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "while playing" : "before playing");
        StalledRead read;
        Host host (playing);

        // Before the host plays, a restore waits for its load, but not for
        // ever; while it plays, not at all.
        const double waited = host.restore (stateNaming (stalled));
        ASSERT_TRUE (read.waitUntilHeld());
        EXPECT_LT (waited, playing ? 1.0 : 7.0);
        EXPECT_TRUE (host.get().getLoadStatus().busy);

        // The stalled load still hangs, and the next state loads regardless.
        host.restore (stateNaming (good));
        ASSERT_TRUE (host.get().waitForLoad (30000));
        ASSERT_TRUE (host.get().isSampleLoaded());
        EXPECT_EQ (host.get().getInstalledSound()->path, good.getFullPathName());
    }
}

TEST (BlockingFiles, ClosingAnInstanceDoesNotWaitForAStalledRead)
{
    SampleFiles::TempFolder folder;
    const auto stalled = folder.file ("stalled.wav");
    const auto wav = toneWav();
    ASSERT_TRUE (stalled.replaceWithData (wav.getData(), wav.getSize()));
    const std::string path = stalled.getFullPathName().toStdString();

    // What may be reading when the instance closes: a load, or the pitch
    // of a file just chosen in the window (whose answer, once the read
    // returns, still reaches the message thread, where nothing uses it).
    auto answered = std::make_shared<std::atomic<bool>> (false);
    const std::pair<const char*, std::function<void (MurvaneAudioProcessor&)>> readers[] = {
        { "a load", [&path] (MurvaneAudioProcessor& processor)
          {
              processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
              processor.analyzeSample();
          } },
        { "the pitch detection", [&path, answered] (MurvaneAudioProcessor& processor)
          {
              answered->store (false);
              processor.detectPitchInBackground (juce::String (path), [answered] (std::optional<double>) { answered->store (true); });
          } },
    };

    for (const auto& [what, startReading] : readers)
    {
        for (const bool playing : { false, true })
        {
            SCOPED_TRACE (std::string (what) + (playing ? ", while playing" : ", before playing"));

            {
                StalledRead read;
                Host host (playing);
                startReading (host.get());
                ASSERT_TRUE (read.waitUntilHeld());

                EXPECT_LT (host.close(), 1.0);
            }

            // The read has returned: the detection ends on its own.
            if (std::string (what) == "the pitch detection")
            {
                EXPECT_TRUE (MessagePump::runUntil ([&answered] { return answered->load(); }, 20000));
            }
        }
    }
}

// A project saved while a load is under way (here one whose read never
// returns; a slow disk or a long analysis is the same moment) names what
// plays and carries its copy, so that it reopens to the sound heard until
// then: not the file chosen, nor the setting written, which were never
// heard. A restored project still loading is saved as it came, copy and
// all, since what played before it belongs to the project it replaced.
TEST (BlockingFiles, AProjectSavedWhileALoadHangsReopensToWhatPlays)
{
    SampleFiles::TempFolder folder;
    const auto played = folder.file ("played.wav");
    const auto chosen = folder.file ("chosen.wav");
    const auto wav = toneWav();
    ASSERT_TRUE (played.replaceWithData (wav.getData(), wav.getSize()));
    ASSERT_TRUE (chosen.replaceWithData (wav.getData(), wav.getSize()));

    const auto chosenPath = chosen.getFullPathName().toStdString();
    const auto copyIn = [] (const juce::MemoryBlock& state)
    {
        const auto chunk = tovrin::StateChunk::read (state.getData(), state.getSize());
        const auto* section = chunk ? chunk->getSection (SampleCopy::sectionId) : nullptr;
        return section != nullptr ? *section : std::vector<char>();
    };

    // The project of an instance that loaded the chosen file.
    juce::MemoryBlock chosenProject;
    {
        Host source (false);
        source.restore (stateNaming (chosen));
        ASSERT_TRUE (source.get().waitForLoad (30000));
        chosenProject = source.save();
    }

    ASSERT_FALSE (copyIn (chosenProject).empty());

    struct Case
    {
        const char* what;
        std::function<void (Host&)> start;   // starts the load that hangs
        juce::File reopensTo;
        double resolution;
        bool reverse;
    };

    const auto written = [] (const std::string& name, double value)
    {
        return [name, value] (Host& host)
        {
            auto& parameters = host.get().getParameterSet();
            parameters.set (name, value, nullptr);

            // As the host's next block would.
            parameters.flushRealtimeEvents();
        };
    };

    const Case cases[] = {
        { "a file chosen in the window", [&chosenPath] (Host& host)
          {
              host.get().getParameterSet().setData (ParameterNames::samplePath, chosenPath.data(), chosenPath.size(), nullptr);
              host.get().analyzeSample();
          }, played, 40.0, false },
        { "a resolution written by the host", written (ParameterNames::resolution, 120.0), played, 40.0, false },
        { "reverse switched on by the host", written (ParameterNames::reverse, 1.0), played, 40.0, false },
        { "a restore of another project", [&chosenProject] (Host& host) { host.restore (chosenProject); }, chosen, 40.0, false },
    };

    for (const auto& change : cases)
    {
        for (const bool playing : { false, true })
        {
            SCOPED_TRACE (std::string (change.what) + (playing ? ", while playing" : ", before playing"));
            Host host (playing);
            host.restore (stateNaming (played));
            ASSERT_TRUE (host.get().waitForLoad (30000));
            const auto playedCopy = copyIn (host.save());
            ASSERT_FALSE (playedCopy.empty());

            // A restore before the host plays waits for its load: the host
            // saves from another thread meanwhile.
            juce::MemoryBlock saved;
            {
                auto read = std::make_unique<StalledRead>();
                std::thread starting ([&] { change.start (host); });
                ASSERT_TRUE (read->waitUntilHeld());
                saved = host.save();
                read.reset();
                starting.join();
            }

            const auto chunk = tovrin::StateChunk::read (saved.getData(), saved.getSize());
            ASSERT_TRUE (chunk.has_value());
            EXPECT_EQ (*chunk->getAttribute ("LastSamplePath"), change.reopensTo.getFullPathName().toStdString());
            EXPECT_EQ (tovrin::StateChunk::findNumber (*chunk->getAttribute ("FrequencyResolution")), change.resolution);
            EXPECT_EQ (tovrin::StateChunk::findNumber (*chunk->getAttribute ("Reverse")), change.reverse ? 1.0 : 0.0);
            EXPECT_EQ (copyIn (saved), change.reopensTo == played ? playedCopy : copyIn (chosenProject));

            Host reopened (false);
            reopened.restore (saved);
            ASSERT_TRUE (reopened.get().waitForLoad (30000));
            const auto sound = reopened.get().getInstalledSound();
            EXPECT_TRUE (sound->hasPartials());
            EXPECT_TRUE (sound->isMadeFrom (change.reopensTo.getFullPathName(), change.resolution, change.reverse));
        }
    }
}
