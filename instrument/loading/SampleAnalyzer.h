#pragma once

#include "additive/model/Partial.h"
#include "instrument/loading/LoadingFeedback.h"
#include "instrument/loading/SampleCopy.h"
#include "instrument/loading/SampleFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The analysis job that turns a sample file into partials: it reads the
    file with a SampleFileReader, reduces it to one channel
    (stereo becomes the mean of left and right; with more channels the first
    is taken), optionally reverses it, analyses it at the chosen frequency
    resolution and sorts the partials by start time, the order the voices
    play them in. The decoded audio is freed as soon as the analysis has it.
    While it reads a file it also writes the copy a saved project carries
    (SampleCopy); when the file cannot be opened, it reads the project's copy
    of it instead, if it was given one.

    run() does one job on the calling thread (SampleLoader runs it on its
    own); a cancel check, polled between steps and while reading, ends it
    early. The caller then takes the partials.

    Files are outside input: the job reads at most what the file really holds
    (never what a header claims), refuses absurd headers, and turns every
    error, an exception from the analysis or a failed allocation included,
    into its failure path: the feedback's loadFailed, naming the reason, and
    no partials.
*/
class SampleAnalyzer
{
public:
    SampleAnalyzer() = default;

    /** How a run ended: partials made (possibly none), a failure (told to the
        feedback), or cancelled (by the cancel check, or by the user's answer
        to the long-sample question): nothing told, nothing made. */
    enum class Outcome
    {
        loaded,
        failed,
        cancelled
    };

    /** Inputs, written before a run: the sample file's absolute path (empty:
        nothing is read and nothing is said), the analysis resolution in Hz,
        and whether to reverse the sample before analysing it. */
    juce::String filePath;
    double frequencyResolution = 40.0;
    bool reverse = false;

    /** Input: a saved project's copy of the sample, read instead of the
        file when the file cannot be opened and the copy was made from a
        file at filePath. May be null. */
    std::shared_ptr<const SampleCopy> fallbackCopy;

    /** Output: the partials of the last run, sorted by start time. The
        caller takes them out (the voice pool splices them away). */
    Additive::PartialList partials;

    /** Who hears of the job's progress and failures; null means a
        LoggingFeedback. Set before a run. */
    void setFeedback (LoadingFeedback* newFeedback) noexcept { feedback = newFeedback; }

    /** Polled between steps and while reading: true ends the run, cancelled.
        Set before a run; empty means never. */
    void setCancelCheck (std::function<bool()> check) { shouldCancel = std::move (check); }

    /** Runs one job on the calling thread. */
    Outcome run();

    /** The text of the step the running job has reached, and how much of the
        file it has read (0 to 1). Any thread. */
    juce::String getStatusMessage() const;
    double getReadProgress() const noexcept { return readProgress.load(); }

    /** Why the last run failed; empty unless it did. */
    const juce::String& getFailure() const noexcept { return failure; }

    /** The copy of the sample that a project saves from now on, after a
        run that loaded: made while reading the file, or the fallback copy
        when the sound came from it (readFromCopy); null when the file is
        longer than a copy may be, or the run did not load. */
    const std::shared_ptr<const SampleCopy>& getCopy() const noexcept { return copy; }
    bool readFromCopy() const noexcept { return fromCopy; }

    /** Whether the last run failed because no file is at its path and
        there was no copy to fall back on. */
    bool wasSampleMissing() const noexcept { return sampleMissing; }

    /** The mono frames the last run read and their rate (0 before a run or
        after a failure to open the file). */
    std::int64_t getFramesRead() const noexcept { return framesRead; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Keeps the mono samples of the next runs after the analysis (for
        benchmarks and tests); by default they are freed as soon as the
        analysis has them. */
    void setKeepsSamples (bool keep) noexcept { keepsSamples = keep; }
    const std::vector<double>& getSamples() const noexcept { return samples; }

    /** Samples longer than this are only loaded when the user agrees. */
    static constexpr double longSampleSeconds = 20.0;

    /** The longest sample the job reads, in sample frames: 2^25, over twelve
        minutes at 44.1 kHz. Longer files are refused. */
    static constexpr std::int64_t maxFrames = SampleFileReader::maxFrames;

    /** The sample rates the job accepts, in Hz. */
    static constexpr double minSampleRate = SampleFileReader::minSampleRate;
    static constexpr double maxSampleRate = SampleFileReader::maxSampleRate;

    /** Opens an audio file the way the job does, refusing what it refuses:
        relative paths, folders, unusable rates and channel counts, files
        over maxFrames and files without audio. */
    static SampleFileReader::Opened openSampleFile (const juce::String& path);

private:
    /** Reads the file into samples and analyses it; on failure returns
        false with the reason in failure. */
    bool loadAudioFile();
    bool readSamples (SampleFileReader& reader, juce::AudioFormatWriter* copyWriter);

    /** A writer of the copy of what reader reads, into flac; null when the
        sample gets no copy. */
    static std::unique_ptr<juce::AudioFormatWriter> makeCopyWriter (const SampleFileReader& reader,
                                                                    juce::MemoryBlock& flac);
    void analyze();
    void postProcessPartials();
    void setStatusMessage (const juce::String& status);
    bool fail (const juce::String& reason);
    bool cancelled() const { return shouldCancel && shouldCancel(); }

    LoggingFeedback loggingFeedback;
    LoadingFeedback* feedback = nullptr;
    std::function<bool()> shouldCancel;

    std::vector<double> samples;
    std::int64_t framesRead = 0;
    double sampleRate = 0.0;
    bool keepsSamples = false;
    bool wasCancelled = false;
    bool fromCopy = false;
    bool sampleMissing = false;
    std::shared_ptr<const SampleCopy> copy;
    juce::String failure;
    std::atomic<double> readProgress { 0.0 };

    mutable juce::SpinLock statusLock;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleAnalyzer)
};
