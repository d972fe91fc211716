// Loading a sample: the analysis job, analyzeSample and the hand-over of the
// new sound to the voices, with the audio thread rendering throughout.

#include "../TempFolder.h"
#include "AllocationCounter.h"
#include "InstrumentTestSupport.h"

#include "instrument/voices/AdditiveVoice.h"
#include "instrument/loading/SampleAnalyzer.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/juce/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

using namespace InstrumentTest;

namespace
{
    // At this rate a 5 ms fade lasts 220.5 samples, so it ends inside one block of 256; the
    // silence checks below start at sample 221 for that reason.
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;

    using Signal = std::function<float (int channel, int frame)>;

    /** A WAV file in a folder of its own, deleted with it. */
    struct TestWav
    {
        // Fills the buffer from signal and writes it as 24-bit PCM. The writer is local, so it is
        // destroyed, and the file completed, before the constructor returns; a test can load the
        // file straight away. If no writer can be made, the test is marked as failed and goes on
        // without audio in the file.
        TestWav (const juce::String& name, double sampleRate, int channels, int frames, const Signal& signal)
        {
            folder = makeUniqueTempFolder ("murvane-loading-test");
            folder.createDirectory();
            file = folder.getChildFile (name);

            juce::AudioBuffer<float> buffer (channels, frames);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (c, i, signal (c, i));

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }

        ~TestWav() { folder.deleteRecursively(); }

        juce::File folder, file;
    };

    // The phase comes from the frame number instead of being added up, so a test can work out the
    // expected value of any frame by itself, as the stereo test does.
    float tone (double hz, double sampleRate, int frame, double amplitude = 0.5)
    {
        return (float) (amplitude * std::sin (2.0 * M_PI * hz * frame / sampleRate));
    }

    /** Records what the job tells; answers the long-sample question. */
    struct RecordingFeedback : LoadingFeedback
    {
        void statusChanged (const juce::String& status) override { statuses.add (status); }

        // Counts the question and gives the preset answer at once. The default is false, so a job
        // that asks is declined unless the test sets loadLongSamples first.
        bool confirmLongSample (const juce::String&, double) override
        {
            ++questions;
            return loadLongSamples;
        }

        // Keeps the reason alone; the first argument is dropped, so tests that use this can't
        // check which file failed.
        void loadFailed (const juce::String&, const juce::String& reason) override { failures.add (reason); }

        juce::StringArray statuses, failures;
        int questions = 0;
        bool loadLongSamples = false;
    };

    /** Runs the job once, directly, with recorded feedback. */
    struct Job
    {
        SampleAnalyzer::Outcome run (const juce::File& file, bool reverse = false)
        {
            SampleAnalyzer::Request request;
            request.filePath = file.getFullPathName();
            request.reverse = reverse;
            request.keepsSamples = true;
            result = analyzer.run (request, &feedback);
            return result.outcome;
        }

        SampleAnalyzer analyzer;
        SampleAnalyzer::Result result;
        RecordingFeedback feedback;
    };

    /** Collects the lines written to JUCE's log while it lives. */
    struct CapturedLog : juce::Logger
    {
        // JUCE keeps a plain pointer to the logger and doesn't own it, so the destructor has to
        // take it out again before this object goes. It leaves no logger installed and doesn't
        // bring back an earlier one.
        CapturedLog() { juce::Logger::setCurrentLogger (this); }
        ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            // A load may run on a background thread and log from there while the test's thread
            // asks for the size.
            const juce::ScopedLock sl (lock);
            lines.add (message);
        }

