// A saved project carries a copy of its sample: restored where the file was
// moved, renamed or lost, it still plays the same sound.

#include "../TempFolder.h"
#include "InstrumentTestSupport.h"

#include "instrument/loading/SampleCopy.h"
#include "tovrin/core/StateChunk.h"

#include <gtest/gtest.h>

#include <functional>

using namespace InstrumentTest;

namespace
{
    // Checks that a saved state alone can bring a sample back: a state is saved, something is done
    // to the sample file or to the stored bytes, and a fresh processor restores it. SavedSample
    // writes a WAV into its own folder and has stateOfALoad load it and save the state; Instrument
    // restores a state and plays one held note, whose samples, peak or frequency tell which source
    // was heard. The state must be saved while the file is still in place, before it is moved,
    // deleted or overwritten.
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int renderLength = 8192;

    /** Writes a two-tone sample (different tones on the channels of a stereo
        file) as WAV. */
    void writeSample (const juce::File& file, int channels, int bits, double firstTone)
    {
        const int frames = 22050;
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) (0.4 * std::sin (2.0 * M_PI * firstTone * (c + 1) * i / rate)));

        // A juce::FileOutputStream opens an existing file at its end, so without this a second
        // call would append to the old WAV and readers would still find the old tone.
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    juce::MemoryBlock saved (MurvaneAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** A processor ready to render, without windows. */
    struct Instrument
    {
        Instrument()
        {
            processor.setShowsLoadingWindows (false);
            processor.prepareToPlay (rate, blockSize);
        }

        void restore (const juce::MemoryBlock& state)
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.waitForLoad();
        }

        /** The left channel of note 69 held. */
        std::vector<float> play()
        {
            processor.getSynthesiser().allNotesOff (0, false);
            return render (processor, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } },
                           renderLength, blockSize).left;
        }

        MurvaneAudioProcessor processor;
    };

    /** The state of an instrument that loaded file. */
    juce::MemoryBlock stateOfALoad (const juce::File& file)
    {
        Instrument source;
        const std::string path = file.getFullPathName().toStdString();
        source.processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
        // Note 69 is 440 Hz, so with this pitch the sample plays untransposed: a 440 Hz file is
        // heard at 440 Hz, a 220 Hz file at 220 Hz.
        source.processor.getParameterSet().set ("Sample Pitch", 440.0, nullptr);
        source.processor.analyzeSample();
        source.processor.waitForLoad();
        // ASSERT cannot be used in a function that returns a value, so a failed load is reported
        // and the state returned all the same.
        EXPECT_TRUE (source.processor.isSampleLoaded());
        return saved (source.processor);
    }

    /** A sample file in a folder of its own, removed with it, and the state
        of an instrument that loaded it. */
    struct SavedSample
    {
        SavedSample (int channels, int bits)
        {
            folder.createDirectory();
            writeSample (file, channels, bits, 440.0);
            state = stateOfALoad (file);
        }

        ~SavedSample() { folder.deleteRecursively(); }

        // Members are initialised in the order declared, so folder must stay before file, which is
        // built from it.
        const juce::File folder = makeUniqueTempFolder ("murvane-project-copy");
        const juce::File file = folder.getChildFile ("sample.wav");
        juce::MemoryBlock state;
    };

    /** The state with its sample section's bytes changed. */
    juce::MemoryBlock withCopyChanged (const juce::MemoryBlock& state, const std::function<void (std::vector<char>&)>& change)
    {
        auto chunk = tovrin::StateChunk::read (state.getData(), state.getSize());
        EXPECT_TRUE (chunk.has_value());
        tovrin::StateChunk changed (chunk->getTag());

        for (const auto& [name, value] : chunk->getAttributes())
            changed.setAttribute (name, value);

        // Changes a copy of the section; the result may be shorter or empty and is added back
        // whatever its size.
        auto bytes = *chunk->getSection (SampleCopy::sectionId);
        change (bytes);
        changed.addSection (SampleCopy::sectionId, std::move (bytes));
        const auto written = changed.write();
        return { written.data(), written.size() };
    }

    std::size_t textChunkSize (const juce::MemoryBlock& state)
    {
        const auto* bytes = static_cast<const unsigned char*> (state.getData());
        // The chunk is a four-byte mark, a four-byte little-endian length, the text and a closing
        // zero byte, hence 9 bytes beyond the text. Length bytes 2c 01 00 00 mean 44 + 256 = 300,
        // so the chunk takes 309 bytes.
        return 9 + (std::size_t) (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24));
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float most = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            most = std::max (most, std::abs (a[i] - b[i]));
        return most;
    }
}

TEST (ProjectCopy, ASavedSampleSoundsTheSameFromTheCopyAsFromTheFile)
{
    // 16-bit stereo and 24-bit mono: the copy's two depths.
    const std::pair<int, int> formats[] = { { 2, 16 }, { 1, 24 } };

    for (const auto& [channels, bits] : formats)
    {
        SavedSample sample (channels, bits);
        const auto& state = sample.state;
        ASSERT_GT (state.getSize(), textChunkSize (state)) << "the state carries the sample";

        Instrument fromFile;
        fromFile.restore (state);
        const auto expected = fromFile.play();
        // Two silent renders would also compare as equal, so the reference has to be audible
        // first.
        ASSERT_GT (peak (expected, 0, renderLength), 0.1f);

        sample.file.moveFileTo (sample.folder.getChildFile ("moved.wav"));
        Instrument fromCopy;
        fromCopy.restore (state);

        EXPECT_TRUE (fromCopy.processor.getLoadStatus().fromCopy);
        EXPECT_EQ (largestDifference (fromCopy.play(), expected), 0.0f) << channels << " channels, " << bits << " bits";
        // The whole state is compared, so saving after a restore from the copy must keep the old
        // path and the same sample bytes.
        EXPECT_EQ (saved (fromCopy.processor), state) << "the copy stays in the project";
    }
}

