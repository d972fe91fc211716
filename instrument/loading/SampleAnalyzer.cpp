/*
 * Turns one audio file into sorted partials, step by step on the calling thread. run() clears the
 * last run's results; loadAudioFile() then opens the source, reads it to mono while writing a FLAC
 * copy in the same pass, and has the samples analysed. The steps answer with a bool and leave a
 * reason in failure or set wasCancelled, from which run() makes the outcome and tells the
 * feedback. Results are plain members, to be read once run() has returned; the status text, under
 * its lock, and the atomic read progress may be read meanwhile.
 */
#include "instrument/loading/SampleAnalyzer.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
    /** Frames read from the file at a time. */
    constexpr int chunkFrames = 1 << 16;
}

// Returns a copy, since the job's thread may replace the text as soon as the lock is released.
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

    // Called after the lock is released, so a feedback that asks for getStatusMessage() does not
    // spin on a lock its own thread holds.
    feedback->statusChanged (status);
}

// Returns false so that a step can record its reason and leave in one statement.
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
    fromCopy = false;
    sampleMissing = false;
    copy.reset();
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

    // Covers the runs that ended before analyze() could free the decoded audio, and drops it after
    // a failure even when keepsSamples is set.
    if (! keepsSamples || ! loaded)
    {
        samples.clear();
        samples.shrink_to_fit();
    }

    // loaded can already be true when sorting the partials throws, so the failure text has to be
    // checked as well.
    if (! loaded || failure.isNotEmpty())
        copy.reset();

    auto outcome = Outcome::loaded;

    // Tested first: a cancelled run also has loaded false, and the next branch would report it to
    // the user as a failure.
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

    // A feedback serves one run. Without a new setFeedback() the next run goes to the log, not to
    // an object that may be gone by then.
    feedback = nullptr;
    return outcome;
}

SampleFileReader::Opened SampleAnalyzer::openSampleFile (const juce::String& path)
{
    return SampleFileReader::open (path);
}

bool SampleAnalyzer::loadAudioFile()
{
    auto opened = openSampleFile (filePath);
    // Copied out because opened may be replaced below, while copyFailed still needs the first
    // reason, as in "the file does not exist, and the project's copy of it is cut short".
    const juce::String fileFailure = opened.failure;
    const auto copyFailed = [this, &fileFailure] (const juce::String& why)
    {
        return fail (fileFailure + ", and the project's copy of it " + why);
    };

    if (opened.reader == nullptr)
    {
        if (fallbackCopy == nullptr || fallbackCopy->path != filePath)
        {
            // A folder or an undecodable file exists and so is not missing; a path that is not
            // absolute counts as missing without a look at the disk.
            sampleMissing = ! juce::File::isAbsolutePath (filePath) || ! juce::File (filePath).exists();
            return fail (opened.failure);
        }

        // The file is gone or damaged: the project's copy keeps its sound.
        auto fromProject = SampleFileReader::openMemory (fallbackCopy->flac.getData(), fallbackCopy->flac.getSize());

        if (fromProject.reader == nullptr)
            return copyFailed ("can not be read (" + fromProject.failure + ")");

        opened = std::move (fromProject);
        fromCopy = true;
    }

    auto& reader = *opened.reader;
    // The question needs more than the limit: 882000 frames at 44100 Hz are exactly 20 s and load
    // without asking.
    const double seconds = (double) reader.getNumFrames() / reader.getSampleRate();

    // Declining a long sample changes nothing: it is no failure.
    if (seconds > longSampleSeconds && ! feedback->confirmLongSample (filePath, seconds))
        wasCancelled = true;

    // The order matters: with the user's refusal already recorded, cancelled() is not asked and
    // can not overwrite it with false.
    if (wasCancelled || (wasCancelled = cancelled()))
        return false;

    setStatusMessage ("Reading file...");

    auto madeCopy = std::make_shared<SampleCopy>();
    madeCopy->path = filePath;
    auto copyWriter = fromCopy ? nullptr : makeCopyWriter (reader, madeCopy->flac);

    if (! readSamples (reader, copyWriter.get()))
        return wasCancelled ? false : fromCopy ? copyFailed ("could not be read") : fail ("it could not be read");

    // A copy is ours: one that ends before its header says is damaged.
    if (fromCopy && framesRead < reader.getNumFrames())
        return copyFailed ("is cut short");

    // The writer completes the copy when it goes.
    const bool copied = copyWriter != nullptr;
    copyWriter.reset();

    if (fromCopy)
        copy = fallbackCopy;
    else if (copied)
        copy = std::move (madeCopy);

    // Taken before the reset below, which closes the source and leaves reader dangling.
    sampleRate = reader.getSampleRate();
    opened.reader.reset();

    // The copy was written while reading and stays in the file's order, so a later run from it can
    // apply reverse afresh.
    if (reverse)
        std::reverse (samples.begin(), samples.end());

    if ((wasCancelled = cancelled()))
        return false;

    analyze();
    // A cancel that arrives during the analysis is noticed only here; run() then discards the
    // finished partials.
    return ! (wasCancelled = cancelled());
}

