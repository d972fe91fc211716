#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

/** Reads a sample, from a file or from a block of memory, through
    libsndfile: WAV in every encoding it has (integers, floats, doubles,
    u-law, A-law, ADPCM), W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus and
    MP3. The format is found from the content, never from the file's name.

    Samples are outside input. Only regular files are opened (symbolic links
    followed): a folder, pipe, device or socket is refused before anything
    could wait on it, and the opened descriptor is checked again, so a path
    swapped in between can not block either. Opening refuses what no sample
    can be (rates outside 1000 to 768000 Hz, no channels or more than 256,
    more than maxFrames frames), each refusal with its reason, and bounds the
    frames it will read by the data really there: for uncompressed encodings
    the bytes present, for compressed ones 64 frames per byte, so a header's
    claim never decides an allocation. Reading goes through one buffer made
    at opening and turns samples that are no finite number into 0.

    Used on one thread at a time; libsndfile prints nothing for it (MP3's
    decoder may note a damaged frame on stderr).
*/
class SampleFileReader
{
public:
    /** A reader, or why there is none. */
    struct Opened
    {
        std::unique_ptr<SampleFileReader> reader; ///< null when refused
        juce::String failure;                     ///< the reason, when refused
    };

    /** Opens the file at an absolute path. Never waits for a pipe's writer
        or a device. */
    static Opened open (const juce::String& path);

    /** Opens a sample held in memory, with the same checks as a file of the
        block's size. The block must outlive the reader. */
    static Opened openMemory (const void* data, std::size_t size);

    ~SampleFileReader();

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    /** The frames that can really be read: the source's claim, bounded by
        the data it holds. */
    std::int64_t getNumFrames() const noexcept { return numFrames; }

    /** Bits of the source's integer encoding (8, 16, 24 or 32); 0 for
        floats, doubles and every compressed encoding. */
    int getBitsPerSample() const noexcept { return bitsPerSample; }

    /** The container's name as libsndfile gives it, e.g. "WAV (Microsoft)". */
    juce::String getFormatName() const;

    /** Reads the next frames into the first numChannels of the source's
        channels, one output each (outputs beyond the source's channels are
        left as they were). Returns the frames read: fewer than maxFrames
        only at the end of the frames or on a decoding error. */
    int read (float* const* channels, int numChannels, int maxFrames);

    /** Has every read call hook first, on the reading thread (null: none),
        so that a test can hold a read as a stalled mount does. */
    static void setReadHookForTesting (std::function<void()> hook);

    /** The wildcard of the file names a file chooser offers for samples. */
    static juce::String getWildcard();

    /** The longest sample read, in frames: 2^25, over twelve minutes at
        44.1 kHz. Longer sources are refused. */
    static constexpr std::int64_t maxFrames = std::int64_t { 1 } << 25;

    /** The sample rates accepted, in Hz. */
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 768000.0;

    /** Sources with more channels than this are refused: no recording has
        them, and a forged header must not size the read buffer. */
    static constexpr int maxChannels = 256;

    SampleFileReader (const SampleFileReader&) = delete;
    SampleFileReader& operator= (const SampleFileReader&) = delete;

private:
    explicit SampleFileReader (std::unique_ptr<juce::InputStream> source);
    explicit SampleFileReader (int descriptor);

    static Opened openStream (std::unique_ptr<juce::InputStream> source);

    /** Takes what libsndfile found in a source of the size given: the
        reason it is refused, or nothing. */
    juce::String accept (const SF_INFO& info, std::int64_t sourceSize);

    std::unique_ptr<juce::InputStream> source; ///< null for a file
    int descriptor = -1;                       ///< the file's, owned; -1 for a stream
    sf_private_tag* file = nullptr;
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    int format = 0;
    std::int64_t numFrames = 0;
    std::int64_t position = 0;
    std::vector<float> interleaved;
};
