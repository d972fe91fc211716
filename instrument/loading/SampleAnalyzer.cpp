#include "instrument/loading/SampleAnalyzer.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"
#include "instrument/RunBeside.h"
#include "instrument/loading/ReturnFreedMemory.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <new>

namespace
{
    /** Frames read from the file at a time. */
    constexpr int chunkFrames = 1 << 16;

    /** Marks a file operation as under way while it lives. */
    class FileCall
    {
    public:
        explicit FileCall (std::atomic<double>& startedAt) : started (startedAt)
        {
            started = juce::Time::getMillisecondCounterHiRes();
        }

        ~FileCall() { started = 0.0; }

        FileCall (const FileCall&) = delete;
        FileCall& operator= (const FileCall&) = delete;

    private:
        std::atomic<double>& started;
    };
}

double SampleAnalyzer::getMillisecondsInFileCall() const
{
    const double started = fileCallStarted.load();
    return started > 0.0 ? std::max (juce::Time::getMillisecondCounterHiRes() - started, 1.0e-3) : 0.0;
}

// Returns a copy, since the job's thread may replace the text as soon as the lock is released.
juce::String SampleAnalyzer::getStatusMessage() const
{
    const juce::SpinLock::ScopedLockType sl (statusLock);
    return statusMessage;
}

void SampleAnalyzer::setStatusMessage (Job& job, const juce::String& status)
{
    {
        const juce::SpinLock::ScopedLockType sl (statusLock);
        statusMessage = status;
    }

    job.feedback.statusChanged (status);
}

bool SampleAnalyzer::fail (Job& job, const juce::String& reason)
{
    job.result.failure = reason;
    return false;
}

SampleAnalyzer::Result SampleAnalyzer::run (const Request& request, LoadingFeedback* feedback,
                                            std::function<bool()> cancelCheck)
{
    LoggingFeedback logging;
    Result result;
    Job job { request, result, feedback != nullptr ? *feedback : logging, cancelCheck, {}, {}, false };

    readProgress = 0.0;
    setStatusMessage (job, {});

    if (request.filePath.isEmpty())
        return result;

    bool loaded = false;

    try
    {
        loaded = loadAudioFile (job);

        if (loaded)
            postProcessPartials (job);
    }
    catch (const std::bad_alloc&)
    {
        result.failure = "not enough memory";
    }
    catch (const std::exception& e)
    {
        result.failure = juce::String::fromUTF8 (e.what()).trim();
    }
    catch (...)
    {
        result.failure = "unknown error";
    }

    if (request.keepsSamples && loaded)
        result.samples = std::move (job.samples);

    if (! loaded || result.failure.isNotEmpty())
        result.copy.reset();

    // A job cancelled meanwhile (superseded, or given up while a read
    // blocked) has no one left to tell.
    if (job.wasCancelled || job.cancelled())
    {
        result.partials.clear();
        result.sidePartials.clear();
        result.outcome = Outcome::cancelled;
    }
    else if (! loaded || result.failure.isNotEmpty())
    {
        result.partials.clear();
        result.sidePartials.clear();
        job.feedback.loadFailed (request.filePath, result.failure.isNotEmpty() ? result.failure
                                                                               : juce::String ("it could not be loaded"));
        result.outcome = Outcome::failed;
    }

    return result;
}

SampleFileReader::Opened SampleAnalyzer::openSampleFile (const juce::String& path)
{
    return SampleFileReader::open (path);
}

