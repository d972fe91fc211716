#include "instrument/SampleAnalyzer.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace
{
    /** Frames read from the file at a time. */
    constexpr int chunkFrames = 1 << 16;

    /** The most sample frames a compressed format is taken to decode from
        one byte of file. Lossless and lossy codecs stay far below it for
        real recordings. */
    constexpr std::int64_t maxFramesPerCompressedByte = 64;

    /** Files with more channels than this are refused: no recording has them,
        and a forged header must not make the reader allocate for them. */
    constexpr unsigned int maxChannels = 256;

    bool isUncompressed (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    }

    /** Whether every chunk of a RIFF (WAV) or IFF (AIFF) file, except its
        audio data, lies within the file. JUCE's readers allocate as much as
        some metadata chunks ("bext", "smpl", "inst", "cue ", "INST") claim
        before reading them: a forged size asks for up to 4 GB, and where that
        is refused they read into a null buffer. The audio data may be cut
        short: only what is there of it is read. Other files pass. */
    bool chunksLieWithinTheFile (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char id[4];

        if (in.failedToOpen() || in.read (id, 4) != 4)
            return true;

        const bool riff = std::memcmp (id, "RIFF", 4) == 0 || std::memcmp (id, "RF64", 4) == 0;

        if (! riff && std::memcmp (id, "FORM", 4) != 0)
            return true;

        // The readers look at chunks inside the container only; whatever a
        // file carries after it (an ID3 tag, say) is not read.
        const auto containerSize = (std::int64_t) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
        const std::int64_t fileSize = in.getTotalLength();
        const std::int64_t chunksEnd = std::min (fileSize, 8 + containerSize);
        std::int64_t position = 12; // after the container's id, size and type

        while (position + 8 <= chunksEnd)
        {
            in.setPosition (position);
            in.read (id, 4);
            const auto claimed = (std::int64_t) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
            const std::int64_t end = position + 8 + claimed;

            if (end > fileSize)
                return std::memcmp (id, riff ? "data" : "SSND", 4) == 0;

            position = end + (claimed & 1);
        }

        return true;
    }

    /** JUCE's WAV and AIFF readers open files of any bit depth but decode
        only these; for others they leave the destination as it was. */
    bool hasDecodableBitDepth (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;
        return ! isUncompressed (reader) || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
}

SampleAnalyzer::SampleAnalyzer (juce::AudioFormatManager& manager)
    : formatManager (manager)
{
}

juce::String SampleAnalyzer::getStatusMessage() const
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return statusMessage;
}

void SampleAnalyzer::setStatusMessage (const juce::String& status)
{
    {
        const juce::SpinLock::ScopedLockType sl (statusLock);
        statusMessage = status;
    }

    feedback->statusChanged (status);
}

bool SampleAnalyzer::fail (const juce::String& reason)
{
    failure = reason;
    return false;
}

SampleAnalyzer::Outcome SampleAnalyzer::run()
{
    if (feedback == nullptr)
        feedback = &loggingFeedback;

    samples.clear();
    samples.shrink_to_fit();
    partials.clear();
    framesRead = 0;
    sampleRate = 0.0;
    readProgress = 0.0;
    wasCancelled = false;
    failure.clear();
    setStatusMessage ({});

    if (filePath.isEmpty())
    {
        feedback = nullptr;
        return Outcome::loaded;
    }

    bool loaded = false;

    try
    {
        loaded = loadAudioFile();

        if (loaded)
            postProcessPartials();
    }
    catch (const std::bad_alloc&)
    {
        failure = "not enough memory";
    }
    catch (const std::exception& e)
    {
        failure = juce::String::fromUTF8 (e.what()).trim();
    }
    catch (...)
    {
        failure = "unknown error";
    }

    if (! keepsSamples || ! loaded)
    {
        samples.clear();
        samples.shrink_to_fit();
    }

    auto outcome = Outcome::loaded;

    if (wasCancelled)
    {
        partials.clear();
        outcome = Outcome::cancelled;
    }
    else if (! loaded || failure.isNotEmpty())
    {
        partials.clear();
        feedback->loadFailed (filePath, failure.isNotEmpty() ? failure : juce::String ("it could not be loaded"));
        outcome = Outcome::failed;
    }

    feedback = nullptr;
    return outcome;
}