TEST (ProjectCopy, RestoresFromTheFileFirstThenTheCopyAndSaysWhatIsMissing)
{
    SavedSample sample (1, 16);
    const auto& file = sample.file;
    const auto& withCopy = sample.state;
    const auto withoutCopy = [&]
    {
        juce::MemoryBlock old (withCopy);
        old.setSize (textChunkSize (withCopy));
        return old;
    }();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;   // what happened to the file
        const juce::MemoryBlock* state;
        double heardHz;                  // 0: silent
        // missing is expected just where neither file nor copy exists; a file that is there but
        // unreadable gives a failure text with missing false.
        bool fromCopy, missing;
        const char* failure;
    };

    const Case cases[] = {
        { "file present", [] {}, &withCopy, 440.0, false, false, "" },
        { "file changed: the file wins", [&] { writeSample (file, 1, 16, 220.0); }, &withCopy, 220.0, false, false, "" },
        { "file moved", [&] { file.deleteFile(); }, &withCopy, 440.0, true, false, "" },
        { "absent, no copy", [&] { file.deleteFile(); }, &withoutCopy, 0.0, false, true, "the file does not exist" },
        { "file damaged, no copy", [&] { file.replaceWithText ("not audio"); }, &withoutCopy, 0.0, false, false,
          "no audio format reads it" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an intact 440 Hz file, since the one before may have deleted,
        // retuned or damaged it.
        writeSample (file, 1, 16, 440.0);
        c.arrange();

        Instrument instrument;
        instrument.restore (*c.state);
        const auto status = instrument.processor.getLoadStatus();
        const auto out = instrument.play();

        EXPECT_EQ (status.fromCopy, c.fromCopy) << c.name;
        EXPECT_EQ (status.missing, c.missing) << c.name;
        EXPECT_EQ (status.failure, c.failure) << c.name;

        // The frequency is measured past the first 2000 samples; the other 6192 hold about 62
        // periods of 440 Hz. Silence must be exact over the whole render.
        if (c.heardHz > 0.0)
            EXPECT_NEAR (measureFrequency (out, 2000, renderLength, rate), c.heardHz, 1.0) << c.name;
        else
            EXPECT_EQ (peak (out, 0, renderLength), 0.0f) << c.name;
    }
}

TEST (ProjectCopy, ADamagedCopyLeavesTheInstrumentSilentWithOneClearReason)
{
    SavedSample sample (2, 16);
    const auto& state = sample.state;
    sample.file.deleteFile();

    const std::pair<const char*, std::function<void (std::vector<char>&)>> damages[] = {
        { "cut in half", [] (std::vector<char>& b) { b.resize (b.size() / 2); } },
        { "cut in its header", [] (std::vector<char>& b) { b.resize (20); } },
        { "empty", [] (std::vector<char>& b) { b.clear(); } },
        { "not FLAC", [] (std::vector<char>& b) { std::fill (b.begin(), b.end(), 'x'); } },
        { "claims 2^40 frames", [] (std::vector<char>& b)
          {
              // STREAMINFO's total-samples field: 36 bits from byte 21 of the stream.
              b[21] = (char) ((b[21] & 0xf0) | 0x0f);
              // With the low half of byte 21, the top of the field, these four bytes make all 36
              // bits ones: a claim of 2^36 - 1 frames for a sample of 22050. The high half of byte
              // 21 is kept because it belongs to the bit depth.
              std::fill (b.begin() + 22, b.begin() + 26, (char) 0xff);
          } },
        { "noise in its frames", [] (std::vector<char>& b)
          {
              // The fixed seed gives the same noise on every run. Starting at byte 200 spares
              // STREAMINFO, which ends at byte 42, so the header still describes the sample.
              juce::Random random (3);
              for (size_t i = 200; i < b.size(); i += 7)
                  b[i] = (char) random.nextInt (256);
          } },
    };

    for (const auto& [name, damage] : damages)
    {
        Instrument instrument;
        instrument.restore (withCopyChanged (state, damage));
        const auto status = instrument.processor.getLoadStatus();

        // Noise in the frames may still decode to some sound; all else fails.
        if (std::string (name) != "noise in its frames")
        {
            EXPECT_FALSE (instrument.processor.isSampleLoaded()) << name;
            // The message joins the file's reason and the copy's; only its start is compared, as
            // the rest may depend on the damage.
            EXPECT_TRUE (status.failure.startsWith ("the file does not exist, and the project's copy of it ")) << name << ": " << status.failure;
            EXPECT_EQ (peak (instrument.play(), 0, renderLength), 0.0f) << name;
        }

        // A damaged copy counts as a failure and not as a missing sample, and this holds for the
        // noise case as well.
        EXPECT_FALSE (status.missing) << name;
    }
}

TEST (ProjectCopy, AStateWithoutASampleIsTheTextChunkAlone)
{
    Instrument empty;
    const auto state = saved (empty.processor);
    EXPECT_EQ (state.getSize(), textChunkSize (state));

    // A path that never loaded, or whose file failed, saves no copy either.
    const std::string path = "/nowhere/sample.wav";
    // The path is absolute but leads to no file, so the load runs and fails; the state is saved
    // after it has ended.
    empty.processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
    empty.processor.analyzeSample();
    empty.processor.waitForLoad();
    const auto afterFailure = saved (empty.processor);
    EXPECT_EQ (afterFailure.getSize(), textChunkSize (afterFailure));
}
