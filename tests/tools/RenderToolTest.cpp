/*
 * Runs the command-line renderer as a separate process and judges it from outside: by its exit
 * code, its two output streams and the WAV file it leaves. Each test writes the MIDI and audio
 * files it needs into the fixture's own folder, calls run() with the arguments, then reads the
 * result back. Refused commands are checked for their message and for leaving nothing behind.
 * Successful renders are checked for length, format and levels. Many expected lengths rest on the
 * half second rendered after the last MIDI event and on the demo sample lasting 2.5 seconds.
 */
#include "../TempFolder.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// exitCode stays -1 when the tool could not be started or ended by a signal, so that differs from
// every code it can return itself.
struct Result
{
    int exitCode = -1;
    std::string out, err;
};

/** murvane-render's files live in a fresh folder per test. */
class RenderTool : public testing::Test
{
protected:
    // googletest calls this before each test, and TearDown after it, so no test finds files left
    // by another.
    void SetUp() override
    {
        folder = makeUniqueTempFolder ("murvane-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    /** Runs the tool with its standard output and error going to files. */
    Result run (const std::vector<std::string>& arguments) const
    {
        // Files rather than pipes: the tool can write as much as it likes to both streams while
        // this process simply waits, without either side blocking.
        const auto outPath = path ("stdout.txt"), errPath = path ("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        // words owns the strings and argv points into them. The pointers are taken only once words
        // is complete, because growing it afterwards could move the strings.
        std::vector<std::string> words{ MURVANE_RENDER };
        words.insert (words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        // The spawned program finds the end of its arguments by this null pointer.
        argv.push_back (nullptr);

        Result result;
        pid_t child = 0;
        int status = 0;

        // posix_spawn returns 0 on success, and waitpid must not be called on a child that never
        // started, hence the order. WEXITSTATUS means something only after WIFEXITED has said the
        // child exited by itself.
        if (posix_spawn (&child, MURVANE_RENDER, &actions, nullptr, argv.data(), environ) == 0 &&
            waitpid (child, &status, 0) == child && WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);

        posix_spawn_file_actions_destroy (&actions);

        const juce::File outFile (outPath), errFile (errPath);
        result.out = outFile.loadFileAsString().toStdString();
        result.err = errFile.loadFileAsString().toStdString();
        // Both files are removed so that the folder afterwards holds just what the test and the
        // tool put there. The test of bad commands counts on this.
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    juce::File folder;
};

/** Writes a MIDI file of notes on channel 1, each a note-on and a note-off
    at the given seconds (120 bpm, 960 ticks a beat). */
bool writeNotes (const juce::File& file, const std::vector<int>& notes, double onSeconds, double offSeconds)
{
    // 120 bpm is two beats a second, so a second is 2 x 960 = 1920 ticks and 0.5 s is tick 960. No
    // tempo event is written, because 120 bpm is what a MIDI file means without one.
    juce::MidiMessageSequence sequence;

    for (const int note : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), onSeconds * 1920.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), offSeconds * 1920.0);
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (sequence);
    // FileOutputStream appends to a file that exists, so a test that reuses a name has to delete
    // the old file first.
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midi.writeTo (stream, 0);
}

/** --sample given count times, the demo sample each time. */
std::vector<std::string> samples (int count)
{
    std::vector<std::string> arguments;

    for (int i = 0; i < count; ++i)
        arguments.insert (arguments.end(), { "--sample", MURVANE_DEMO_SAMPLE });

    return arguments;
}

// A command the tool must refuse, the exit code it must give and a piece of text its error line
// must contain.
struct BadCommand
{
    std::vector<std::string> arguments; // "{dir}" stands for the test's folder
    int exitCode;
    const char* mentions;
};
} // namespace

TEST_F (RenderTool, RefusesABadCommandWithOneLineAndNoOutputFile)
{
    // Begins with the four letters that open a real MIDI file, so looking at those alone is not
    // enough to refuse it.
    ASSERT_TRUE (folder.getChildFile ("not-midi.mid").replaceWithText ("MThd, but not really"));
    // The last event at 7199.5 s and the half second after it make the 7200.0 s named in the
    // message below.
    ASSERT_TRUE (writeNotes (folder.getChildFile ("two-hours.mid"), { 60 }, 0.0, 7199.5));

    // Exit code 2 is for a command that is wrong as typed, 1 for a sound command whose files
    // cannot be used. Many values sit just past a limit, such as 49.9, 10001 or 101. Where the
    // expected text ends in a line break, the message must stop there: for missing.wav@C4 it names
    // the file without the note.
    const BadCommand commands[] = {
        { { "--frobnicate" }, 2, "'--frobnicate'" },
        { { "render.wav" }, 2, "'render.wav'" },
        { { "--reverse=yes" }, 2, "--reverse" },
        { { "--rate" }, 2, "--rate needs a value" },
        { { "--pitch", "49.9" }, 2, "--pitch" },
        { { "--pitch=nan" }, 2, "--pitch" },
        { { "--resolution", "10001" }, 2, "--resolution" },
        { { "--block", "0" }, 2, "--block" },
        { { "--block=12x" }, 2, "--block" },
        { { "--max-seconds", "0" }, 2, "--max-seconds" },
        { { "--float=yes" }, 2, "--float" },
        { { "--attack", "6" }, 2, "--attack" },
        { { "--noise=-1" }, 2, "--noise" },
        { { "--speed", "5" }, 2, "--speed" },
        { { "--hold", "on" }, 2, "--hold" },
        { { "--release=0" }, 2, "--release" },
        { { "--bend-range", "2.5" }, 2, "--bend-range" },
        { { "--velocity", "101" }, 2, "--velocity" },
        { { "--level=loud" }, 2, "--level" },
        { { "--transpose", "1.5" }, 2, "--transpose" },
        { { "--fine=-101" }, 2, "--fine" },
        { { "--sustain", "101" }, 2, "--sustain" },
        { { "--decay=0" }, 2, "--decay" },
        { { "--release-curve", "1" }, 2, "--release-curve" },
        { { "--loop", "70:30" }, 2, "--loop must be START:END" },
        { { "--loop=30" }, 2, "--loop must be START:END" },
        { { "--loop", "20:101" }, 2, "--loop must be START:END" },
        { { "--loop-mode", "round" }, 2, "--loop-mode" },
        { { "--detect-pitch" }, 2, "--detect-pitch needs" },
        { { "--sample", "{dir}/missing.wav", "--pitch", "220" }, 1, "missing.wav" },
        { { "--sample", "{dir}/missing.wav@C4" }, 1, "missing.wav\n" },
        { { "--sample", MURVANE_DEMO_SAMPLE + std::string ("@C0") }, 2, "beyond the pitches" },
        { samples (33), 2, "at most 32 samples" },
        { { "--midi", "{dir}/missing.mid" }, 1, "missing.mid" },
        { { "--midi", "{dir}/not-midi.mid" }, 1, "not-midi.mid" },
        // Refused before the sample loads or anything is allocated for it.
        { { "--midi", "{dir}/two-hours.mid" }, 1, "the MIDI file lasts 7200.0 s, longer than --max-seconds 3600\n" },
        { { "--midi", "{dir}/two-hours.mid", "--max-seconds=7000" }, 1, "longer than --max-seconds 7000\n" },
    };

    for (const auto& command : commands)
    {
        // The output file is named first in every command, so a render that went ahead by mistake
        // would leave out.wav in the counted folder.
        std::vector<std::string> arguments{ "-o", path ("out.wav") };
        std::string shown;

        for (auto argument : command.arguments)
        {
            // Replaces the first "{dir}" in an argument, five characters long. The argument is a
            // copy, so the table itself stays as written.
            if (const auto at = argument.find ("{dir}"); at != std::string::npos)
                argument.replace (at, 5, folder.getFullPathName().toStdString());

            arguments.push_back (argument);
            shown += " " + argument;
        }

        SCOPED_TRACE ("murvane-render" + shown);
        const auto result = run (arguments);

        EXPECT_EQ (result.exitCode, command.exitCode);
        EXPECT_EQ (result.out, "");
        // rfind with position 0 can match only at the very start, so this tests how the text
        // begins.
        EXPECT_EQ (result.err.rfind ("murvane-render: ", 0), 0u) << result.err;
        // One line break here, and the last character being one below, together mean exactly one
        // complete line.
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE (! result.err.empty() && result.err.back() == '\n') << result.err;
        EXPECT_NE (result.err.find (command.mentions), std::string::npos) << result.err;

        // Nothing written, not even a temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
}

TEST_F (RenderTool, HelpGoesToStandardOutput)
{
    const auto result = run ({ "--help" });

    EXPECT_EQ (result.exitCode, 0);
    // Help that was asked for is a success: exit code 0, the text on standard output and nothing
    // on standard error.
    EXPECT_EQ (result.out.rfind ("Usage: murvane-render", 0), 0u) << result.out;
    EXPECT_NE (result.out.find (MURVANE_DEMO_SAMPLE), std::string::npos);
    EXPECT_EQ (result.err, "");
}

TEST_F (RenderTool, ShipsTheDemoSampleItsHelpDescribes)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream and deletes it; the true does the same if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (MURVANE_DEMO_SAMPLE)), true));

    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    // 120000 samples at 48 kHz are 2.5 s. The looping test below depends on that length when it
    // listens at 3 s.
    EXPECT_EQ (reader->lengthInSamples, 120000);
}

