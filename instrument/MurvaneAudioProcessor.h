#pragma once

#include "instrument/KeyboardInput.h"
#include "instrument/ParameterTable.h"
#include "instrument/loading/BackgroundJobs.h"
#include "instrument/loading/InstalledInstrument.h"
#include "instrument/loading/InstalledSound.h"
#include "instrument/loading/ZoneLoaders.h"
#include "instrument/loading/ZoneSettings.h"
#include "instrument/voices/AdditiveSynthesiser.h"
#include "instrument/voices/PlayingSettings.h"
#include "instrument/presets/CurrentPreset.h"
#include "tovrin/core/ParameterObserver.h"
#include "tovrin/juce/TovrinPluginBase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class AdditiveVoice;

/** The instrument: sixteen voices that resynthesise the current sample's
    partials at the pitch of every MIDI note. The output is stereo: the mid
    of the sample plus and minus its side scaled by "Width" (a mono output
    would get the mid); audio input is ignored.

    Hosts see the parameters of the ParameterTable, by index: "Sample
    Pitch", which scales the partials' frequencies at once (a note plays at
    its frequency over it times theirs), "Frequency Resolution" and
    "Reverse", whose changes are analysed in the background once they have
    settled (SampleLoader::settleMs; the old sound plays until then), "Last
    Sample Path", the file a load reads; then the playing
    parameters, which take effect at once, on the notes that sound too:
    "Attack", "Release", "Bend Range", "Velocity" (how much a note's
    velocity sets its gain), "Level" (the output's gain, smoothed), "Noise"
    (how much of the partials' analysed noise plays), "Speed" (how fast the
    partials' time axis plays; the pitch stays the note's), "Hold" (off,
    or a point of the sample where the sound stays while the key is down)
    and "Width" (how much of a stereo sample's side plays).

    The instrument holds up to ZoneMap::maxZones zones, each a sample with
    its own settings on a span of keys and velocities; a note plays the zone
    that covers its key and velocity, at that zone's pitch. The four sample
    parameters are the selected zone's: a host writing them edits that zone,
    and selecting another zone shows its values in them. A new instance and
    a project saved before zones existed have one zone over every key and
    velocity.

    A new instance is ready to play (a 2-semitone bend range, all the
    noise); a state saved before a playing parameter existed restores the
    value that plays as the instrument did then (legacyValue).
*/
class MurvaneAudioProcessor : public tovrin::TovrinPluginBase,
                              public tovrin::ParameterObserver,
                              private ZoneLoaders::Client
{
public:
    static constexpr int numVoices = 16;

    /** What a playing parameter restores to when a saved state lacks it:
        how the instrument played before it existed. */
    static double legacyValue (const std::string& parameterName);

    MurvaneAudioProcessor();
    ~MurvaneAudioProcessor() override;

    const juce::String getName() const override;

    /** Records the rate and has the loader's thread build the voices' sound
        for it; meanwhile the audio thread plays silence or the sound it had.
        Never waits behind a load, an install or the window's picture; when
        no load runs it waits a little for the rebuild, so that a project
        restored before the host prepared sounds from the first block. A host
        rendering offline gets the rebuilt sound from its first block. */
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
        that a project's first note sounds, waiting at most restoreWaitMs
        (then the load goes on in the background). When the file at the restored
        path cannot be read, the sample comes from the copy the state
        carries, if it does. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Hosts see the factory presets as programs (FactoryPresets). Choosing
        one restores it as loadPreset does, from any thread but the audio
        thread: it never needs the message thread and never waits for the
        sound, which loads in the background (offline, before the next
        block). */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

    /** Restores a preset (a saved state's bytes, from a factory preset or a
        user's file) as its state, named name (program: its factory index,
        -1 for a user's), and loads its sample in the background without
        waiting for it. Returns why the bytes are no preset (and restores
        nothing), or empty. Any thread but the audio thread. */
    juce::String loadPreset (const void* data, size_t size, const juce::String& name, int program);

    /** The state as it stands has been saved as the user's preset name. */
    void presetSaved (const juce::String& name) { currentPreset.chosen (name, -1, parameters); }

    /** The preset that plays, and whether it was edited since. */
    const CurrentPreset& getCurrentPreset() const noexcept { return currentPreset; }

    juce::AudioProcessorEditor* createEditor() override;

    /** Turns the current parameter values into the playable sound: loads and
        analyses the sample named by "Last Sample Path" at "Frequency
        Resolution", reversed if "Reverse" is on, and installs its partials in
        the voice pool, played at "Sample Pitch" as it is then and after.
        Every note fades out; the new partials play from the next note. A
        sample that cannot be loaded leaves the instrument silent.

        Returns at once: the load runs on the loader's thread (SampleLoader)
        and supersedes any load still under way. Made on the message thread
        with a display, it asks before loading a long sample and shows a box
        when it fails; elsewhere failures are logged. */
    void analyzeSample();

    /** Waits until the loads requested so far have ended; false if
        timeoutMs (-1: no limit) ran out first. */
    bool waitForLoad (int timeoutMs = -1) { return loaders.waitUntilIdle (timeoutMs); }

    /** The most audio the zones' samples may hold together: ten minutes
        make an instrument of 32 samples of almost 20 s each, far beyond
        what a sampled instrument's notes last, while their partials stay
        within a few hundred megabytes. A zone whose sample would pass it
        fails, saying so. */
    static constexpr double maxTotalSeconds = 600.0;

    /** Adds a zone for each file at its pitch (which sets its root; the
        layout splits the keys and velocities), and loads them side by side
        in the background. A new instance's empty zone takes the first.
        Returns why each file not added was refused (the instrument is
        full, a file has no pitch). Not for the audio thread. */
    std::vector<juce::String> addZones (const std::vector<ZoneSettings>& zones);

    /** Makes a zone the one the sample parameters show and edit, without
        analysing anything: its settings go into the parameters, and the
        ones they held stay the previous zone's. False for no such zone.
        Not for the audio thread. */
    bool selectZone (int zone);

    /** Sets a zone's key and velocity ranges by hand (the window's drags):
        the layout keeps them from now on and lays the other zones out
        around them; the next notes play the new ranges. Ranges are clamped
        to the keyboard and velocities and ordered. False for no such zone.
        Not for the audio thread. */
    bool setZoneRanges (int zone, int lowKey, int highKey, int lowVelocity, int highVelocity);

    /** Removes a zone, its sound and its settings; the later zones move down
        by one and the others are laid out again. An instrument keeps at
        least one zone: removing the only one is refused, as is no such
        zone (false). Removing the selected zone selects the one that takes
        its place (or the one before, for the last). A load under way for a
        later zone starts again under its new number. Not for the audio
        thread. */
    bool removeZone (int zone);

    int getSelectedZone() const noexcept { return selectedZone.load(); }
    int getZoneCount() const;

    /** The instrument that plays: its zones and their sounds (null before
        the first load or restore). Any thread but the audio thread. */
    std::shared_ptr<const InstalledInstrument> getInstalledInstrument() const;

    /** What a window shows of the sound: the loads under way (running, the
        file, the step, the share read) and how the installed sound ended
        (the reason of a failure, a missing file, the project's copy). */
    struct LoadStatus
    {
        bool busy = false;
        juce::String path;          ///< the newest load's file while one runs, else the installed sound's
        juce::String phase;         ///< the running job's step ("Reading file...", ...)
        double readProgress = 0.0;  ///< how much of the file the running job has read
        juce::String failure;       ///< why the installed sound's load failed; empty if it did not
        bool missing = false;       ///< it failed for want of the file, with no copy to read instead
        bool fromCopy = false;      ///< the installed sound came from the project's copy
        bool noPartials = false;    ///< the installed sound's file loaded with no partials
        bool settling = false;      ///< a change of the analysis settings waits to settle

        /** The installed sound (null before the first load); its version
            moves on with every change of it. */
        std::shared_ptr<const InstalledSound> sound;
    };

    /** Any thread but the audio thread. */
    LoadStatus getLoadStatus() const;

    /** The selected zone's sound, as its load made it (null before the
        first load or restore). Any thread but the audio thread. */
    std::shared_ptr<const InstalledSound> getInstalledSound() const;

    /** Installs partials with the sample's pitch as the sound that plays, on
        the calling thread, as a load does (for tests and tools), and sets
        "Sample Pitch" to that pitch, which the voices play at; the partials
        are taken out of partials, which is empty afterwards. Not for the
        audio thread. */
    void installPartials (Additive::PartialList& partials, double pitch);

    /** The state attribute that tells whether loads give partials that begin
        at an onset the attack the sample has there: "1" in the states of
        new instances; a state without it analyses as before they could. */
    static constexpr const char* restoresAttacksAttribute = "RestoresAttacks";

    /** The state attribute that tells whether loads measure each partial's
        noise in the gaps beside it and play it in their spacing: "1" in the
        states of new instances; a state without it analyses and plays the
        noise as before. */
    static constexpr const char* measuresNoiseInGapsAttribute = "MeasuresNoiseInGaps";

    /** The state attribute that tells whether a linear release moves on
        sample by sample, the same at every block size: "1" in the states of
        new instances; a state without it ramps it across each block as
        before (PlayingSettings::rampsReleaseByCall). */
    static constexpr const char* releasesEachSampleAttribute = "ReleasesEachSample";

    /** Told of changes on the audio thread (or on the thread restoring a
        state): the playing parameters and the sample's pitch take effect
        here, a change of the analysis settings starts their settling. */
    bool isRealtimePriority() const override { return true; }
    void onParameterUpdated (const tovrin::Parameter* parameter) override;

    /** True when the most recent analysis produced at least one partial. */
    bool isSampleLoaded() const;

    /** Detects the pitch of the sample file at path (as detectSamplePitch
        does) on a thread of its own, which nothing waits for (a read that
        never returns holds up nothing), and calls onDetected with it (0: no
        pitch; none: the file cannot be read) on the message thread. Message
        thread. */
    void detectPitchInBackground (const juce::String& path,
                                  std::function<void (std::optional<double>)> onDetected);

    /** The keys of the window's keyboard strip: what they play reaches the
        voices at the start of the next block. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboard.getState(); }

    /** Releases every key held on the keyboard strip. */
    void releaseKeyboardKeys() { keyboard.releaseAllKeys(); }

    /** The playing panel's page this instance's window showed last, which
        its next window opens on (not saved: a window's choice, not the
        sound's). Message thread. */
    int getShownPage() const noexcept { return shownPage; }
    void setShownPage (int page) noexcept { shownPage = page; }

    /** Where each voice's note stands in the sample (seconds of the
        partials' time; -1: the voice is silent), as of the last block. Any
        thread. */
    using Playheads = std::array<float, numVoices>;
    Playheads getPlayheads() const noexcept;

    /** Draws a picture of the installed sound's partials in the background,
        unless it has one; it joins the installed sound when drawn, if that
        is still the one that plays. Message thread. */
    void requestPartialsOverview();

    /** True when the sound that plays was made from the settings the
        parameters hold now (path, resolution and reverse; the pitch always
        plays as it stands) and has partials: what the window's LED shows. */
    bool soundMatchesSettings() const;

    /** Whether a load started on the message thread may show its progress
        window and message boxes when a display is present (the default).
        Command-line tools switch it off: their loads only log. */
    void setShowsLoadingWindows (bool shouldShow) noexcept { showsLoadingWindows = shouldShow; }

    /** For tests: called on the background thread once the picture of the
        partials is drawn, before it joins the installed sound. */
    void setPictureHookForTesting (std::function<void()> hook) { pictureHook = std::move (hook); }

    /** The voice pool; the sample loading installs new partials here. */
    AdditiveSynthesiser& getSynthesiser() noexcept { return synthesiser; }

private:
    /** Registers a parameter for every row of the ParameterTable and
        observes the playing ones. */
    void registerTableParameters();

    /** Restores a state and requests every zone's load; callerWaits:
        waits for the loads, at most restoreWaitMs. */
    void restoreState (const void* data, int sizeInBytes, bool callerWaits);

    /** Requests a load of a zone's current values; callerWaits: the caller
        waits for it, so it may not ask the user anything. */
    void requestLoad (int zone, bool callerWaits);

    void loadFinished (int zone, const SampleLoader::Request& request, SampleAnalyzer::Result& result) override;
    void rebuildSound() override;
    SampleLoader::Request settledRequest (int zone) override;

    /** A load of a zone's path, resolution and reverse as they stand, with
        the project's copy of that path as its fallback; asks the user
        nothing. */
    SampleLoader::Request requestOfSettings (int zone) const;

    /** Publishes the next installed instrument, made by change from a copy
        of the current one (or one empty zone), with the next version, which
        every zone's sound that change replaced takes too; returns the one
        it replaced. Cheap: change only sets fields. */
    std::shared_ptr<const InstalledInstrument> publish (const std::function<void (InstalledInstrument&)>& change);

    /** Publishes the zone's sound made by change from a copy of the one it
        has (or a new one). */
    std::shared_ptr<const InstalledInstrument> publishZone (int zone, const std::function<void (InstalledSound&)>& change);

    /** Gives the voices every zone's records and the map, for rate.
        installLock must be held. */
    void setupVoices (const InstalledInstrument& installed, double rate);

    /** The map with each zone rooted at its pitch as it stands now. */
    ZoneMap mapRootedAtPitches (const ZoneMap& map) const;

    /** Lays the keys out again, and gives the voices the new map, when a
        zone's pitch has moved its root (an instrument of several zones). */
    void layOutAtPitches();

    /** Makes the playback records of the mid's and the side's partials
        (and of the side locked to the mid, for held notes) for the playback
        rate, frees the partials, publishes sound with the records as the
        zone's, with the zone's loudness if measured, and installs every
        zone in the voices; keepsCopy: it keeps the zone's current copy
        instead of its own. Returns the instrument it replaced. */
    std::shared_ptr<const InstalledInstrument> install (int zone, InstalledSound sound, Additive::PartialList partials,
                                                        Additive::PartialList sidePartials, bool keepsCopy,
                                                        std::optional<double> loudness = std::nullopt,
                                                        std::optional<std::uint64_t> numbering = std::nullopt);

    /** Makes next a failure, saying why, when its sample would take the
        zones' samples beyond maxTotalSeconds together. */
    bool refusedBeyondBound (int zone, InstalledSound& next) const;

    /** Gives a zone new settings: the parameters', when it is selected. */
    void setZoneSettings (int zone, const ZoneSettings& settings);

    /** A saved state carries the copy of the sample that plays, when there
        is one and it belongs to the saved path, and whether its loads
        restore attacks. It names the sample settings of savedSample,
        whatever the parameters hold meanwhile. */
    void addStateSections (tovrin::StateChunk& chunk) override;

    /** The sample settings a state saved now names, so that it reopens to
        what was heard: those of a restored project that names a sample,
        until a load installs a sound (what played before belongs to the
        project the host replaced, and saving it would lose the restored
        one, a fresh instance's everything); else those of the sound that
        plays, if it has partials, while a load of other settings is still
        under way, stalled or declined; else (silence, which any settings
        give) the parameters'. With them, the copy the state may carry: the
        installed sound's, if it belongs to their path. */
    std::pair<ZoneSettings, std::shared_ptr<const SampleCopy>> savedSample (int zone) const;
    ZoneSettings settingsOfParameters() const;

    /** A zone's settings as they stand: the parameters' for the selected
        zone, the ones it keeps for any other. */
    ZoneSettings settingsOfZone (int zone) const;

    /** The state's word for a zone's place and how it was laid out, and
        each zone but the selected one's settings (the parameters hold the
        selected one's) and copy. */
    void addZoneSections (tovrin::StateChunk& chunk) const;

    /** The zones a state names, or one over every key and velocity for a
        state saved before there were zones; the selected one's settings
        are the restored parameters. */
    void restoreZones (const tovrin::StateChunk& chunk);

    /** The restored state's copy becomes the fallback of its path's loads;
        a state without one leaves none. A state saved without the attacks'
        attribute analyses as it was heard then, with attacks unrestored. */
    void stateRestored (const tovrin::StateChunk& chunk) override;

    juce::String currentSamplePath() const;
    void freeRetiredSounds() override;

    /** How long preparing waits for the voices' sound at the new rate when
        no load runs: a rebuild takes a few milliseconds, but a busy
        machine may keep the loader's thread waiting for a core; still well
        within what a host allows for preparing. */
    static constexpr int rebuildWaitMs = 100;

    /** How long a restore before the host plays waits for its load. */
    static constexpr int restoreWaitMs = 5000;

    /** A host rendering offline gets every requested sound from the block
        that follows the request: only then may the audio thread wait. */
    void waitForLoadIfOffline();

    /** Offline, a change of the analysis settings waiting to settle is
        loaded and installed before the block plays. */
    void settleIfOffline();

    /** Scales the output by its level, gliding to a new one. */
    /** The LFOs' rates for the block about to render, at the host's tempo. */
    void beginModulationBlock() noexcept;

    void applyLevel (juce::AudioBuffer<float>& buffer) noexcept;

    /** Scales the output by the bypass fade, moving it a sample at a time
        toward silence (bypassed) or full level. */
    void applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    // Read by the voices, so it outlives them.
    PlayingSettings playingSettings;
    // Each playing parameter with its row: what its changes drive.
    std::vector<std::pair<tovrin::Parameter*, const ParameterTable::Row*>> playingParameters;
    // The sample's pitch, resolution and reverse, with their rows.
    std::vector<std::pair<tovrin::Parameter*, const ParameterTable::Row*>> sampleParameters;
    std::atomic<float> levelTarget { 1.0f };
    juce::SmoothedValue<float> level { 1.0f };   // audio thread

    AdditiveSynthesiser synthesiser;

    // The rate the host prepared for (0: not yet); the loader's thread
    // builds the voices' sound for it.
    std::atomic<double> playbackRate { 0.0 };

    // Between the host's first block and releaseResources.
    std::atomic<bool> processing { false };

    // Audio thread: how far the output has faded toward the bypassed
    // silence, from 0 (full level) to the fade's length (silent, voices muted).
    int bypassFadePosition = 0;
    bool voicesMuted = false;
    std::atomic<bool> showsLoadingWindows { true };

    // Whether loads give partials that begin at an onset the attack the
    // sample has there (SampleAnalyzer::Request::restoresAttacks): new
    // instances do; a project saved before they could keeps its sound.
    std::atomic<bool> restoresAttacks { true };

    // Whether loads measure the noise in the gaps between partials and play
    // it in their spacing (SampleAnalyzer::Request::measuresNoiseInGaps):
    // new instances do; a project saved before they could keeps its sound.
    std::atomic<bool> measuresNoiseInGaps { true };

    // The installed instrument; the lock is held only to swap or copy the
    // pointer, never while anything is built or drawn.
    mutable std::mutex soundLock;
    std::shared_ptr<const InstalledInstrument> instrument;

    // For each zone a restored project's settings, if it names a sample,
    // from its restore until the zone's next install (soundLock): a state
    // saved meanwhile names them.
    std::vector<std::optional<ZoneSettings>> restoredSettings;

    // The zone the sample parameters show and edit; read by the audio
    // thread as their changes come.
    std::atomic<int> selectedZone { 0 };

    // Moves on with every removal of a zone, which renumbers the later
    // ones: a load requested before installs nothing (installLock).
    std::atomic<std::uint64_t> zoneNumbering { 0 };

    // How many zones the installed instrument lays out, for the audio
    // thread.
    std::atomic<int> zonesLaidOut { 1 };

    // Every zone's settings as they were last given (each zone but the
    // selected one's are these; the parameters hold the selected one's);
    // as many as the installed instrument has zones, which only changes
    // under installLock too. The lock is held only to read or write them,
    // never while taking another (it may be taken under soundLock).
    mutable std::mutex zonesLock;
    std::vector<ZoneSettings> zoneSettings { 1 };

    // Keeps installs (a load's, a rebuild for a new rate, installPartials)
    // to one at a time, so that the voices always get the newest sound; the
    // host's preparation call, the window and the audio thread never take
    // it. Also guards replacedInstrument: what the last load replaced,
    // freed once the load is over.
    std::mutex installLock;
    std::shared_ptr<const InstalledInstrument> replacedInstrument;
    std::uint64_t installs = 0;   // guarded by installLock
    std::function<void()> pictureHook;

    KeyboardInput keyboard;
    std::array<AdditiveVoice*, numVoices> voices {};
    int shownPage = 0;

    // The window's background jobs (pitch detection, the partials'
    // picture), made on first use.
    BackgroundJobs backgroundJobs;

    CurrentPreset currentPreset;

    // Stopped first by the destructor, with the background jobs, before
    // anything they call goes.
    ZoneLoaders loaders { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvaneAudioProcessor)
};
