#pragma once

#include "additive/model/Partial.h"
#include "instrument/LoadingFeedback.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The background job that turns a sample file into partials: it reads the
    file with the processor's format manager, reduces it to one channel
    (stereo becomes the mean of left and right; with more channels the first
    is taken), optionally reverses it, analyses it at the chosen frequency
    resolution and sorts the partials by start time, the order the voices
    play them in.

    The caller sets the inputs, runs the thread (SampleLoadRunner), waits on
    the finished event, which every run signals exactly once at its very end,
    on success and on every failure, and then takes the partials.

    Files are outside input: the job reads at most what the file really holds
    (never what a header claims), refuses absurd headers, and turns every
    error, an exception from the analysis or a failed allocation included,
    into its failure path: the feedback's loadFailed and no partials.
*/
class SampleAnalyzer : public juce::Thread
{
public:
    SampleAnalyzer (juce::AudioFormatManager& formatManager, juce::WaitableEvent& finishedEvent,
                    const juce::String& title);
    ~SampleAnalyzer() override;

    /** Inputs, written before a run: the sample file's absolute path (empty:
        nothing is read and nothing is said), the analysis resolution in Hz,
        and whether to reverse the sample before analysing it. */
    juce::String filePath;
    double frequencyResolution = 40.0;
    bool reverse = false;

    /** Output: the partials of the last run, sorted by start time. The
        caller takes them out (the voice pool splices them away). */
    Additive::PartialList partials;

    /** Who hears of the job's progress and failures; null means a
        LoggingFeedback. Set before a run. */
    void setFeedback (LoadingFeedback* newFeedback) noexcept { feedback = newFeedback; }

    const juce::String& getTitle() const noexcept { return title; }

    /** The text of the step the running job has reached. Any thread. */
    juce::String getStatusMessage() const;

    /** The mono samples of the last run and their rate (0 before a run or
        after a failure to open the file). */
    const std::vector<double>& getSamples() const noexcept { return samples; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Samples longer than this are only loaded when the user agrees. */
    static constexpr double longSampleSeconds = 20.0;

    /** The longest sample the job reads, in sample frames: 2^25, over twelve
        minutes at 44.1 kHz. Longer files are refused. */
    static constexpr std::int64_t maxFrames = std::int64_t { 1 } << 25;

    /** The sample rates the job accepts, in Hz. */
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 768000.0;

    /** A sample file opened for reading, or why it cannot be. */
    struct OpenedSample
    {
        std::unique_ptr<juce::AudioFormatReader> reader; ///< null when refused
        std::int64_t frames = 0;                         ///< the frames that can be read
        juce::String failure;                            ///< the reason, when refused
    };

    /** Opens an audio file the way the job does, refusing what it refuses:
        relative paths, folders, headers that claim more than the file holds,
        unusable rates, channel counts and bit depths, files over maxFrames. */
    static OpenedSample openSampleFile (juce::AudioFormatManager& formats, const juce::String& path);

    /** The thread's body: one run. */
    void run() override;

private:
    /** Reads the file into samples and analyses it; on failure returns
        false with the reason in failure. */
    bool loadAudioFile();
    bool readSamples (juce::AudioFormatReader& reader, std::int64_t frames);
    void analyze();
    void postProcessPartials();
    void setStatusMessage (const juce::String& status);
    bool fail (const juce::String& reason);

    /** How many frames of the reader's claimed length the file can really
        hold: for WAV and AIFF exactly those of its data that are there, for
        compressed formats a bound from the file's size. */
    static std::int64_t framesTheFileCanHold (juce::AudioFormatManager& formats,
                                              const juce::AudioFormatReader& reader, const juce::File& file);

    juce::AudioFormatManager& formatManager;
    juce::WaitableEvent& finishedEvent;
    const juce::String title;

    LoggingFeedback loggingFeedback;
    LoadingFeedback* feedback = nullptr;

    std::vector<double> samples;
    double sampleRate = 0.0;
    juce::String failure;

    mutable juce::SpinLock statusLock;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleAnalyzer)
};