// Plays a two-track MIDI file whose tempo halves after the first beat:
// 0.5 s at 120 bpm, then 1 s at 60 bpm. The last event, a note-on with
// velocity 0 ending the second note, falls at 1.5 s; half a second of tail
// follows. Needs the instrument to load the shipped sample.
TEST_F (RenderTool, RendersAMidiFileThroughItsTempoMap)
{
    juce::MidiMessageSequence tempo, notes;
    // A tempo event gives microseconds per beat: 500000 is 120 bpm and 1000000 is 60 bpm. The
    // second stands at tick 960, one beat in.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960.0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 960.0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 0), 1920.0);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (tempo);
    midi.addTrack (notes);
    {
        // The block closes the stream, so the whole file is on disk before the tool reads it.
        juce::FileOutputStream stream (folder.getChildFile ("two-notes.mid"));
        // MIDI format 1 holds several tracks played together, as the separate tempo track needs.
        ASSERT_TRUE (stream.openedOk() && midi.writeTo (stream, 1));
    }

    // At 44100 Hz the tempo change falls on sample 22050, which is 73.5 blocks of 300. The second
    // note therefore starts in the middle of a block.
    const auto result =
        run ({ "--midi", path ("two-notes.mid"), "--rate", "44100", "--block", "300", "-o", path ("out.wav") });

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.out, "");
    // No --pitch: the shipped sample's detected pitch, and 0.8 times it.
    EXPECT_NE (result.err.find ("(pitch 220.06"), std::string::npos) << result.err;
    // 0.8 x 220.06 is 176.048. Both expected texts stop after two decimals, leaving the later
    // digits free.
    EXPECT_NE (result.err.find ("resolution 176.04"), std::string::npos) << result.err;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("out.wav")), true));

    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // 1.5 s up to the last event and 0.5 s after it are 2 s, or 88200 samples. Ignoring the second
    // tempo would give 1.0 + 0.5 s, only 66150.
    EXPECT_EQ (reader->lengthInSamples, 88200);
}

