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
    file with a SampleFileReader, takes its mid (the mean of left and right
    of a stereo file; the first channel of any other) and, of a stereo file,
    its side (half left minus right), optionally reverses them, analyses
    each at the chosen frequency resolution and sorts the partials by start
    time, the order the voices play them in. Mid and side rather than left
    and right: the width then scales one of the two sounds, so that no width
    plays exactly the mean that the instrument always played, and a mono or
    nearly mono file costs no more than before (a side that is silent
    throughout is not analysed, and one with no partials costs nothing to
    play). The decoded audio's memory is given back as the analysis passes
    it, and freed as soon as the analysis is done.
    While it reads a file it also writes the copy a saved project carries
    (SampleCopy); when the file cannot be opened, it reads the project's copy
    of it instead, if it was given one.

    run() does one job on the calling thread (SampleLoader runs each on a
    thread of its own, LoadJob): a request in, a result out; a cancel check,
    polled between steps and while reading, ends it early, and a job found
    cancelled when it ends reports nothing, a failure included.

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

    /** What to load: the sample file's absolute path (empty: nothing is read
        and nothing is said), the analysis resolution in Hz, and whether to
        reverse the sample before analysing it. */
    struct Request
    {
        juce::String filePath;
        double frequencyResolution = 40.0;
        bool reverse = false;

        /** Gives partials that begin at an onset the attack the sample has
            there (Additive::Analyzer::setRestoresAttacks). */
        bool restoresAttacks = false;

        /** Measures each partial's noise in the gaps beside it rather than
            from the peaks that thinning rejects, as sounds were analysed
            before (Additive::Analyzer::setMeasuresNoiseInGaps). */
        bool measuresNoiseInGaps = true;

        /** A saved project's copy of the sample, read instead of the file
            when the file cannot be opened and the copy was made from a file
            at filePath. May be null. */
        std::shared_ptr<const SampleCopy> fallbackCopy;

        /** Keeps the mono samples in the result (for benchmarks and tests);
            by default they are freed as soon as the analysis has them. */
        bool keepsSamples = false;
    };

    /** What a run made. */
    struct Result
    {
        Outcome outcome = Outcome::loaded;

        /** The mid's partials, sorted by start time; none unless it loaded. */
        Additive::PartialList partials;

        /** The side's, the same way; none for a mono file. */
        Additive::PartialList sidePartials;

        /** Why it failed; empty unless it did. */
        juce::String failure;

        /** It failed because no file is at the path and there was no copy
            to fall back on. */
        bool sampleMissing = false;

        /** The copy of the sample that a project saves from now on, after a
            run that loaded: made while reading the file, or the fallback
            copy when the sound came from it (fromCopy); null when the file
            is longer than a copy may be, or the run did not load. */
        std::shared_ptr<const SampleCopy> copy;
        bool fromCopy = false;

        /** The frames read and their rate (0 when the file could not be
            opened). */
        std::int64_t framesRead = 0;
        double sampleRate = 0.0;

        /** The mid's samples, when the request keeps them. */
        std::vector<double> samples;
    };

    /** Runs one job on the calling thread. feedback hears of its progress
        and failures (null: a LoggingFeedback); cancelCheck, polled between
        steps and while reading, ends it early when it returns true (empty:
        never). */
    Result run (const Request& request, LoadingFeedback* feedback = nullptr, std::function<bool()> cancelCheck = {});

    /** The text of the step the running job has reached, and how much of the
        file it has read (0 to 1). Any thread. */
    juce::String getStatusMessage() const;
    double getReadProgress() const noexcept { return readProgress.load(); }

    /** How long the running job has been waiting in one file operation
        (opening the file or a read), in milliseconds; 0 while it is not in
        one. A read from a stalled mount may never return. Any thread. */
    double getMillisecondsInFileCall() const;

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
    /** One run's request, what it makes and how it talks. */
    struct Job
    {
        const Request& request;
        Result& result;
        LoadingFeedback& feedback;
        const std::function<bool()>& shouldCancel;
        std::vector<double> samples;       // the mid
        std::vector<double> sideSamples;   // empty for a mono file
        bool wasCancelled = false;

        bool cancelled() const { return shouldCancel && shouldCancel(); }
    };

    /** Reads the file into samples and analyses it; on failure returns
        false with the reason in the result. */
    bool loadAudioFile (Job& job);
    bool readSamples (Job& job, SampleFileReader& reader, juce::AudioFormatWriter* copyWriter);

    /** A writer of the copy of what reader reads, into flac; null when the
        sample gets no copy. */
    static std::unique_ptr<juce::AudioFormatWriter> makeCopyWriter (const SampleFileReader& reader,
                                                                    juce::MemoryBlock& flac);
    void analyze (Job& job);
    /** Analyses samples, whose memory it gives back as the analysis passes
        them unless the request keeps them. */
    static void analyzeInto (std::vector<double>& samples, Additive::PartialList& partials, const Job& job);
    void postProcessPartials (Job& job);
    void setStatusMessage (Job& job, const juce::String& status);
    static bool fail (Job& job, const juce::String& reason);

    std::atomic<double> readProgress { 0.0 };

    /** When the file operation under way started, on the millisecond
        counter; 0 when none is. */
    std::atomic<double> fileCallStarted { 0.0 };

    mutable juce::SpinLock statusLock;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleAnalyzer)
};
