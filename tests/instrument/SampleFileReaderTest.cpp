// The sample reader on its own: a block of memory reads as a file of its
// size would, every encoding reports its depth, reading goes chunk by chunk
// up to the frames there are, and samples that are no number read as 0.

#include "SampleFiles.h"

#include "instrument/loading/SampleFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace SampleFiles;

namespace
{
    // Tests the sample reader on bytes in memory: blocks it must open, blocks it must refuse with
    // a given reason, and float samples that are not finite. Tones are encoded by libsndfile or
    // put together as WAV bytes, then handed to openMemory, which gives either a reader or a
    // failure text. For the encoded tones, readAll pulls the frames out in chunks, and the result
    // is compared with the tone that went in, within the tolerance of the encoding.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** The tone's frames read back in chunks of the given size into two
        outputs. */
    juce::AudioBuffer<float> readAll (SampleFileReader& reader, int chunk)
    {
        juce::AudioBuffer<float> out (2, (int) reader.getNumFrames());
        out.clear();
        int done = 0;

        for (;;)
        {
            float* const channels[] = { out.getWritePointer (0, done), out.getWritePointer (1, done) };
            // The request shrinks to what is left: 22050 frames in chunks of 3001 take seven full
            // reads, one of 1043 and a last one of 0, which ends the loop.
            const int n = reader.read (channels, 2, std::min (chunk, out.getNumSamples() - done));

            if (n <= 0)
                break;

            done += n;
        }

        // Cuts the buffer to the frames delivered, keeping their content, so its length shows a
        // caller whether the reader stopped early.
        out.setSize (2, done, true);
        return out;
    }

    struct Encoding
    {
        const char* label;
        int format;
        // The depth the reader must report: 0 for the float, double and u-law encodings, the
        // stored depth for integers.
        int bitsPerSample;
        float tolerance; // of a decoded sample
    };

    void PrintTo (const Encoding& c, std::ostream* os)
    {
        *os << c.label;
    }

    class MemoryEncodings : public testing::TestWithParam<Encoding>
    {
    protected:
        TempFolder folder;
    };