bool SampleAnalyzer::loadAudioFile (Job& job)
{
    const auto& request = job.request;
    auto& result = job.result;
    const auto& filePath = request.filePath;
    const auto& fallbackCopy = request.fallbackCopy;
    auto opened = [this, &filePath]
    {
        const FileCall opening (fileCallStarted);
        return openSampleFile (filePath);
    }();
    const juce::String fileFailure = opened.failure;
    const auto copyFailed = [&job, &fileFailure] (const juce::String& why)
    {
        return fail (job, fileFailure + ", and the project's copy of it " + why);
    };

    if (opened.reader == nullptr)
    {
        if (fallbackCopy == nullptr || fallbackCopy->path != filePath)
        {
            result.sampleMissing = ! juce::File::isAbsolutePath (filePath) || ! juce::File (filePath).exists();
            return fail (job, opened.failure);
        }

        // The file is gone or damaged: the project's copy keeps its sound.
        auto fromProject = SampleFileReader::openMemory (fallbackCopy->flac.getData(), fallbackCopy->flac.getSize());

        if (fromProject.reader == nullptr)
            return copyFailed ("can not be read (" + fromProject.failure + ")");

        opened = std::move (fromProject);
        result.fromCopy = true;
    }

    auto& reader = *opened.reader;
    const double seconds = (double) reader.getNumFrames() / reader.getSampleRate();

    // Declining a long sample changes nothing: it is no failure.
    if (seconds > longSampleSeconds && ! job.feedback.confirmLongSample (filePath, seconds))
        job.wasCancelled = true;

    if (job.wasCancelled || (job.wasCancelled = job.cancelled()))
        return false;

    setStatusMessage (job, "Reading file...");

    auto madeCopy = std::make_shared<SampleCopy>();
    madeCopy->path = filePath;
    auto copyWriter = result.fromCopy ? nullptr : makeCopyWriter (reader, madeCopy->flac);

    if (! readSamples (job, reader, copyWriter.get()))
        return job.wasCancelled ? false : result.fromCopy ? copyFailed ("could not be read") : fail (job, "it could not be read");

    // A copy is ours: one that ends before its header says is damaged.
    if (result.fromCopy && result.framesRead < reader.getNumFrames())
        return copyFailed ("is cut short");

    // The writer completes the copy when it goes.
    const bool copied = copyWriter != nullptr;
    copyWriter.reset();

    if (result.fromCopy)
        result.copy = fallbackCopy;
    else if (copied)
        result.copy = std::move (madeCopy);

    result.sampleRate = reader.getSampleRate();
    opened.reader.reset();

    if (request.reverse)
    {
        std::reverse (job.samples.begin(), job.samples.end());
        std::reverse (job.sideSamples.begin(), job.sideSamples.end());
    }

    if ((job.wasCancelled = job.cancelled()))
        return false;

    analyze (job);
    return ! (job.wasCancelled = job.cancelled());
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

bool SampleAnalyzer::readSamples (Job& job, SampleFileReader& reader, juce::AudioFormatWriter* copyWriter)
{
    auto& samples = job.samples;
    auto& side = job.sideSamples;
    // Both channels of a stereo file; the first of any other.
    const bool stereo = reader.getNumChannels() == 2;
    const std::int64_t frames = reader.getNumFrames();
    std::vector<float> left ((size_t) std::min<std::int64_t> (chunkFrames, frames));
    std::vector<float> right (stereo ? left.size() : 0);
    float* const channels[] = { left.data(), right.data() };

    samples.clear();
    samples.reserve ((size_t) frames);
    side.clear();
    side.reserve (stereo ? (size_t) frames : 0);

    while ((std::int64_t) samples.size() < frames)
    {
        if ((job.wasCancelled = job.cancelled()))
            return false;

        readProgress = (double) samples.size() / (double) frames;
        const int n = [&]
        {
            const FileCall reading (fileCallStarted);
            return reader.read (channels, stereo ? 2 : 1, (int) left.size());
        }();

        // A compressed file may decode to fewer frames than it announced:
        // what it has is the sample.
        if (n <= 0)
            break;

        if (copyWriter != nullptr && ! copyWriter->writeFromFloatArrays (channels, stereo ? 2 : 1, n))
            return false;

        if (stereo)
        {
            for (int i = 0; i < n; ++i)
            {
                samples.push_back (0.5 * ((double) left[(size_t) i] + (double) right[(size_t) i]));
                side.push_back (0.5 * ((double) left[(size_t) i] - (double) right[(size_t) i]));
            }
        }
        else
        {
            samples.insert (samples.end(), left.begin(), left.begin() + n);
        }
    }

    if (samples.empty())
        return false;

    job.result.framesRead = (std::int64_t) samples.size();
    readProgress = 1.0;
    return true;
}

void SampleAnalyzer::analyze (Job& job)
{
    setStatusMessage (job, "Anayzing sample...");

    // A stereo file whose channels are one (a mono recording saved as
    // stereo) has a side of zeros: nothing to find, no time spent.
    const auto& side = job.sideSamples;
    const bool hasSide = std::any_of (side.begin(), side.end(), [] (double x) { return x != 0.0; });

    // The side is analysed beside the mid; the two share the analysis'
    // threads, which keeps more of them busy than either alone.
    std::future<void> sideAnalysis;

    if (hasSide)
        sideAnalysis = runBeside ([&job] { analyzeInto (job.sideSamples, job.result.sidePartials, job); });

    try
    {
        analyzeInto (job.samples, job.result.partials, job);
    }
    catch (...)
    {
        if (sideAnalysis.valid())
            sideAnalysis.wait();

        throw;
    }

    // The analysis has what it needs from the decoded audio.
    if (! job.request.keepsSamples)
        std::vector<double>().swap (job.samples);

    if (sideAnalysis.valid())
        sideAnalysis.get();

    std::vector<double>().swap (job.sideSamples);
}

void SampleAnalyzer::analyzeInto (std::vector<double>& samples, Additive::PartialList& partials, const Job& job)
{
    Additive::Analyzer analyzer (job.request.frequencyResolution);
    analyzer.setRestoresAttacks (job.request.restoresAttacks);
    analyzer.setMeasuresNoiseInGaps (job.request.measuresNoiseInGaps);
    // A long analysis stops at its next frame once the job is given up.
    analyzer.setCancelCheck (job.shouldCancel);

    // The samples the frames have passed are given back as they go: at the
    // analysis' end, when its partials are most, it holds no samples too.
    std::size_t returned = 0;

    if (! job.request.keepsSamples)
    {
        analyzer.setSamplesPassed ([&samples, &returned] (std::size_t count)
        {
            constexpr std::size_t batch = std::size_t { 1 } << 21;   // 16 MiB of samples

            if (count >= samples.size() || count >= returned + batch)
            {
                returnPages (samples.data() + returned, samples.data() + count);
                returned = count;
            }
        });
    }

    analyzer.analyze (samples, job.result.sampleRate);
    partials.splice (partials.end(), analyzer.partials());
}

void SampleAnalyzer::postProcessPartials (Job& job)
{
    setStatusMessage (job, "Processing partials...");

    // Stable: equal start times keep the analyser's order. The side's are
    // sorted beside the mid's: each sort waits on memory far more than it
    // computes, and a long sample's take a while.
    auto& side = job.result.sidePartials;
    std::future<void> sideSort;

    if (! side.empty())
        sideSort = runBeside ([&side] { Additive::PartialUtils::sortByStartTime (side); });

    try
    {
        Additive::PartialUtils::sortByStartTime (job.result.partials);
    }
    catch (...)
    {
        if (sideSort.valid())
            sideSort.wait();

        throw;
    }

    if (sideSort.valid())
        sideSort.get();
}
