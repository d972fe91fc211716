// The sample reader on its own: a block of memory reads as a file of its
// size would, every encoding reports its depth, reading goes chunk by chunk
// up to the frames there are, samples that are no number read as 0, and a
// path that names no readable sample file is refused at once with its reason.

#include "SampleFiles.h"

#include "instrument/loading/SampleFileReader.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

    //==============================================================================
    /** Opens the path on a thread of its own and waits for it at most the
        time given, so that an open that blocks fails the test instead of
        hanging it. The thread of an open that never returns is left behind. */
    std::optional<SampleFileReader::Opened> openWithin (const juce::String& path, std::chrono::seconds limit)
    {
        auto promise = std::make_shared<std::promise<SampleFileReader::Opened>>();
        auto future = promise->get_future();
        std::thread ([promise, path] { promise->set_value (SampleFileReader::open (path)); }).detach();

        if (future.wait_for (limit) != std::future_status::ready)
            return std::nullopt;

        return future.get();
    }

    juce::String toneFile (const TempFolder& folder)
    {
        const auto file = folder.file ("tone.wav");
        return writeWithSndfile (file, testTone (44100.0, 0.1, 1), 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                   ? file.getFullPathName()
                   : juce::String();
    }

    /** A symbolic link in the folder to the target; empty if it could not be made. */
    juce::String link (const TempFolder& folder, const juce::String& name, const juce::String& target)
    {
        const auto path = folder.file (name).getFullPathName();
        return ::symlink (target.toRawUTF8(), path.toRawUTF8()) == 0 ? path : juce::String();
    }

    juce::String pipeFile (const TempFolder& folder)
    {
        const auto path = folder.file ("pipe.wav").getFullPathName();
        return ::mkfifo (path.toRawUTF8(), 0600) == 0 ? path : juce::String();
    }

    /** A Unix socket's file, which stays once its socket is closed; empty
        if none could be made. */
    juce::String socketFile (const TempFolder& folder)
    {
        const auto path = folder.file ("socket.wav").getFullPathName();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;

        if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return {};

        std::strcpy (address.sun_path, path.toRawUTF8());
        const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool bound = s >= 0 && ::bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

        if (s >= 0)
            ::close (s);

        return bound ? path : juce::String();
    }

    struct BadPath
    {
        const char* label;
        juce::String (*makePath) (const TempFolder&); // empty: not possible here
        const char* failure;                          // empty: it opens
    };

    void PrintTo (const BadPath& c, std::ostream* os)
    {
        *os << c.label;
    }

    class BadPaths : public testing::TestWithParam<BadPath>
    {
    protected:
        TempFolder folder;
    };

    const BadPath badPaths[] = {
        { "relative", [] (const TempFolder&) { return juce::String ("samples/tone.wav"); },
          "the path is not absolute" },
        { "missing", [] (const TempFolder& f) { return f.file ("gone.wav").getFullPathName(); },
          "the file does not exist" },
        { "under_a_file", [] (const TempFolder& f) { return toneFile (f) + "/tone.wav"; }, "the file does not exist" },
        { "dangling_link",
          [] (const TempFolder& f) { return link (f, "dangling.wav", f.file ("gone.wav").getFullPathName()); },
          "the file does not exist" },
        { "link_loop",
          [] (const TempFolder& f)
          {
              link (f, "b.wav", f.file ("a.wav").getFullPathName());
              return link (f, "a.wav", f.file ("b.wav").getFullPathName());
          },
          "its path is a loop of symbolic links" },
        { "name_too_long",
          [] (const TempFolder& f) { return f.file (juce::String::repeatedString ("a", 300)).getFullPathName(); },
          "its path is too long" },
        // Write-only for its owner, root included: permission bits alone stop
        // no open by root, but this file's do.
        { "write_only",
          [] (const TempFolder&)
          {
              const juce::String path ("/proc/sys/vm/drop_caches");
              return juce::File (path).exists() ? path : juce::String();
          },
          "permission to read it is denied" },
        { "folder", [] (const TempFolder& f) { return f.get().getFullPathName(); }, "it is a folder" },
        { "pipe_nobody_writes", pipeFile, "it is a pipe, not a regular file" },
        { "link_to_pipe", [] (const TempFolder& f) { return link (f, "to-pipe.wav", pipeFile (f)); },
          "it is a pipe, not a regular file" },
        { "dev_null", [] (const TempFolder&) { return juce::String ("/dev/null"); },
          "it is a character device, not a regular file" },
        { "dev_zero", [] (const TempFolder&) { return juce::String ("/dev/zero"); },
          "it is a character device, not a regular file" },
        { "socket", socketFile, "it is a socket, not a regular file" },
        { "text",
          [] (const TempFolder& f)
          {
              const auto file = f.file ("notes.wav");
              return file.replaceWithText ("This is not audio.\n") ? file.getFullPathName() : juce::String();
          },
          "no audio format reads it" },
        { "link_to_a_sample", [] (const TempFolder& f) { return link (f, "to-tone.wav", toneFile (f)); }, "" },
    };

    // Whatever the path names, opening returns at once: a pipe nobody writes
    // or a device is refused before anything could wait on it. Each refusal
    // says why; a link is followed to what it names.
    TEST_P (BadPaths, AreRefusedAtOnceWithTheirReason)
    {
        const auto path = GetParam().makePath (folder);

        if (path.isEmpty())
            GTEST_SKIP() << "this system can not make the path";

        const auto opened = openWithin (path, std::chrono::seconds (5));
        ASSERT_TRUE (opened.has_value()) << "opening did not return within 5 s";
        EXPECT_EQ (opened->failure.toStdString(), std::string (GetParam().failure));

        if (*GetParam().failure == 0)
        {
            ASSERT_NE (opened->reader, nullptr);
            EXPECT_EQ (opened->reader->getNumFrames(), 4410);
        }
        else
        {
            EXPECT_EQ (opened->reader, nullptr);
        }
    }

    INSTANTIATE_TEST_SUITE_P (SampleFileReader, BadPaths, testing::ValuesIn (badPaths),
                              [] (const auto& test) { return std::string (test.param.label); });
} // namespace