        int size() const
        {
            const juce::ScopedLock sl (lock);
            return lines.size();
        }

        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    // Builds the state with a throwaway processor, so the one under test sees nothing but the
    // finished block. The file need not exist, which the failure tests use. The resolution follows
    // the pitch at 0.8 of it: 440 Hz gives 352 Hz.
    juce::MemoryBlock stateFor (const juce::File& file, double pitch, bool reverse = false)
    {
        MurvaneAudioProcessor source;
        auto& set = source.getParameterSet();
        const std::string path = file.getFullPathName().toStdString();
        set.setData ("Last Sample Path", path.data(), path.size(), nullptr);
        set.set ("Sample Pitch", pitch, nullptr);
        set.set ("Frequency Resolution", 0.8 * pitch, nullptr);
        set.set ("Reverse", reverse ? 1.0 : 0.0, nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    /** Restores as a host does and waits for the load (which runs in the
        background once the host plays). */
    void restore (MurvaneAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
    }

    /** Restores as a host does, without waiting for the load. */
    void restoreInTheBackground (MurvaneAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    juce::MidiMessage noteOn (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 127); }

    // Picks the partial with the most breakpoints and compares no amplitudes. On a tie the earlier
    // one wins. The list must not be empty, since front() is taken first, and the reference is
    // valid only as long as the list is left alone.
    const Additive::Partial& loudest (const Additive::PartialList& partials)
    {
        const Additive::Partial* best = &partials.front();
        for (const auto& p : partials)
            if (p.numBreakpoints() > best->numBreakpoints())
                best = &p;
        return *best;
    }
}

TEST (SampleAnalyzer, StereoIsTheMeanOfItsChannels)
{
    TestWav wav ("stereo.wav", rate, 2, 4410, [] (int c, int i) { return tone (440.0, rate, i) * (c == 0 ? 1.0f : -0.5f); });
    Job job;
    job.run (wav.file);

    const auto& samples = job.result.samples;
    ASSERT_EQ (samples.size(), 4410u);
    for (int i = 0; i < 4410; i += 37)
        ASSERT_NEAR (samples[(size_t) i], 0.25 * tone (440.0, rate, i), 2e-6) << i;
}

TEST (SampleAnalyzer, AsksBeforeReadingMoreThanTwentySeconds)
{
    constexpr double low = 8000.0;
    const std::pair<int, int> cases[] = { { 160000, 0 }, { 160800, 1 } };   // 20.0 s and 20.1 s

    for (const auto& [frames, questions] : cases)
    {
        TestWav wav ("long.wav", low, 1, frames, [] (int, int i) { return tone (200.0, low, i, 0.01); });
        Job job;

        const auto outcome = job.run (wav.file);

        EXPECT_EQ (job.feedback.questions, questions) << frames;
        // Declining is no failure: nothing is said, nothing made.
        EXPECT_EQ (job.feedback.failures.size(), 0) << frames;
        EXPECT_EQ (outcome == SampleAnalyzer::Outcome::cancelled, questions == 1) << frames;
        EXPECT_EQ (job.result.partials.empty(), questions == 1) << frames;
    }
}

TEST (SampleAnalyzer, SortsThePartialsAndReportsItsStepsInOrder)
{
    TestWav wav ("chord.wav", rate, 1, 22050, [] (int, int i)
    {
        // A second tone enters half-way.
        return tone (330.0, rate, i, 0.3) + (i > 11025 ? tone (523.0, rate, i, 0.3) : 0.0f);
    });
    Job job;
    job.run (wav.file);

    EXPECT_EQ (job.feedback.statuses, juce::StringArray ({ "", "Reading file...", "Anayzing sample...", "Processing partials..." }));
    ASSERT_GT (job.result.partials.size(), 2u);
    EXPECT_TRUE (std::is_sorted (job.result.partials.begin(), job.result.partials.end(),
                                 [] (const auto& a, const auto& b) { return a.startTime() < b.startTime(); }));
}

TEST (SampleAnalyzer, ReverseMakesADecayingSoundGrow)
{
    TestWav wav ("pluck.wav", rate, 1, 44100, [] (int, int i) { return tone (440.0, rate, i) * (float) std::exp (-4.0 * i / rate); });

    for (bool reverse : { false, true })
    {
        Job job;
        job.run (wav.file, reverse);
        ASSERT_FALSE (job.result.partials.empty());

        const auto& partial = loudest (job.result.partials);
        const double early = partial.parametersAt (partial.startTime() + 0.1, 0.0).amplitude;
        const double late = partial.parametersAt (partial.endTime() - 0.1, 0.0).amplitude;
        EXPECT_EQ (late > early, reverse) << "early " << early << ", late " << late;
    }
}

TEST (SampleAnalyzer, AJobGivenUpWhileAnalysingStopsAtTheAnalysisNextFrame)
{
    TestWav wav ("tone.wav", rate, 1, 5 * 44100, [] (int, int i) { return tone (440.0, rate, i); });

    // Given up once the analysis has begun: the analysis asks once (and
    // stops), the job once more after it.
    struct GivingUp : RecordingFeedback
    {
        void statusChanged (const juce::String& status) override { analysing = status == "Anayzing sample..."; }
        bool analysing = false;
        int askedWhileAnalysing = 0;
    } feedback;

    SampleAnalyzer analyzer;
    SampleAnalyzer::Request request;
    request.filePath = wav.file.getFullPathName();
    const auto result = analyzer.run (request, &feedback, [&feedback] {
        feedback.askedWhileAnalysing += feedback.analysing ? 1 : 0;
        return feedback.analysing;
    });

    EXPECT_EQ (result.outcome, SampleAnalyzer::Outcome::cancelled);
    EXPECT_TRUE (result.partials.empty());
    EXPECT_EQ (feedback.askedWhileAnalysing, 2);
}

namespace
{
    class Loading : public testing::Test
    {
    protected:
        // Windows are off so that no load waits for somebody to answer. No block is rendered yet,
        // so the host does not count as playing and a restore loads before it returns; tests that
        // need a background load render a block first.
        void SetUp() override
        {
            processor.setShowsLoadingWindows (false);
            processor.prepareToPlay (rate, blockSize);
        }

        Rendered play (int note, int numSamples = 8192)
        {
            // Channel 0 means all channels, and false cuts the notes without a tail. A note from
            // an earlier call would otherwise mix into the output and disturb the frequency
            // measurement.
            processor.getSynthesiser().allNotesOff (0, false);
            return render (processor, { { 0, noteOn (note) } }, numSamples, blockSize);
        }

        // Members are destroyed in reverse order: the log is uninstalled first, then the processor
        // goes, and the file's folder is deleted last, when nothing can be loading from it.
        TestWav wav { "a440.wav", rate, 1, 44100, [] (int, int i) { return tone (440.0, rate, i); } };
        MurvaneAudioProcessor processor;
        CapturedLog log;
    };
}

TEST_F (Loading, ARestoredStateLoadsTheSampleAndPlaysItAtEveryNotesPitch)
{
    restore (processor, stateFor (wav.file, 440.0));
    ASSERT_TRUE (processor.isSampleLoaded());
    EXPECT_EQ (log.size(), 0);

    EXPECT_NEAR (measureFrequency (play (69).left, 2000, 8192, rate), 440.0, 0.5);
    EXPECT_NEAR (measureFrequency (play (81).left, 2000, 8192, rate), 880.0, 1.0);
}

TEST_F (Loading, APitchChangePlaysAtOnceAndResolutionOrReverseOnceTheyHaveSettled)
{
    restore (processor, stateFor (wav.file, 440.0));
    const auto restored = processor.getInstalledSound()->version;
    auto& set = processor.getParameterSet();

    set.set ("Sample Pitch", 220.0, nullptr);
    EXPECT_NEAR (measureFrequency (play (69).left, 2000, 8192, rate), 880.0, 1.0);
    EXPECT_EQ (processor.getInstalledSound()->version, restored);
    EXPECT_TRUE (processor.soundMatchesSettings());

    // Renders a block at a time, as a host does, until the installed sound
    // meets the test (10 s at most).
    const auto renderUntil = [&] (const std::function<bool (const InstalledSound&)>& isDone)
    {
        for (int i = 0; i < 1000 && ! isDone (*processor.getInstalledSound()); ++i)
        {
            render (processor, {}, blockSize, blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return isDone (*processor.getInstalledSound());
    };

    // A host's ramp of writes, each applied at a block, makes one analysis:
    // of its last value, once it has settled.
    for (const double resolution : { 100.0, 150.0, 200.0 })
    {
        set.set ("Frequency Resolution", resolution, nullptr);
        render (processor, {}, blockSize, blockSize);
    }

    ASSERT_TRUE (renderUntil ([] (const InstalledSound& sound) { return sound.resolution == 200.0; }));

    // The sound is published before the voices' copy of it is made; once
    // the install has ended, the next block hands that copy to the voices.
    ASSERT_TRUE (processor.waitForLoad (10000));
    render (processor, {}, blockSize, blockSize);
    EXPECT_EQ (processor.getInstalledSound()->version, restored + 1);
    EXPECT_TRUE (processor.soundMatchesSettings());
    EXPECT_NEAR (measureFrequency (play (69).left, 2000, 8192, rate), 880.0, 1.0) << "the pitch stays";

    set.set ("Reverse", 1.0, nullptr);
    ASSERT_TRUE (renderUntil ([] (const InstalledSound& sound) { return sound.reverse; }));
    EXPECT_TRUE (processor.soundMatchesSettings());

    // Settings set back to those of the newest load start nothing new.
    set.set ("Reverse", 0.0, nullptr);
    set.set ("Reverse", 1.0, nullptr);
    render (processor, {}, blockSize, blockSize);
    const auto reversed = processor.getInstalledSound()->version;
    std::this_thread::sleep_for (std::chrono::milliseconds (SampleLoader::settleMs * 2));
    render (processor, {}, blockSize, blockSize);
    ASSERT_TRUE (processor.waitForLoad (10000));
    EXPECT_EQ (processor.getInstalledSound()->version, reversed);
}

TEST_F (Loading, EveryRestoreAnalysesEvenAnIgnoredOne)
{
    // A missing file logs one line per analysis.
    const auto missing = stateFor (wav.folder.getChildFile ("gone.wav"), 440.0);
    restore (processor, missing);
    restore (processor, missing);
    EXPECT_EQ (log.size(), 2);

    const char garbage[] = "not a state";
    // The bytes can't be read as a state, so the path from before stays and gone.wav is analysed a
    // third time. No wait is needed, because no block has been rendered and the load runs inside
    // this call.
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (log.size(), 3);
    // StringArray returns an empty string for an index out of range, so a missing line fails this
    // check without a crash.
    EXPECT_TRUE (log.lines[2].startsWith ("Murvane can not load file, sorry... ")) << log.lines[2];
    EXPECT_TRUE (log.lines[2].contains ("gone.wav"));
}

TEST_F (Loading, AFailedLoadSilencesTheInstrumentAndKeepsThePath)
{
    restore (processor, stateFor (wav.file, 440.0));
    // Leaves note 69 held when the failing load comes, so the test covers a sounding voice as well
    // as a new note.
    render (processor, { { 0, noteOn (69) } }, blockSize, blockSize);

    const auto gone = wav.folder.getChildFile ("gone.wav");
    restore (processor, stateFor (gone, 440.0));
    EXPECT_FALSE (processor.isSampleLoaded());
    EXPECT_EQ (processor.getLoadStatus().failure, "the file does not exist") << "for the window to show";
    EXPECT_EQ (processor.getParameterSet().get ("Last Sample Path")->getDisplayText(), gone.getFullPathName().toStdString());

    // The held note fades out at the next block (5 ms); new notes are silent.
    const auto out = render (processor, { { 100, noteOn (72) } }, 4096, blockSize);
    // The new note starts at sample 100, during the old one's fade. From sample 221 on, the fade
    // is over and neither may be heard, so the peak must be exactly zero.
    EXPECT_EQ (peak (out.left, 221, 4096), 0.0f);
}

TEST_F (Loading, ARestoreOnAnotherThreadNeedsNothingFromTheMessageThread)
{
    // This thread is the message thread, and it waits: a load that needed it
    // (a window, a box, the message-manager lock) would never end.
    const auto state = stateFor (wav.file, 440.0);
    // The async policy forces a thread of its own. A deferred call would never start under
    // wait_for, which would then report deferred instead of ready.
    auto done = std::async (std::launch::async, [&] { restore (processor, state); });
    ASSERT_EQ (done.wait_for (std::chrono::seconds (60)), std::future_status::ready);
    EXPECT_TRUE (processor.isSampleLoaded());
}

TEST_F (Loading, OnTheMessageThreadWithADisplayALoadNeverHoldsUpTheMessageLoop)
{
    if (! SampleLoader::canAskUser())
        GTEST_SKIP() << "no display";

    processor.setShowsLoadingWindows (true);
    render (processor, {}, blockSize, blockSize);   // the host plays
    restoreInTheBackground (processor, stateFor (wav.file, 440.0));
    // The message loop is serviced while the load runs, so windows and callbacks that need this
    // thread can go ahead.
    MessagePump::runUntil ([this] { return ! processor.getLoadStatus().busy; }, 60000);
    EXPECT_TRUE (processor.isSampleLoaded());
    EXPECT_NEAR (measureFrequency (play (69).left, 2000, 8192, rate), 440.0, 0.5);
}

TEST_F (Loading, WhileTheHostPlaysANewerLoadSupersedesAnOlderOneAndOnlyTheNewestIsInstalled)
{
    // Eight seconds of sound keep the first load busy long enough for the second to overtake it,
    // yet stay under the 20 s that would bring up the question.
    TestWav slow ("slow.wav", rate, 1, 8 * 44100, [] (int, int i) { return tone (330.0, rate, i); });
    render (processor, {}, blockSize, blockSize);   // the host plays

    std::atomic<int> installs { 0 };
    processor.getSynthesiser().setInstallHookForTesting ([&] { ++installs; });

    // The audio thread renders throughout, as a host does.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer none;
        while (! stop)
            processor.processBlock (buffer, none);
    });

    // Both restores return at once: the first is still loading when the
    // second arrives, and is dropped.
    restoreInTheBackground (processor, stateFor (slow.file, 330.0));
    EXPECT_TRUE (processor.getLoadStatus().busy);
    restoreInTheBackground (processor, stateFor (wav.file, 440.0));
    EXPECT_TRUE (processor.getLoadStatus().busy);

    processor.waitForLoad();
    // The audio thread must be stopped and joined before this one renders through play(), or two
    // threads would be inside processBlock at once.
    stop = true;
    audio.join();
    // The hook refers to a local counter, while the processor belongs to the fixture and outlives
    // it, so the hook has to be removed before the test ends.
    processor.getSynthesiser().setInstallHookForTesting (nullptr);

    EXPECT_EQ (installs.load(), 1);
    EXPECT_TRUE (processor.isSampleLoaded());
    // Each state gives its file's true pitch, so either sound would play note 69 at 440 Hz. This
    // shows that the installed sound is playable; the count of one above shows that a load was
    // dropped.
    EXPECT_NEAR (measureFrequency (play (69).left, 2000, 8192, rate), 440.0, 0.5);
}

TEST_F (Loading, AHostRenderingOfflineHearsTheRestoredSoundFromTheFirstBlock)
{
    processor.setNonRealtime (true);
    render (processor, {}, blockSize, blockSize);   // the host renders

    // Nothing here waits for the load. The pitch can come out right only if the sound is in place
    // by the time the note at sample 0 is rendered.
    restoreInTheBackground (processor, stateFor (wav.file, 440.0));
    const auto out = render (processor, { { 0, noteOn (69) } }, 8192, blockSize);
    EXPECT_NEAR (measureFrequency (out.left, 2000, 8192, rate), 440.0, 0.5);
}

TEST_F (Loading, TheDecodedAudioAndThePreviousSoundAreFreedOnceDone)
{
    restore (processor, stateFor (wav.file, 440.0));
    EXPECT_EQ (processor.getInstalledSound()->framesRead, 44100);

    const auto& voice = dynamic_cast<AdditiveVoice&> (*processor.getSynthesiser().getVoice (0));
    render (processor, {}, blockSize, blockSize);   // the voices take the sound up
    std::weak_ptr<const std::vector<Additive::PartialStruct>> previous = voice.getPartialStructs();
    ASSERT_FALSE (previous.expired());

    // The audio thread gives the previous sound back at its next block; the
    // loader's thread frees it soon after, with no further load.
    restore (processor, stateFor (wav.file, 440.0));
    render (processor, {}, blockSize, blockSize);
    MessagePump::runUntil ([&] { return previous.expired(); }, 5000);
    EXPECT_TRUE (previous.expired());
}

TEST_F (Loading, AnInstallHeldUpHalfWayNeverStallsTheAudioThread)
{
    restore (processor, stateFor (wav.file, 440.0));
    render (processor, { { 0, noteOn (69) } }, blockSize, blockSize);

    std::promise<void> reached, release;
    auto released = release.get_future().share();
    // The hook can run only once, because setting the promise a second time throws. It also refers
    // to locals, so it is removed below once the install is finished.
    processor.getSynthesiser().setInstallHookForTesting ([&]
    {
        reached.set_value();
        released.wait();
    });

    auto reached_ = reached.get_future();
    // The install runs on another thread so that this one stays free to render, and later to
    // release it.
    auto install = std::async (std::launch::async, [&] { processor.analyzeSample(); });
    reached_.wait();

    // The install is stuck half-way; the old sound keeps playing.
    const auto during = render (processor, {}, 20 * blockSize, blockSize);
    // These 20 blocks are about 116 ms of sound, far longer than the 5 ms fade, so a note that had
    // been cut off at the install would be noticed as a missing voice below.
    EXPECT_GT (peak (during.left, 0, 20 * blockSize), 0.3f);
    // The flags add up as 0 or 1 each: exactly one of the first two voices must be sounding, so
    // the held note has neither ended nor been doubled.
    EXPECT_EQ (processor.getSynthesiser().getVoice (0)->isVoiceActive()
                   + processor.getSynthesiser().getVoice (1)->isVoiceActive(), 1);

    // This has to come before the waits, since the install can't finish until the hook is let go.
    release.set_value();
    install.wait();
    processor.waitForLoad();
    processor.getSynthesiser().setInstallHookForTesting (nullptr);

    // The next block installs the new sound and fades the note out (5 ms).
    const auto after = render (processor, {}, blockSize, blockSize);
    // The fade takes up to sample 221, so the last 35 samples of this single block must already be
    // silent.
    EXPECT_EQ (peak (after.left, 221, blockSize), 0.0f);
}

TEST_F (Loading, InstallsWhileRenderingNeitherAllocateNorFreeOnTheAudioThread)
{
    restore (processor, stateFor (wav.file, 440.0));
    auto& pool = processor.getSynthesiser();
    SampleAnalyzer::Request request;
    request.filePath = wav.file.getFullPathName();
    const Additive::PartialList partials = SampleAnalyzer().run (request).partials;
    ASSERT_FALSE (partials.empty());

    std::atomic<bool> audioDone { false };
    std::atomic<int> installs { 0 };
    std::size_t allocations = 0, frees = 0;

    // The audio thread renders blocks, with notes, while this thread
    // installs sound after sound: at least 400 blocks, and on until a few
    // installs have gone by however long each takes (bounded, in case
    // installing stops).
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer on, none;
        on.addEvent (noteOn (69), 3);
        ScopedAllocationCounter counter;

        for (int block = 0; block < 400 || (installs < 3 && block < 400000); ++block)
        {
            processor.processBlock (buffer, block % 8 == 0 ? on : none);
            std::this_thread::yield();
        }

        allocations = counter.getCount();
        frees = counter.getFrees();
        audioDone = true;
    });