SampleAnalyzer::OpenedSample SampleAnalyzer::openSampleFile (juce::AudioFormatManager& formats, const juce::String& path)
{
    OpenedSample opened;
    auto refuse = [&opened] (const char* reason)
    {
        opened.reader.reset();
        opened.failure = reason;
        return std::move (opened);
    };

    if (! juce::File::isAbsolutePath (path))
        return refuse ("the path is not absolute");

    const juce::File file (path);

    if (file.isDirectory())
        return refuse ("it is a folder");

    if (! file.existsAsFile())
        return refuse ("the file does not exist");

    if (! chunksLieWithinTheFile (file))
        return refuse ("a chunk of its header claims more than the file holds");

    opened.reader.reset (formats.createReaderFor (file));
    auto* reader = opened.reader.get();

    if (reader == nullptr)
        return refuse ("no audio format reads it");

    if (! (reader->sampleRate >= minSampleRate && reader->sampleRate <= maxSampleRate))
        return refuse ("its sample rate is not usable");

    if (reader->numChannels < 1 || reader->numChannels > maxChannels)
        return refuse ("its number of channels is not usable");

    if (! hasDecodableBitDepth (*reader))
        return refuse ("its bit depth is not usable");

    if (reader->lengthInSamples > maxFrames)
        return refuse ("it is too long");

    opened.frames = std::min<std::int64_t> (reader->lengthInSamples, framesTheFileCanHold (formats, *reader, file));

    if (opened.frames <= 0)
        return refuse ("it holds no audio");

    return opened;
}

bool SampleAnalyzer::loadAudioFile()
{
    auto opened = openSampleFile (formatManager, filePath);

    if (opened.reader == nullptr)
        return fail (opened.failure);

    auto& reader = *opened.reader;
    const std::int64_t frames = opened.frames;
    const double seconds = (double) frames / reader.sampleRate;

    // Declining a long sample changes nothing: it is no failure.
    if (seconds > longSampleSeconds && ! feedback->confirmLongSample (filePath, seconds))
        wasCancelled = true;

    if (wasCancelled || (wasCancelled = cancelled()))
        return false;

    setStatusMessage ("Reading file...");

    if (! readSamples (reader, frames))
        return wasCancelled ? false : fail ("it could not be read");

    sampleRate = reader.sampleRate;
    opened.reader.reset();

    if (reverse)
        std::reverse (samples.begin(), samples.end());

    if ((wasCancelled = cancelled()))
        return false;

    analyze();
    return ! (wasCancelled = cancelled());
}

std::int64_t SampleAnalyzer::framesTheFileCanHold (juce::AudioFormatManager& formats,
                                                   const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (! isUncompressed (reader))
        return std::max<std::int64_t> (file.getSize(), 0) * maxFramesPerCompressedByte;

    // The frames of the data chunk that lie within the file: JUCE maps the
    // claimed data and cuts the mapping at the end of the file. Mapping reads
    // and allocates nothing.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (format->getFormatName() == reader.getFormatName())
        {
            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

            if (mapped == nullptr || ! mapped->mapEntireFile())
                return 0;

            return mapped->getMappedSection().getEnd();
        }
    }

    return 0;
}

bool SampleAnalyzer::readSamples (juce::AudioFormatReader& reader, std::int64_t frames)
{
    // Both channels of a stereo file; the first of any other.
    const bool stereo = reader.numChannels == 2;
    juce::AudioBuffer<float> chunk (stereo ? 2 : 1, (int) std::min<std::int64_t> (chunkFrames, frames));

    samples.clear();
    samples.reserve ((size_t) frames);

    for (std::int64_t position = 0; position < frames; position += chunk.getNumSamples())
    {
        if ((wasCancelled = cancelled()))
            return false;

        readProgress = (double) position / (double) frames;
        const int n = (int) std::min<std::int64_t> (chunk.getNumSamples(), frames - position);

        if (! reader.read (&chunk, 0, n, position, true, stereo))
            return false;

        const float* left = chunk.getReadPointer (0);

        if (stereo)
        {
            const float* right = chunk.getReadPointer (1);

            for (int i = 0; i < n; ++i)
                samples.push_back (0.5 * ((double) left[i] + (double) right[i]));
        }
        else
        {
            samples.insert (samples.end(), left, left + n);
        }
    }

    // A corrupt file may decode to anything; the analysis needs numbers.
    for (double& x : samples)
        if (! std::isfinite (x))
            x = 0.0;

    framesRead = (std::int64_t) samples.size();
    readProgress = 1.0;
    return true;
}

void SampleAnalyzer::analyze()
{
    setStatusMessage ("Anayzing sample...");

    Additive::Analyzer analyzer (frequencyResolution);
    analyzer.analyze (samples, sampleRate);

    // The analysis has what it needs from the decoded audio.
    if (! keepsSamples)
    {
        samples.clear();
        samples.shrink_to_fit();
    }

    partials.clear();
    partials.splice (partials.end(), analyzer.partials());
}

void SampleAnalyzer::postProcessPartials()
{
    setStatusMessage ("Processing partials...");

    // Stable: equal start times keep the analyser's order.
    Additive::PartialUtils::sortByStartTime (partials);
}
