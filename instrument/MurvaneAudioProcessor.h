#pragma once

#include "instrument/KeyboardInput.h"
#include "instrument/ParameterTable.h"
#include "instrument/loading/BackgroundJobs.h"
#include "instrument/editor/PartialsOverview.h"
#include "instrument/voices/AdditiveSynthesiser.h"
#include "instrument/voices/PlayingSettings.h"
#include "instrument/loading/SampleLoader.h"
#include "tovrin/core/ParameterObserver.h"
#include "tovrin/juce/TovrinPluginBase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class AdditiveVoice;

/** The instrument: sixteen voices that resynthesise the current sample's
    partials at the pitch of every MIDI note. The output is mono, copied to
    every output channel; audio input is ignored.

    Hosts see the parameters of the ParameterTable, by index: "Sample
    Pitch", "Frequency Resolution", "Last Sample Path" and "Reverse", which
    take effect with the next analysis of the sample; then the playing
    parameters, which take effect at once, on the notes that sound too:
    "Attack", "Release", "Bend Range", "Velocity" (how much a note's
    velocity sets its gain), "Level" (the output's gain, smoothed), "Noise"
    (how much of the partials' analysed noise plays), "Speed" (how fast the
    partials' time axis plays; the pitch stays the note's) and "Hold" (off,
    or a point of the sample where the sound stays while the key is down).

    A new instance is ready to play (a 2-semitone bend range, all the
    noise); a state saved before a playing parameter existed restores the
    value that plays as the instrument did then (legacyValue).
*/
class MurvaneAudioProcessor : public tovrin::TovrinPluginBase,
                              public tovrin::ParameterObserver,
                              private SampleLoader::Client
{
public:
    static constexpr int numVoices = 16;

    /** What a playing parameter restores to when a saved state lacks it:
        how the instrument played before it existed. */
    static double legacyValue (const std::string& parameterName);

    MurvaneAudioProcessor();
    ~MurvaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    /** Bypassed, the instrument is silent (JUCE's default would pass the
        input through): the sound fades out over the quick fade (QuickFade)
        when the bypass begins and back in when it ends. Meanwhile the held
        notes stand still, released keys and pedals still end their notes, no
        note starts, and parameter changes and new sounds are still taken, so
        that no note hangs and nothing piles up while the host bypasses it. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The host resets the processor while nothing is heard: every note
        stops at once, with nothing left to fade out. */
    void reset() override;

    /** Restores the parameters, then loads the sample they name: in the
        background while the host is processing audio (the previous sound
        plays until the new one is installed), else before returning, so
        that a project's first note sounds. When the file at the restored
        path cannot be read, the sample comes from the copy the state
        carries, if it does. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Turns the current parameter values into the playable sound: loads and
        analyses the sample named by "Last Sample Path" at "Frequency
        Resolution", reversed if "Reverse" is on, and installs its partials in
        the voice pool with "Sample Pitch" as read when the analysis ends.
        Every note fades out; the new partials play from the next note. A
        sample that cannot be loaded leaves the instrument silent.

        Returns at once: the load runs on the loader's thread (SampleLoader)
        and supersedes any load still under way. Made on the message thread
        with a display, it asks before loading a long sample and shows a box
        when it fails; elsewhere failures are logged. */
    void analyzeSample();

    /** Waits until the loads requested so far have ended; false if
        timeoutMs (-1: no limit) ran out first. */
    bool waitForLoad (int timeoutMs = -1) { return loader.waitUntilIdle (timeoutMs); }

    /** What a window shows of the loads: running, the file, the step, and
        the reason of the last failure. */
    SampleLoader::Status getLoadStatus() const { return loader.getStatus(); }

    /** Told of changes on the audio thread (or on the thread restoring a
        state); only the playing parameters take effect here. */
    bool isRealtimePriority() const override { return true; }
    void onParameterUpdated (const tovrin::Parameter* parameter) override;

    /** True when the most recent analysis produced at least one partial. */
    bool isSampleLoaded() const noexcept { return sampleLoaded.load(); }

    /** Detects the pitch of the sample file at path (as detectSamplePitch
        does) on a background thread, and calls onDetected with it (0: no
        pitch) on the message thread. Message thread. */
    void detectPitchInBackground (const juce::String& path, std::function<void (double)> onDetected);

    /** The keys of the window's keyboard strip: what they play reaches the
        voices at the start of the next block. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboard.getState(); }

    /** Releases every key held on the keyboard strip. */
    void releaseKeyboardKeys() { keyboard.releaseAllKeys(); }

    /** Where each voice's note stands in the sample (seconds of the
        partials' time; -1: the voice is silent), as of the last block. Any
        thread. */
    using Playheads = std::array<float, numVoices>;
    Playheads getPlayheads() const noexcept;

    /** A picture of the current sound's partials, once one was asked for
        and drawn since the sound was installed (else the previous one, or
        null). Any thread. */
    std::shared_ptr<const PartialsOverview> getPartialsOverview() const;

    /** Counts the sounds installed: a picture of the current one has this
        as its `sound`. */
    std::uint64_t getInstalledSoundCount() const noexcept { return soundsInstalled.load(); }

    /** Draws a picture of the current sound's partials in the background,
        unless one is already being drawn. Message thread. */
    void requestPartialsOverview();

    /** True when the sound that plays was made from the settings the
        parameters hold now (path, resolution, reverse and pitch) and has
        partials: what the window's LED shows. */
    bool soundMatchesSettings() const;

    /** Whether a load started on the message thread may show its progress
        window and message boxes when a display is present (the default).
        Command-line tools switch it off: their loads only log. */
    void setShowsLoadingWindows (bool shouldShow) noexcept { showsLoadingWindows = shouldShow; }

    /** The voice pool; the sample loading installs new partials here. */
    AdditiveSynthesiser& getSynthesiser() noexcept { return synthesiser; }

    /** The analysis job, for tests. */
    SampleAnalyzer& getSampleAnalyzer() noexcept { return loader.getAnalyzer(); }

private:
    /** Registers a parameter for every row of the ParameterTable and
        observes the playing ones. */
    void registerTableParameters();

    /** Requests a load of the current values; callerWaits: the caller waits
        for it, so it may not ask the user anything. */
    void requestLoad (bool callerWaits);

    void loadFinished (const SampleLoader::Request& request, const SampleLoader::Result& result,
                       Additive::PartialList& partials) override;

    /** A saved state carries the copy of the sample that plays, when there
        is one and it belongs to the saved path. */
    void addStateSections (tovrin::StateChunk& chunk) override;

    /** The restored state's copy becomes the fallback of its path's loads;
        a state without one leaves none. */
    void stateRestored (const tovrin::StateChunk& chunk) override;

    juce::String currentSamplePath() const;
    std::shared_ptr<const SampleCopy> getSampleCopy() const;
    void setSampleCopy (std::shared_ptr<const SampleCopy> copy);
    void freeRetiredSounds() override { synthesiser.freeRetiredSounds(); }

    /** A host rendering offline gets every requested sound from the block
        that follows the request: only then may the audio thread wait. */
    void waitForLoadIfOffline();

    /** Scales channel 0 by the output level, gliding to a new one. */
    void applyLevel (juce::AudioBuffer<float>& buffer) noexcept;

    /** Scales channel 0 by the bypass fade, moving it a sample at a time
        toward silence (bypassed) or full level. */
    void applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void showSampleLoadedInEditor();

    // Read by the voices, so it outlives them.
    PlayingSettings playingSettings;
    // Each playing parameter with its row: what its changes drive.
    std::vector<std::pair<tovrin::Parameter*, const ParameterTable::Row*>> playingParameters;
    std::atomic<float> levelTarget { 1.0f };
    juce::SmoothedValue<float> level { 1.0f };   // audio thread

    AdditiveSynthesiser synthesiser;
    std::atomic<bool> sampleLoaded { false };

    // Between the host's first block and releaseResources.
    std::atomic<bool> processing { false };

    // Audio thread: how far the output has faded toward the bypassed
    // silence, from 0 (full level) to the fade's length (silent, voices muted).
    int bypassFadePosition = 0;
    bool voicesMuted = false;
    std::atomic<bool> showsLoadingWindows { true };

    // The copy of the sample a saved project carries; any thread.
    mutable std::mutex copyLock;
    std::shared_ptr<const SampleCopy> sampleCopy;

    // The settings the installed sound was made from; any thread.
    struct SoundSettings
    {
        juce::String path;
        double resolution = 0.0;
        double pitch = 0.0;
        bool reverse = false;
    };
    mutable std::mutex installedLock;
    SoundSettings installedSettings;
    std::atomic<std::uint64_t> soundsInstalled { 0 };

    // The window's picture of the partials; any thread.
    mutable std::mutex overviewLock;
    std::shared_ptr<const PartialsOverview> overview;
    std::atomic<bool> overviewPending { false };

    KeyboardInput keyboard;
    std::array<AdditiveVoice*, numVoices> voices {};

    // The window's background jobs (pitch detection, the partials'
    // picture), made on first use.
    BackgroundJobs backgroundJobs;

    // Last: its thread stops before anything it hands sounds to goes.
    SampleLoader loader { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MurvaneAudioProcessor)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvaneAudioProcessor)
};