    // The tolerances lie above one step of the encoding: 1/128 is about 0.0078 for 8 bits, 1/32768
    // about 0.00003 for 16. Float and double hold the tone's float samples exactly, hence 0.
    const Encoding encodings[] = {
        { "wav_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, 1.0e-2f },
        { "wav_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 1.0e-4f },
        { "aiff_24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 1.0e-6f },
        { "wav_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 1.0e-6f },
        { "wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 0.0f },
        { "w64_double", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 0, 0.0f },
        { "wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 0, 2.0e-2f },
        { "flac_16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 1.0e-4f },
        { "flac_24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 1.0e-6f },
    };

    // A saved project carries its sample as FLAC bytes; every encoding opens
    // from memory the way it opens from a file.
    TEST_P (MemoryEncodings, ReadTheToneFromMemory)
    {
        const auto file = folder.file ("tone");
        const auto tone = testTone (44100.0, 0.5, 2);
        ASSERT_TRUE (writeWithSndfile (file, tone, 44100.0, GetParam().format));
        const auto bytes = bytesOf (file);

        auto opened = SampleFileReader::openMemory (bytes.getData(), bytes.getSize());
        ASSERT_NE (opened.reader, nullptr) << opened.failure;
        auto& reader = *opened.reader;

        EXPECT_EQ (reader.getSampleRate(), 44100.0);
        EXPECT_EQ (reader.getNumChannels(), 2);
        EXPECT_EQ (reader.getNumFrames(), 22050);
        EXPECT_EQ (reader.getBitsPerSample(), GetParam().bitsPerSample);
        EXPECT_TRUE (reader.getFormatName().isNotEmpty());

        // An odd chunk size crosses the reader's own buffer at every step.
        const auto read = readAll (reader, 3001);
        // The comparison below runs over the frames read, so a short read has to stop the test
        // here or the loop would not notice it.
        ASSERT_EQ (read.getNumSamples(), 22050);

        float worst = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < read.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (read.getSample (c, i) - tone.getSample (c, i)));

        EXPECT_LE (worst, GetParam().tolerance);

        float* const none[] = { nullptr };
        EXPECT_EQ (reader.read (none, 1, 100), 0) << "nothing after the end";
    }

    INSTANTIATE_TEST_SUITE_P (SampleFileReader, MemoryEncodings, testing::ValuesIn (encodings),
                              [] (const auto& test) { return std::string (test.param.label); });

    struct RefusedBlock
    {
        const char* label;
        // A function and not the bytes themselves, so the block is built when the test runs and
        // not while the table is set up.
        juce::MemoryBlock (*makeBytes)();
        const char* failure;
    };

    void PrintTo (const RefusedBlock& c, std::ostream* os)
    {
        *os << c.label;
    }

    class RefusedBlocks : public testing::TestWithParam<RefusedBlock>
    {
    };

    WavBytes toneWav()
    {
        WavBytes wav;
        wav.data = pcmBytes (testTone (44100.0, 0.1, 1), 16, false);
        return wav;
    }

    const RefusedBlock refusedBlocks[] = {
        { "empty", [] { return juce::MemoryBlock(); }, "no audio format reads it" },
        { "text", [] { return juce::MemoryBlock ("This is not audio.\n", 19); }, "no audio format reads it" },
        { "header_only",
          []
          {
              // The header stays whole, so the block is recognised as WAV and refused for its lack
              // of frames, unlike the empty block.
              auto wav = toneWav();
              wav.data.setSize (0);
              return wav.bytes();
          },
          "it holds no audio" },
        { "rate_500",
          []
          {
              auto wav = toneWav();
              wav.sampleRate = 500;
              return wav.bytes();
          },
          "its sample rate is not usable" },
        { "rate_2MHz",
          []
          {
              auto wav = toneWav();
              wav.sampleRate = 2000000;
              return wav.bytes();
          },
          "its sample rate is not usable" },
        { "300_channels",
          []
          {
              // Just the header field changes: the 8820 data bytes of the mono tone still make 14
              // whole frames of 600 bytes, so the channel count is the reason and not a lack of
              // audio.
              auto wav = toneWav();
              wav.channels = 300;
              return wav.bytes();
          },
          "its number of channels is not usable" },
    };

    TEST_P (RefusedBlocks, SayWhy)
    {
        const auto bytes = GetParam().makeBytes();
        const auto opened = SampleFileReader::openMemory (bytes.getData(), bytes.getSize());
        EXPECT_EQ (opened.reader, nullptr);
        EXPECT_EQ (opened.failure, GetParam().failure);
    }

    INSTANTIATE_TEST_SUITE_P (SampleFileReader, RefusedBlocks, testing::ValuesIn (refusedBlocks),
                              [] (const auto& test) { return std::string (test.param.label); });

    TEST (SampleFileReader, ReadsSamplesThatAreNoNumberAsZero)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const std::vector<float> stored { 0.25f, nan, inf, -inf, -0.5f };

        WavBytes wav;
        // Format tag 3 is IEEE float in a WAV, which can store NaN and infinity as they are.
        wav.formatTag = 3;
        wav.bitsPerSample = 32;
        juce::MemoryOutputStream out;

        for (float x : stored)
            out.writeFloat (x);

        wav.data = out.getMemoryBlock();
        const auto bytes = wav.bytes();

        auto opened = SampleFileReader::openMemory (bytes.getData(), bytes.getSize());
        ASSERT_NE (opened.reader, nullptr) << opened.failure;

        // Filled with 1 so that the zeros expected below must have been written by the reader.
        std::vector<float> read (stored.size(), 1.0f);
        float* const channels[] = { read.data() };
        ASSERT_EQ (opened.reader->read (channels, 1, (int) read.size()), (int) read.size());
        EXPECT_EQ (read, (std::vector<float> { 0.25f, 0.0f, 0.0f, 0.0f, -0.5f }));
    }
} // namespace