TEST_F (RenderTool, EachSampleGivenIsAZoneAtItsPitchOrTheNoteAfterIt)
{
    // A pure tone at A3 and a bright one (its third harmonic as strong) at
    // A5, detected and named: each of their keys plays its own.
    const auto write = [this] (const char* name, double hertz, double third)
    {
        juce::AudioBuffer<float> tone (1, 22050);

        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const double phase = 2.0 * M_PI * hertz * i / 44100.0;
            // With both parts at 0.4 the sum cannot pass 0.8, so the tone is never clipped when
            // written as 24-bit integers.
            tone.setSample (0, i, (float) (0.4 * std::sin (phase) + third * std::sin (3.0 * phase)));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (folder.getChildFile (name)), 44100.0, 1, 24, {}, 0));
        // The writer is destroyed as the lambda returns, which completes the WAV file before any
        // render opens it.
        return writer != nullptr && writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    };
    ASSERT_TRUE (write ("a3.wav", 220.0, 0.0));
    ASSERT_TRUE (write ("a5.wav", 880.0, 0.4));

    // The third harmonic's share of the fundamental in a render of one key.
    const auto brightness = [this] (int key)
    {
        // Each key gets a file name of its own, because writeNotes would append to an existing
        // file.
        const auto midi = folder.getChildFile ("key" + juce::String (key) + ".mid");
        EXPECT_TRUE (writeNotes (midi, { key }, 0.0, 0.4));
        // With Morph off a key sounds one zone alone, so the measured brightness tells which. The
        // first sample has no note after its path and has to be detected; the second is named by
        // @A5.
        const auto result = run ({ "--sample", path ("a3.wav"), "--sample", path ("a5.wav") + "@A5", "--morph", "off", "--midi",
                                   midi.getFullPathName().toStdString(), "--rate", "44100", "--float", "-o",
                                   path ("out.wav") });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.err.find ("(pitch 880 Hz"), std::string::npos) << result.err;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("out.wav")), true));
        // 8192 samples starting at sample 4410 cover about 0.1 to 0.29 s: past the start of the
        // note and well before its end at 0.4 s. Only the left channel is read, the one measured
        // below.
        juce::AudioBuffer<float> out (2, 8192);

        if (reader == nullptr || ! reader->read (&out, 0, 8192, 4410, true, false))
            return -1.0;

        // The harmonics are looked for at the pitch of the key played, not that of the sample: key
        // 57 gives 220 Hz, and key 81 gives 880 Hz.
        const double hertz = 440.0 * std::pow (2.0, (key - 69) / 12.0);
        const auto amplitudeAt = [&out] (double frequency)
        {
            double re = 0.0, im = 0.0;

            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // Correlates the sound with a cosine and a sine at one frequency, so the phase
                // does not matter. The Hann window fades both ends, which keeps the strong
                // fundamental from leaking into the measurement at three times its frequency.
                const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / out.getNumSamples());
                re += window * out.getSample (0, i) * std::cos (2.0 * M_PI * frequency * i / 44100.0);
                im += window * out.getSample (0, i) * std::sin (2.0 * M_PI * frequency * i / 44100.0);
            }

            return std::hypot (re, im);
        };
        // A ratio, so the level of the render and the sum of the window cancel out.
        return amplitudeAt (3.0 * hertz) / amplitudeAt (hertz);
    };

    // The roots are keys 57 and 81, which meet at 69. Keys 60 and 78 lie off their roots but on
    // either side of that middle, so they show that a zone also plays the keys around its root.
    EXPECT_LT (brightness (57), 0.05);
    EXPECT_LT (brightness (60), 0.05);
    EXPECT_GT (brightness (81), 0.5);
    EXPECT_GT (brightness (78), 0.5);
}