std::unique_ptr<juce::AudioFormatWriter> SampleAnalyzer::makeCopyWriter (const SampleFileReader& reader,
                                                                         juce::MemoryBlock& flac)
{
    if (reader.getNumFrames() > SampleCopy::maxFrames)
        return nullptr;

    // Integers up to 16 bits stay exact at 16; the rest is kept at 24.
    const int sourceBits = reader.getBitsPerSample();
    // For example, 8 bits give 16, while 24, 32 and the 0 reported for float samples give 24.
    const int bits = sourceBits > 0 && sourceBits <= 16 ? 16 : 24;
    const int channels = reader.getNumChannels() == 2 ? 2 : 1;

    // The fastest setting: the copy is made while the user waits for the
    // sound, and higher settings save only a few percent of its size.
    constexpr int fastestQuality = 0;

    auto stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (
        stream.get(), reader.getSampleRate(), (unsigned int) channels, bits, {}, fastestQuality));

    // A writer that was created owns the stream and deletes it; without one, the unique_ptr still
    // does.
    if (writer != nullptr)
        stream.release();

    return writer;
}

bool SampleAnalyzer::readSamples (SampleFileReader& reader, juce::AudioFormatWriter* copyWriter)
{
    // Both channels of a stereo file; the first of any other.
    const bool stereo = reader.getNumChannels() == 2;
    const std::int64_t frames = reader.getNumFrames();
    // At most 65536 frames per pass; a shorter file gets buffers of just its own length.
    std::vector<float> left ((size_t) std::min<std::int64_t> (chunkFrames, frames));
    std::vector<float> right (stereo ? left.size() : 0);
    float* const channels[] = { left.data(), right.data() };

    samples.clear();
    samples.reserve ((size_t) frames);

    while ((std::int64_t) samples.size() < frames)
    {
        if ((wasCancelled = cancelled()))
            return false;

        readProgress = (double) samples.size() / (double) frames;
        const int n = reader.read (channels, stereo ? 2 : 1, (int) left.size());

        // A compressed file may decode to fewer frames than it announced:
        // what it has is the sample.
        if (n <= 0)
            break;

        if (copyWriter != nullptr && ! copyWriter->writeFromFloatArrays (channels, stereo ? 2 : 1, n))
            return false;

        if (stereo)
        {
            // Halving the sum keeps two full-scale channels within full scale: 1.0 and 0.5 give
            // 0.75.
            for (int i = 0; i < n; ++i)
                samples.push_back (0.5 * ((double) left[(size_t) i] + (double) right[(size_t) i]));
        }
        else
        {
            samples.insert (samples.end(), left.begin(), left.begin() + n);
        }
    }

    if (samples.empty())
        return false;

    // May be less than the header announced; loadAudioFile() compares the two to detect a
    // project's copy that is cut short.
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
    // Splicing relinks the partials into this list instead of copying them.
    partials.splice (partials.end(), analyzer.partials());
}

void SampleAnalyzer::postProcessPartials()
{
    setStatusMessage ("Processing partials...");

    // Stable: equal start times keep the analyser's order.
    Additive::PartialUtils::sortByStartTime (partials);
}