    do
    {
        auto copy = partials;
        processor.installPartials (copy, 440.0);
        pool.freeRetiredSounds();
        ++installs;
    }
    while (! audioDone);

    audio.join();

    EXPECT_GT (installs.load(), 1);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

#if JUCE_LINUX

namespace
{
    /** Answers every alert box that opens with the given button (1: the
        first, 0: the last), and notes the boxes' titles. */
    struct BoxAnswerer : juce::Timer
    {
        // JUCE timers call back on the message thread, so boxes are answered only while its loop
        // is serviced, at intervals of 20 ms.
        explicit BoxAnswerer (int buttonToPress) : button (buttonToPress) { startTimer (20); }
        ~BoxAnswerer() override { stopTimer(); }

        void timerCallback() override
        {
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            {
                // Title and text are copied before the modal state ends, since the box may be
                // deleted after that.
                seen.add (box->getName());
                texts.add (messageOf (*box));
                box->exitModalState (button);
            }
        }

        /** The box's text, as its label for screen readers holds it. */
        static juce::String messageOf (const juce::AlertWindow& box)
        {
            for (auto* child : box.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText();

            return {};
        }

        /** Services the message loop until count boxes were answered. */
        void pumpUntilAnswered (int count)
        {
            // Gives up after 5 s, so a box that never opens shows up in the check of seen that
            // follows.
            MessagePump::runUntil ([this, count] { return seen.size() >= count; }, 5000);
        }

        /** Services the message loop for a while: boxes that earlier loads
            in this process left queued open now and are answered. */
        void pumpFor (int milliseconds)
        {
            MessagePump::runFor (milliseconds);
        }

        int button;
        juce::StringArray seen, texts;
    };
}

TEST_F (Loading, WithADisplayTheLongSampleQuestionIsABoxThatTheJobWaitsFor)
{
    if (! SampleLoader::canAskUser())
        GTEST_SKIP() << "no display";

    constexpr double low = 8000.0;
    TestWav longWav ("long.wav", low, 1, 160800, [] (int, int i) { return tone (200.0, low, i, 0.3); });
    processor.setShowsLoadingWindows (true);
    // The temporary answerer and its timer are gone at the end of this statement, so they can't
    // answer the boxes meant for the ones below.
    BoxAnswerer (0).pumpFor (200);
    render (processor, {}, blockSize, blockSize);   // the host plays: loads run in the background

    {
        // Each answerer lives in a block of its own, so no two timers compete for the same box.
        BoxAnswerer ok (1);
        restoreInTheBackground (processor, stateFor (longWav.file, 200.0));
        ok.pumpUntilAnswered (1);
        MessagePump::runUntil ([this] { return ! processor.getLoadStatus().busy; }, 60000);
        EXPECT_TRUE (processor.isSampleLoaded());
        EXPECT_EQ (ok.seen, juce::StringArray ("Do you...?"));
    }

    {
        // Declining changes nothing and is no failure: no box follows.
        BoxAnswerer cancel (0);
        // Analyses the same file again; the earlier yes is not remembered and the question
        // returns.
        processor.analyzeSample();
        cancel.pumpUntilAnswered (1);
        MessagePump::runUntil ([this] { return ! processor.getLoadStatus().busy; }, 60000);
        // Keeps the loop going for a while after the job has ended, so that a failure box would
        // have time to open and be listed in seen.
        cancel.pumpFor (300);
        // The sound from the accepted load must still be there, unlike after a failed load, which
        // leaves no sample loaded.
        EXPECT_TRUE (processor.isSampleLoaded());
        EXPECT_EQ (cancel.seen, juce::StringArray ("Do you...?"));
        EXPECT_EQ (processor.getLoadStatus().failure, "");
    }

    {
        // A failure names the file and the reason in its box.
        BoxAnswerer failed (1);
        restoreInTheBackground (processor, stateFor (longWav.folder.getChildFile ("gone.wav"), 200.0));
        failed.pumpUntilAnswered (1);
        EXPECT_EQ (failed.seen, juce::StringArray ("Ooops..."));
        EXPECT_TRUE (failed.texts[0].contains ("gone.wav: the file does not exist")) << failed.texts[0];
    }
}
#endif

TEST_F (Loading, PreparingNeverWaitsBehindAnInstallOrThePictureBeingDrawn)
{
    restore (processor, stateFor (wav.file, 440.0));

    struct Hold
    {
        const char* name;
        std::function<void (std::function<void()>)> setHook;
        std::function<void()> start;
        std::function<bool()> done;
    };

    const Hold holds[] = {
        { "an install",
          [this] (std::function<void()> hook) { processor.getSynthesiser().setInstallHookForTesting (std::move (hook)); },
          [this] { processor.analyzeSample(); },
          [this] { return processor.waitForLoad(); } },
        { "the picture",
          [this] (std::function<void()> hook) { processor.setPictureHookForTesting (std::move (hook)); },
          [this] { processor.requestPartialsOverview(); },
          [this] { return processor.getInstalledSound()->overview != nullptr; } },
    };

    double nextRate = 48000.0;

    for (const auto& hold : holds)
    {
        std::promise<void> reached, release;
        auto released = release.get_future().share();
        std::atomic<bool> once { false };
        hold.setHook ([&]
        {
            if (once.exchange (true))
                return;

            reached.set_value();
            released.wait();
        });

        hold.start();
        reached.get_future().wait();

        // Held half-way: the host's preparation call still returns.
        auto prepared = std::async (std::launch::async, [this, rate = nextRate] { processor.prepareToPlay (rate, blockSize); });
        EXPECT_EQ (prepared.wait_for (std::chrono::seconds (20)), std::future_status::ready) << hold.name;

        release.set_value();
        prepared.wait();
        EXPECT_TRUE (MessagePump::runUntil (hold.done, 20000)) << hold.name;
        processor.waitForLoad();
        hold.setHook (nullptr);
        nextRate = 96000.0;
    }

    // The sound is rebuilt for the last rate once nothing holds it.
    const auto out = render (processor, { { 0, noteOn (69) } }, 8192, blockSize);
    EXPECT_NEAR (measureFrequency (out.left, 2000, 8192, 96000.0), 440.0, 0.5);
}

TEST (LoadingBeforeTheHostPlays, AProjectSoundsFromTheFirstBlockWhicheverTheHostPreparesOrRestoresFirst)
{
    TestWav wav ("a440.wav", rate, 1, 44100, [] (int, int i) { return tone (440.0, rate, i); });
    const auto state = stateFor (wav.file, 440.0);

    struct Order
    {
        const char* name;
        bool preparesFirst;
    };

    for (const auto& order : { Order { "prepares at another rate, restores, prepares", true },
                                Order { "restores, then prepares", false } })
    {
        MurvaneAudioProcessor processor;
        processor.setShowsLoadingWindows (false);

        if (order.preparesFirst)
        {
            processor.prepareToPlay (rate, blockSize);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.prepareToPlay (48000.0, blockSize);
        }
        else
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.prepareToPlay (48000.0, blockSize);
        }

        const auto out = render (processor, { { 0, noteOn (69) } }, 8192, blockSize);
        EXPECT_GT (peak (out.left, 0, blockSize), 0.01f) << order.name;
        EXPECT_NEAR (measureFrequency (out.left, 2000, 8192, 48000.0), 440.0, 0.5) << order.name;
    }
}