TEST_F (RenderTool, DetectsPitchesAndNeedsOneToRender)
{
    juce::AudioBuffer<float> silence (1, 22050);
    // A new AudioBuffer is not zeroed, so without this the file would hold whatever was in memory.
    silence.clear();
    {
        // The block destroys the writer, so the file is complete before the tool opens it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (folder.getChildFile ("silent.wav")), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    // Two files in one call: each gets a line of its own, and a file without a pitch is an answer,
    // "none", not a failure.
    const auto detected = run ({ "--detect-pitch", MURVANE_DEMO_SAMPLE, path ("silent.wav") });
    EXPECT_EQ (detected.exitCode, 0) << detected.err;
    EXPECT_EQ (detected.out.rfind (std::string (MURVANE_DEMO_SAMPLE) + ": 220.06", 0), 0u) << detected.out;
    EXPECT_NE (detected.out.find (path ("silent.wav") + ": none\n"), std::string::npos) << detected.out;

    // The same file is refused for rendering, since neither detection nor a --pitch option
    // supplies a pitch.
    const auto refused = run ({ "--sample", path ("silent.wav"), "-o", path ("out.wav") });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("no pitch found"), std::string::npos) << refused.err;
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
}

// Sixteen notes at full velocity sum above full scale: the float output keeps
// the peaks that 24-bit integers would clip.
TEST_F (RenderTool, FloatOutputKeepsPeaksAboveFullScale)
{
    std::vector<int> chord;

    // Keys 48 to 63, sixteen notes sounding together.
    for (int note = 48; note < 64; ++note)
        chord.push_back (note);

    ASSERT_TRUE (writeNotes (folder.getChildFile ("chord.mid"), chord, 0.0, 0.5));

    const auto result = run ({ "--midi", path ("chord.mid"), "--pitch", "220", "--float", "-o", path ("out.wav") });

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.err.find ("Hz, 32-bit float stereo, peak"), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("(kept above 0 dBFS)"), std::string::npos) << result.err;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("out.wav")), true));

    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    // The notes end at 0.5 s and half a second follows: 1 s, or 48000 samples, at the default
    // rate.
    EXPECT_EQ (reader->lengthInSamples, 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    // The largest absolute sample over both channels. Above 1.0 it lies beyond what integer
    // samples can hold.
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);
}

