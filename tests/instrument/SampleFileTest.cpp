// Sample files as a host restores them: the path comes back in the state
// chunk, the processor loads the file and the note plays it. Good files of
// every format, depth, rate and layout we read must play the tone they hold;
// anything else must take the failure path: nothing loaded, silence, and one
// line in the log.

#include "AllocationCounter.h"
#include "InstrumentTestSupport.h"
#include "SampleFiles.h"

#include "instrument/loading/SampleFileReader.h"

#include "tovrin/core/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace InstrumentTest;
using namespace SampleFiles;

namespace
{
    const juce::String failureLine = "Murvane can not load file, sorry...";

    constexpr int renderLength = 16384;

    /** The state a host saved after the user chose this sample. */
    juce::MemoryBlock savedState (const juce::String& path, double pitch = 440.0, double resolution = 40.0)
    {
        MurvaneAudioProcessor source;
        auto& set = source.getParameterSet();
        const std::string utf8 = path.toStdString();
        set.setData ("Last Sample Path", utf8.data(), utf8.size(), nullptr);
        set.set ("Sample Pitch", pitch, nullptr);
        set.set ("Frequency Resolution", resolution, nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    /** A state chunk as a host may hand it over, with the XML text given. */
    juce::MemoryBlock handWrittenState (const juce::String& xml)
    {
        const std::string text = xml.toStdString();
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    void restore (MurvaneAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
    }

    /** Note 69 at full velocity from the first sample. */
    Rendered playA4 (MurvaneAudioProcessor& processor)
    {
        return render (processor, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, renderLength, 256);
    }

    bool allFinite (const std::vector<float>& x)
    {
        return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
    }

    std::string lastSamplePath (MurvaneAudioProcessor& processor)
    {
        return processor.getParameterSet().get ("Last Sample Path")->getDisplayText();
    }

    /** Each test gets a processor that plays at 44.1 kHz and loads quietly,
        a folder for its files and the log of what the load said. */
    class SampleFileLoad
    {
    protected:
        SampleFileLoad()
        {
            processor.prepareToPlay (44100.0, 256);
            processor.setShowsLoadingWindows (false);
        }

        /** The tone, loaded and played: audible at 440 Hz while the sample
            lasts, and nothing in the log. */
        void expectPlaysTheTone (const juce::String& path, double seconds = 0.5)
        {
            EXPECT_TRUE (processor.isSampleLoaded());
            EXPECT_TRUE (log.lines().isEmpty()) << log.lines().joinIntoString ("\n");

            // The tone is the mid of a stereo file (its side is at 660 Hz).
            const auto out = playA4 (processor);
            std::vector<float> mid (out.left.size());
            for (size_t i = 0; i < mid.size(); ++i)
                mid[i] = 0.5f * (out.left[i] + out.right[i]);
            const int end = std::min (renderLength, (int) (seconds * 44100.0) - 1024);
            EXPECT_GT (peak (mid, 2048, end), 0.2f);
            EXPECT_NEAR (measureFrequency (mid, 2048, end, 44100.0), 440.0, 2.2);
            EXPECT_EQ (lastSamplePath (processor), path.toStdString());
        }

        /** The failure path: nothing loaded, silence, one line that names
            the file (none for no file), and the path kept for the host. */
        void expectRefused (const juce::String& path)
        {
            EXPECT_FALSE (processor.isSampleLoaded());
            EXPECT_EQ (processor.getInstalledSound()->framesRead, 0);

            const auto lines = log.lines();

            if (path.isEmpty())
            {
                EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
            }
            else
            {
                EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
                EXPECT_TRUE (lines[0].startsWith (failureLine)) << lines[0];
                EXPECT_TRUE (lines[0].contains (path)) << lines[0];
            }

            EXPECT_EQ (peak (playA4 (processor).left, 0, renderLength), 0.0f);
            EXPECT_EQ (lastSamplePath (processor), path.toStdString());
        }

        TempFolder folder;
        CapturingLogger log;
        MurvaneAudioProcessor processor;
    };

    //==============================================================================
    enum class Writer
    {
        juceWav,
        juceWavWithTag, // and an ID3v1 tag after the RIFF chunk, as some taggers leave it
        handMadeWav,
        juceAiff,
        juceFlac,
        juceOgg,
        sndfile // in the format given
    };

    struct PlayableFile
    {
        const char* label;
        Writer writer;
        int bitsPerSample;
        bool floatingPoint;
        double sampleRate;
        int channels;
        const char* name;
        int sndfileFormat = 0;
        int frameSlack = 0; // frames a block-coded encoding may pad the end with
    };

    void PrintTo (const PlayableFile& c, std::ostream* os)
    {
        *os << c.label;
    }

    bool write (const PlayableFile& c, const juce::File& file)
    {
        // Half a second is enough for the analysis and keeps the table quick.
        const auto audio = testTone (c.sampleRate, 0.5, c.channels);

        switch (c.writer)
        {
            case Writer::juceWav:
            {
                juce::WavAudioFormat wav;
                return writeWithJuce (wav, file, audio, c.sampleRate, c.bitsPerSample);
            }
            case Writer::juceWavWithTag:
            {
                juce::WavAudioFormat wav;
                juce::String tag ("TAGTitle of the tone");
                tag = tag.paddedRight (' ', 128);
                return writeWithJuce (wav, file, audio, c.sampleRate, c.bitsPerSample) && file.appendText (tag);
            }
            case Writer::handMadeWav:
            {
                WavBytes wav;
                wav.formatTag = c.floatingPoint ? 3 : 1;
                wav.channels = (std::uint16_t) c.channels;
                wav.sampleRate = (std::uint32_t) c.sampleRate;
                wav.bitsPerSample = (std::uint16_t) c.bitsPerSample;
                wav.data = pcmBytes (audio, (c.bitsPerSample + 7) / 8 * 8, c.floatingPoint);
                return wav.writeTo (file);
            }
            case Writer::juceAiff:
            {
                juce::AiffAudioFormat aiff;
                return writeWithJuce (aiff, file, audio, c.sampleRate, c.bitsPerSample);
            }
            case Writer::juceFlac:
            {
                juce::FlacAudioFormat flac;
                return writeWithJuce (flac, file, audio, c.sampleRate, c.bitsPerSample);
            }
            case Writer::juceOgg:
            {
                juce::OggVorbisAudioFormat ogg;
                return writeWithJuce (ogg, file, audio, c.sampleRate, c.bitsPerSample, 5);
            }
            case Writer::sndfile:
                return writeWithSndfile (file, audio, c.sampleRate, c.sndfileFormat);
        }

        return false;
    }

    class PlayableFiles : public SampleFileLoad, public testing::TestWithParam<PlayableFile>
    {
    };

    // JUCE's WAV writer makes 32 bits IEEE float (format 3) and cannot write
    // integers of 32 bits or doubles; those are made by hand, as are depths
    // that are no multiple of 8. libsndfile writes the other encodings and
    // containers.
    const PlayableFile playableFiles[] = {
        { "wav_8bit", Writer::juceWav, 8, false, 44100.0, 1, "tone.wav" },
        { "wav_16bit", Writer::juceWav, 16, false, 44100.0, 1, "tone.wav" },
        { "wav_24bit", Writer::juceWav, 24, false, 44100.0, 1, "tone.wav" },
        { "wav_32bit_float", Writer::juceWav, 32, true, 44100.0, 1, "tone.wav" },
        { "wav_32bit_integer", Writer::handMadeWav, 32, false, 44100.0, 1, "tone.wav" },
        { "wav_64bit_float", Writer::handMadeWav, 64, true, 44100.0, 1, "tone.wav" },
        { "wav_12bit", Writer::handMadeWav, 12, false, 44100.0, 1, "tone.wav" },
        { "wav_7bit", Writer::handMadeWav, 7, false, 44100.0, 1, "tone.wav" },
        { "wav_7bit_stereo", Writer::handMadeWav, 7, false, 44100.0, 2, "tone.wav" },
        { "wav_ima_adpcm", Writer::sndfile, 0, false, 44100.0, 1, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 4096 },
        { "wav_ms_adpcm", Writer::sndfile, 0, false, 44100.0, 1, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 4096 },
        { "wav_ulaw", Writer::sndfile, 0, false, 44100.0, 1, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW },
        { "wav_alaw", Writer::sndfile, 0, false, 44100.0, 1, "tone.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW },
        { "wav_with_id3_tag", Writer::juceWavWithTag, 16, false, 44100.0, 1, "tone.wav" },
        { "w64_24bit", Writer::sndfile, 24, false, 44100.0, 1, "tone.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24 },
        { "rf64_16bit", Writer::sndfile, 16, false, 44100.0, 1, "tone.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        { "caf_16bit", Writer::sndfile, 16, false, 44100.0, 1, "tone.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 },
        { "caf_float", Writer::sndfile, 32, true, 44100.0, 2, "tone.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
        { "aiff_16bit", Writer::juceAiff, 16, false, 44100.0, 1, "tone.aiff" },
        { "aiff_24bit", Writer::sndfile, 24, false, 48000.0, 1, "tone.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        { "opus", Writer::sndfile, 0, false, 48000.0, 1, "tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "stereo_opus", Writer::sndfile, 0, false, 48000.0, 2, "tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "mp3", Writer::sndfile, 0, false, 44100.0, 1, "tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "stereo_mp3", Writer::sndfile, 0, false, 48000.0, 2, "tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "flac_24bit", Writer::juceFlac, 24, false, 44100.0, 1, "tone.flac" },
        { "ogg_vorbis", Writer::juceOgg, 16, false, 44100.0, 1, "tone.ogg" },
        { "rate_8000", Writer::juceWav, 16, false, 8000.0, 1, "tone.wav" },
        { "rate_22050", Writer::juceWav, 16, false, 22050.0, 1, "tone.wav" },
        { "rate_48000", Writer::juceWav, 16, false, 48000.0, 1, "tone.wav" },
        { "rate_96000", Writer::juceWav, 16, false, 96000.0, 1, "tone.wav" },
        { "rate_192000", Writer::juceWav, 16, false, 192000.0, 1, "tone.wav" },
        { "stereo_wav", Writer::juceWav, 16, false, 44100.0, 2, "tone.wav" },
        { "stereo_flac", Writer::juceFlac, 16, false, 48000.0, 2, "tone.flac" },
        { "stereo_ogg", Writer::juceOgg, 16, false, 44100.0, 2, "tone.ogg" },
        { "six_channels_wav", Writer::juceWav, 24, false, 48000.0, 6, "tone.wav" },
        { "six_channels_aiff", Writer::juceAiff, 16, false, 44100.0, 6, "tone.aiff" },
        { "upper_case_extension", Writer::juceWav, 16, false, 44100.0, 1, "TONE.WAV" },
        // The content chooses the decoder, not the name.
        { "wav_named_mp3", Writer::juceWav, 16, false, 44100.0, 1, "tone.mp3" },
        { "flac_named_wav", Writer::juceFlac, 16, false, 44100.0, 1, "tone.wav" },
        { "no_extension", Writer::sndfile, 0, false, 44100.0, 1, "tone", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "spaces_and_non_ascii_path", Writer::juceWav, 16, false, 44100.0, 1,
          "J\xc3\xbcrgen's samples/\xe5\xa4\xaa\xe9\xbc\x93 tone.wav" },
    };

    TEST_P (PlayableFiles, LoadAndPlayTheirTone)
    {
        const auto file = folder.file (juce::String::fromUTF8 (GetParam().name));
        ASSERT_TRUE (write (GetParam(), file));

        restore (processor, savedState (file.getFullPathName()));
        expectPlaysTheTone (file.getFullPathName());

        // Every frame read, none more.
        const auto sound = processor.getInstalledSound();
        const auto frames = std::lround (0.5 * GetParam().sampleRate);
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->sampleRate, GetParam().sampleRate);
        EXPECT_GE (sound->framesRead, frames);
        EXPECT_LE (sound->framesRead, frames + GetParam().frameSlack);
    }

    INSTANTIATE_TEST_SUITE_P (SampleFile, PlayableFiles, testing::ValuesIn (playableFiles),
                              [] (const auto& test) { return std::string (test.param.label); });

    //==============================================================================
    juce::MemoryBlock toneBytes (int bitsPerSample, bool floatingPoint, double seconds = 0.5)
    {
        return pcmBytes (testTone (44100.0, seconds, 1), bitsPerSample, floatingPoint);
    }

    /** A WAV of the tone with header fields changed by the given function. */
    std::function<juce::String (const TempFolder&)> forgedWav (std::function<void (WavBytes&)> change)
    {
        return [change] (const TempFolder& f)
        {
            WavBytes wav;
            wav.data = toneBytes (16, false);
            change (wav);
            const auto file = f.file ("forged.wav");
            wav.writeTo (file);
            return file.getFullPathName();
        };
    }

    /** A file of the bytes made when the test runs (JUCE is started then). */
    std::function<juce::String (const TempFolder&)> fileWith (const char* name, juce::MemoryBlock (*makeBytes)())
    {
        return [name, makeBytes] (const TempFolder& f)
        {
            const auto file = f.file (name);
            const auto bytes = makeBytes();

            // JUCE deletes the file when asked to replace it with no data.
            if (bytes.isEmpty())
                file.create();
            else
                file.replaceWithData (bytes.getData(), bytes.getSize());

            return file.getFullPathName();
        };
    }

    juce::MemoryBlock juceWavBytes()
    {
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
            const auto audio = testTone (44100.0, 0.5, 1);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return bytes;
    }

    juce::MemoryBlock juceAiffBytes()
    {
        juce::MemoryBlock bytes;
        {
            juce::AiffAudioFormat aiff;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                aiff.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
            const auto audio = testTone (44100.0, 0.5, 1);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return bytes;
    }

    /** The file's bytes with one more chunk at the end, eight bytes long
        but claiming 4 GB, and the container's size grown to take it in. */
    template <juce::MemoryBlock (*makeFile)(), bool bigEndian>
    juce::MemoryBlock withOverclaimingChunk (const char* id)
    {
        auto bytes = makeFile();
        juce::MemoryOutputStream out (bytes, true);
        out.write (id, 4);
        bigEndian ? out.writeIntBigEndian ((int) 0xfffffff0) : out.writeInt ((int) 0xfffffff0);
        out.write ("metadata", 8);
        out.flush();

        const auto containerSize = (juce::uint32) bytes.getSize() - 8;
        auto* size = static_cast<char*> (bytes.getData()) + 4;

        for (int b = 0; b < 4; ++b)
            size[b] = (char) ((containerSize >> (bigEndian ? 24 - 8 * b : 8 * b)) & 0xff);

        return bytes;
    }

    juce::MemoryBlock randomBytes (int size)
    {
        juce::MemoryBlock bytes ((size_t) size);
        juce::Random (1234).fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    juce::MemoryBlock pngBytes()
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    struct UnreadableFile
    {
        const char* label;
        /** Makes the file in the folder; returns the path to restore. */
        std::function<juce::String (const TempFolder&)> make;
    };

    void PrintTo (const UnreadableFile& c, std::ostream* os)
    {
        *os << c.label;
    }

    class UnreadableFiles : public SampleFileLoad, public testing::TestWithParam<UnreadableFile>
    {
    };

    const UnreadableFile unreadableFiles[] = {
        { "empty_path", [] (const TempFolder&) { return juce::String(); } },
        { "relative_path", [] (const TempFolder&) { return juce::String ("tone.wav"); } },
        { "missing_file", [] (const TempFolder& f) { return f.file ("gone.wav").getFullPathName(); } },
        { "folder_named_wav",
          [] (const TempFolder& f)
          {
              const auto dir = f.file ("x.wav");
              dir.createDirectory();
              return dir.getFullPathName();
          } },
        { "zero_bytes",
          [] (const TempFolder& f)
          {
              const auto path = fileWith ("empty.wav", [] { return juce::MemoryBlock(); }) (f);
              EXPECT_EQ (juce::File (path).getSize(), 0);
              return path;
          } },
        { "cut_in_the_header",
          [] (const TempFolder& f)
          {
              const auto whole = juceWavBytes();
              const auto file = f.file ("cut.wav");
              file.replaceWithData (whole.getData(), 30);
              return file.getFullPathName();
          } },
        { "random_bytes_as_wav", fileWith ("noise.wav", [] { return randomBytes (4096); }) },
        { "random_bytes_as_ogg", fileWith ("noise.ogg", [] { return randomBytes (4096); }) },
        { "text_as_aiff", fileWith ("notes.aiff", [] { return juce::MemoryBlock ("This is not audio.\n", 19); }) },
        { "png_as_flac", fileWith ("picture.flac", pngBytes) },
        { "zero_channels", forgedWav ([] (WavBytes& w) { w.channels = 0; }) },
        { "zero_sample_rate", forgedWav ([] (WavBytes& w) { w.sampleRate = 0; }) },
        { "sample_rate_2MHz", forgedWav ([] (WavBytes& w) { w.sampleRate = 2000000; }) },
        { "300_channels", forgedWav ([] (WavBytes& w) { w.channels = 300; }) },
        // Microsoft ADPCM without the coefficients its "fmt " chunk must carry.
        { "adpcm_without_coefficients",
          forgedWav ([] (WavBytes& w)
          {
              w.formatTag = 2;
              w.bitsPerSample = 4;
          }) },
    };

    TEST_P (UnreadableFiles, TakeTheFailurePath)
    {
        const auto path = GetParam().make (folder);
        restore (processor, savedState (path));
        expectRefused (path);
    }

    INSTANTIATE_TEST_SUITE_P (SampleFile, UnreadableFiles, testing::ValuesIn (unreadableFiles),
                              [] (const auto& test) { return std::string (test.param.label); });

    //==============================================================================
    struct OverclaimingChunk
    {
        const char* label;
        const char* name;
        juce::MemoryBlock (*makeBytes)();
    };

    void PrintTo (const OverclaimingChunk& c, std::ostream* os)
    {
        *os << c.label;
    }

    class OverclaimingChunks : public SampleFileLoad, public testing::TestWithParam<OverclaimingChunk>
    {
    };

    const OverclaimingChunk overclaimingChunks[] = {
        { "wav_chunk_claims_4GB", "meta.wav", [] { return withOverclaimingChunk<juceWavBytes, false> ("bext"); } },
        { "aiff_chunk_claims_4GB", "meta.aiff", [] { return withOverclaimingChunk<juceAiffBytes, true> ("INST"); } },
    };

    // A metadata chunk that claims more than the file holds allocates
    // nothing of its claim: the audio before it plays.
    TEST_P (OverclaimingChunks, AllocateNothingOfTheirClaim)
    {
        const auto path = fileWith (GetParam().name, GetParam().makeBytes) (folder);

        {
            const ScopedAllocationCounter counter;
            const auto opened = SampleFileReader::open (path);
            ASSERT_NE (opened.reader, nullptr) << opened.failure;
            EXPECT_EQ (opened.reader->getNumFrames(), 22050);
            EXPECT_LT (counter.getLargest(), std::size_t { 1 } << 20);
        }

        restore (processor, savedState (path));
        expectPlaysTheTone (path);
    }

    INSTANTIATE_TEST_SUITE_P (SampleFile, OverclaimingChunks, testing::ValuesIn (overclaimingChunks),
                              [] (const auto& test) { return std::string (test.param.label); });

    //==============================================================================
    /** What a load makes of a file. */
    enum class Loads
    {
        theTone,    // and plays it
        whatIsThere // every frame present, too few to play the tone
    };

    struct OverclaimingFile
    {
        const char* label;
        std::uint32_t riffSize, dataSize; // 0: the true size
        int bytesPresent;                 // of 16-bit mono data; -1: 0.5 s of the tone
        Loads loads;
    };

    void PrintTo (const OverclaimingFile& c, std::ostream* os)
    {
        *os << c.label;
    }

    class OverclaimingFiles : public SampleFileLoad, public testing::TestWithParam<OverclaimingFile>
    {
    };

    // Whatever a header claims, the job reads what the file holds, and no
    // more than that is ever allocated: the data a claim lacks is not there.
    const OverclaimingFile overclaimingFiles[] = {
        { "cut_in_the_data", 0, 44100, 22051, Loads::theTone },
        { "riff_size_ffffffff", 0xffffffff, 0, -1, Loads::theTone },
        { "data_size_ffffffff", 0, 0xffffffff, -1, Loads::theTone },
        { "claims_1GB_holds_1KB", 0, 1u << 30, 1024, Loads::whatIsThere },
        { "claims_32MB_holds_quarter_second", 0, 32u << 20, 22050, Loads::theTone },
    };

    TEST_P (OverclaimingFiles, NeverReadMoreThanTheFileHolds)
    {
        const auto& c = GetParam();
        WavBytes wav;
        wav.data = toneBytes (16, false);

        if (c.bytesPresent >= 0)
            wav.data.setSize ((size_t) c.bytesPresent);

        wav.riffSize = c.riffSize;
        wav.dataSize = c.dataSize;
        const auto file = folder.file ("claims.wav");
        ASSERT_TRUE (wav.writeTo (file));
        const auto framesPresent = (std::size_t) (file.getSize() - WavBytes::headerSize) / 2;

        restore (processor, savedState (file.getFullPathName()));

        EXPECT_LE ((std::size_t) processor.getInstalledSound()->framesRead, framesPresent);

        switch (c.loads)
        {
            case Loads::theTone:
                expectPlaysTheTone (file.getFullPathName(), (double) framesPresent / 44100.0);
                break;
            case Loads::whatIsThere:
                EXPECT_EQ ((std::size_t) processor.getInstalledSound()->framesRead, framesPresent);
                EXPECT_TRUE (log.lines().isEmpty()) << log.lines().joinIntoString ("\n");
                break;
        }
    }

    INSTANTIATE_TEST_SUITE_P (SampleFile, OverclaimingFiles, testing::ValuesIn (overclaimingFiles),
                              [] (const auto& test) { return std::string (test.param.label); });

    //==============================================================================
    class WindowedLoad : public SampleFileLoad, public testing::Test
    {
    };

    // With a display (xvfb-run) the load runs behind its progress window,
    // without one quietly: the sound is the same.
    TEST_F (WindowedLoad, PlaysTheSameToneAsAQuietLoad)
    {
        const auto file = folder.file ("tone.wav");
        juce::WavAudioFormat wav;
        ASSERT_TRUE (writeWithJuce (wav, file, testTone (44100.0, 0.5, 1), 44100.0, 16));

        processor.setShowsLoadingWindows (true);
        restore (processor, savedState (file.getFullPathName()));
        expectPlaysTheTone (file.getFullPathName());
    }

    //==============================================================================
    struct OutOfRangeValue
    {
        const char* text;
        double pitch;      // as restored into "Sample Pitch"
        double resolution; // as restored into "Frequency Resolution"
    };

    void PrintTo (const OutOfRangeValue& c, std::ostream* os)
    {
        *os << c.text;
    }

    class OutOfRangeValues : public SampleFileLoad, public testing::TestWithParam<OutOfRangeValue>
    {
    protected:
        /** Restores the tone with the two values as written, then plays it. */
        void restoreWith (const char* pitch, const char* resolution)
        {
            const auto file = folder.file ("tone.wav");
            juce::WavAudioFormat wav;
            ASSERT_TRUE (writeWithJuce (wav, file, testTone (44100.0, 0.5, 1), 44100.0, 16));

            restore (processor, handWrittenState (juce::String ("<Murvane SamplePitch=\"") + pitch +
                                                  "\" FrequencyResolution=\"" + resolution + "\" LastSamplePath=\"" +
                                                  file.getFullPathName() + "\" Reverse=\"0\"/>"));
        }

        double value (const char* name) { return processor.getParameterSet().get (name)->getValue(); }
    };

    // Text that is no finite number is unreadable and restores what a state
    // without the attribute does: a new instance keeps its 440 and 40 Hz.
    // Numbers out of range are clamped.
    const OutOfRangeValue outOfRangeValues[] = {
        { "nan", 440.0, 40.0 },          { "inf", 440.0, 40.0 },       { "-inf", 440.0, 40.0 },
        { "0", 50.0, 30.0 },             { "-5", 50.0, 30.0 },         { "1e300", 10000.0, 10000.0 },
    };

    TEST_P (OutOfRangeValues, AreClampedAndThePitchStillPlays)
    {
        restoreWith (GetParam().text, "40");
        EXPECT_EQ (value ("Sample Pitch"), GetParam().pitch);
        EXPECT_TRUE (processor.isSampleLoaded());
        EXPECT_TRUE (log.lines().isEmpty());

        // The tone recorded at "Sample Pitch" plays note 69 at 440 Hz times
        // 440 / pitch.
        const auto out = playA4 (processor);
        EXPECT_TRUE (allFinite (out.left));
        EXPECT_GT (peak (out.left, 4096, renderLength), 0.2f);
        EXPECT_NEAR (measureFrequency (out.left, 4096, renderLength, 44100.0), 440.0 * 440.0 / GetParam().pitch,
                     0.005 * 440.0 * 440.0 / GetParam().pitch);
    }

    TEST_P (OutOfRangeValues, AreClampedAndTheResolutionStillAnalyses)
    {
        restoreWith ("440", GetParam().text);
        EXPECT_EQ (value ("Frequency Resolution"), GetParam().resolution);
        EXPECT_TRUE (log.lines().isEmpty());

        // The analysis ignores everything below its resolution: at the top of
        // the range a 440 Hz tone leaves nothing to play, and that is no
        // failure of the file.
        const bool toneIsAboveTheFloor = GetParam().resolution < 440.0;
        EXPECT_EQ (processor.isSampleLoaded(), toneIsAboveTheFloor);

        const auto out = playA4 (processor);
        EXPECT_TRUE (allFinite (out.left));

        if (toneIsAboveTheFloor)
            EXPECT_NEAR (measureFrequency (out.left, 4096, renderLength, 44100.0), 440.0, 2.2);
        else
            EXPECT_EQ (peak (out.left, 0, renderLength), 0.0f);
    }

    INSTANTIATE_TEST_SUITE_P (SampleFile, OutOfRangeValues, testing::ValuesIn (outOfRangeValues),
                              [] (const auto& test)
                              {
                                  std::string name = test.param.text;
                                  for (auto& ch : name)
                                      if (! std::isalnum ((unsigned char) ch))
                                          ch = '_';
                                  return "value_" + name;
                              });
} // namespace