TEST_F (RenderTool, PlayingOptionsShapeTheRender)
{
    // Key 57 is 220 Hz, the same as the --pitch given below, so the plain render needs no
    // transposing.
    ASSERT_TRUE (writeNotes (folder.getChildFile ("note.mid"), { 57 }, 0.0, 0.5));

    // Renders the note with extra options and returns the loudest sample from the given position
    // to the end. Each call overwrites the same out.wav, so a result has to be kept as a number,
    // not read again later.
    const auto peakOf = [this] (std::vector<std::string> extra, int from = 0)
    {
        std::vector<std::string> arguments { "--midi", path ("note.mid"), "--pitch", "220", "--float", "-o", path ("out.wav") };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("out.wav")), true));
        // An unreadable file gives an empty buffer and so no peak, which the ASSERT on the plain
        // render catches before anything is divided by it.
        juce::AudioBuffer<float> audio (2, reader != nullptr ? (int) reader->lengthInSamples : 0);
        if (reader != nullptr)
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio.getMagnitude (from, std::max (0, audio.getNumSamples() - from));
    };

    const float plain = peakOf ({});
    ASSERT_GT (plain, 0.01f);
    // Decibels turn into a factor by 10^(dB / 20): -20 gives 0.1, and 12 gives 3.981. The float
    // output matters here, as the louder render may pass full scale.
    EXPECT_NEAR (peakOf ({ "--level", "-20" }) / plain, 0.1f, 0.002f);
    EXPECT_NEAR (peakOf ({ "--level", "12" }) / plain, 3.981f, 0.05f);
    // A value below 0 is the option's value, not another option.
    EXPECT_GT (peakOf ({ "--transpose", "-12", "--fine", "-50" }) / plain, 0.1f);
    // Down to half in a millisecond: from 0.1 s on, the note plays at half
    // its level.
    const float later = peakOf ({}, 4800);
    // later is measured over the same stretch as the render it is compared with, from sample 4800
    // or 0.1 s on. Changes in the sample's own level over time then cancel out.
    ASSERT_GT (later, 0.01f);
    EXPECT_NEAR (peakOf ({ "--sustain", "50", "--decay", "0.001", "--decay-curve", "linear" }, 4800) / later, 0.5f, 0.005f);

    // Held past the 2.5 s sample's end, the note plays on while it loops,
    // forward or back and forth, and is over without (or with the loop off).
    ASSERT_TRUE (folder.getChildFile ("note.mid").deleteFile());
    // writeNotes appends, so the old note.mid is deleted first. The new note is held for 4 s.
    ASSERT_TRUE (writeNotes (folder.getChildFile ("note.mid"), { 57 }, 0.0, 4.0));
    // Sample 144000 is 3 s in: after the 2.5 s sample has run out and before the key goes up at 4
    // s. Anything heard there comes from the loop.
    const float looped = peakOf ({ "--loop", "20:40" }, 3 * 48000);
    EXPECT_GT (looped, 0.01f);
    // The tolerance is wide because the two modes pass through different parts of the loop at any
    // moment, so their peaks need not agree closely.
    EXPECT_NEAR (peakOf ({ "--loop", "20:40", "--loop-mode", "back and forth" }, 3 * 48000) / looped, 1.0f, 0.5f);
    EXPECT_EQ (peakOf ({}, 3 * 48000), 0.0f);
    // --loop comes after --loop-mode off here, so giving a range must not switch looping back on.
    EXPECT_EQ (peakOf ({ "--loop-mode", "off", "--loop", "20:40" }, 3 * 48000), 0.0f);
}

// A release outlasting the half second after the last event plays to its
// end, then ends in silence, not in a cut; --max-seconds still bounds it. A
// note whose key never goes up is released when the score ends.
TEST_F (RenderTool, PlaysTheLastReleaseToItsEnd)
{
    ASSERT_TRUE (writeNotes (folder.getChildFile ("note.mid"), { 57 }, 0.0, 0.5));
    {
        juce::MidiMessageSequence held;
        held.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127), 0.0);
        // The last event is a note-on at tick 960, which is 0.5 s, and neither note gets a
        // note-off. The score then ends half a second later, at 1 s.
        held.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 960.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (held);
        juce::FileOutputStream stream (folder.getChildFile ("held.mid"));
        ASSERT_TRUE (stream.openedOk() && midi.writeTo (stream, 0));
    }

    // Both lengths are inclusive, and equal where the render must end on an exact sample.
    struct Case
    {
        const char* midi;
        std::vector<std::string> extra;
        int shortest, longest; // samples at 48 kHz
    };

    // The release starts at 0.5 s, so 2 s of it end at 2.5 s, or 120000 samples, and 5 s of it at
    // 5.5 s, or 264000. Where the render waits for the sound to end, up to 4800 + 512 samples more
    // are allowed, about 0.11 s. The held notes get another 480 for their 10 ms release.
    // --max-seconds 1.5 cuts at exactly 72000.
    const Case cases[] = {
        { "note.mid", {}, 48000, 48000 },                                   // a 10 ms release: the half second
        { "note.mid", { "--release", "2" }, 120000, 120000 + 4800 + 512 }, // to the release's end, 2.5 s
        // At a quarter speed the sample lasts 10 s: a 5 s release plays out, to 5.5 s.
        { "note.mid", { "--speed", "0.25", "--release", "5" }, 264000, 264000 + 4800 + 512 },
        { "note.mid", { "--release", "2", "--max-seconds", "1.5" }, 72000, 72000 },
        { "held.mid", { "--hold", "90", "--max-seconds", "5" }, 48000, 48000 + 480 + 4800 + 512 },
    };

    for (const auto& [midi, extra, shortest, longest] : cases)
    {
        std::vector<std::string> arguments { "--midi", path (midi), "--pitch", "220", "--float", "-o", path ("out.wav") };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("out.wav")), true));
        ASSERT_NE (reader, nullptr);
        const int length = (int) reader->lengthInSamples;
        EXPECT_GE (length, shortest) << testing::PrintToString (extra);
        EXPECT_LE (length, longest) << testing::PrintToString (extra);

        juce::AudioBuffer<float> audio (2, length);
        ASSERT_TRUE (reader->read (&audio, 0, length, 0, true, true));
        const float peak = audio.getMagnitude (0, length);
        // 480 samples are the last 10 ms at 48 kHz.
        const float end = audio.getMagnitude (length - 480, 480);
        ASSERT_GT (peak, 0.01f);

        // Picks out the row with both --release and --max-seconds by its shape: four words
        // starting with --release. The other rows of four words start with --speed or --hold. A
        // new row of this shape would also be expected to end while still sounding.
        if (extra.size() == 4 && extra[0] == "--release")
        {
            EXPECT_GT (end, 1e-3f * peak) << "cut at --max-seconds while the release sounds";
        }
        else if (! extra.empty())
        {
            // Below a ten-thousandth of the peak, or -80 dB, counts as silence. The row without
            // options checks its length alone.
            EXPECT_LT (end, 1e-4f * peak) << "the last 10 ms of " << testing::PrintToString (extra);
        }
    }
}
