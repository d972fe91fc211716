#pragma once

#include "additive/synthesis/HandOver.h"
#include "additive/model/Partial.h"
#include "additive/synthesis/SynthesizerSound.h"
#include "instrument/voices/ModulationInputs.h"
#include "instrument/voices/MpeInputs.h"
#include "instrument/voices/PlayingSettings.h"
#include "instrument/voices/VoiceZones.h"
#include "instrument/voices/ZoneRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The voice pool: JUCE's polyphonic synthesiser playing the current sample's
    partials. Each install gives every voice the same playback records, made
    for a playback rate (RealTimeSynthesizer::buildPartialStructs); the
    installed sound keeps them, and resamples them for the next rate.

    Installing never holds up the audio thread: the new sound (records and
    every voice's playback state) is built completely on the installing thread
    and published through a wait-free hand-over; the audio thread picks it up
    at the start of its next block (installPendingSound), stops the sounding
    notes there and swaps the sound into each voice once its note has faded
    out. The previous sound goes back to the installing side, which frees it,
    once every voice has taken the new one.

    MIDI events take effect at their exact sample: the block is split wherever
    an event falls. An MPE controller's configuration and ranges are kept in
    MpeInputs, which the voices read; its member channels reach their notes
    through JUCE's routing of each channel's messages to the voices playing
    on it.
*/
class AdditiveSynthesiser : public juce::Synthesiser
{
public:
    AdditiveSynthesiser();
    ~AdditiveSynthesiser() override;

    /** Installs the instrument's zones, each zone's playback records on
        the sample grid of rate with the pitch they were made for, and the
        map that picks a note's zone (at most ZoneMap::maxZones; the map's
        indices are those of zones): every note stops at the start of the
        next block, and the new partials play from the next note on. A
        zone's mid is the sound of the mean of its sample's channels, its
        side that of half their difference (none for a mono sample), its
        held side the side locked to the mid (StereoPartials); each voice
        plays the mid and the side of its note's zone (AdditiveVoice), a
        held note the held side. Without a rate (0: the host has not given
        one) or zones the voices get no partials. A zone's mid and side both
        follow the mid's spectral envelope (null: none), so that the Formant
        keeps each partial's place in the stereo image. Installs must not
        overlap each other. Not for the audio thread. */
    void setup (std::vector<ZoneRecords> zones, const ZoneMap& map, double rate);

    /** The rate the last install was made for (0: none, or silence). */
    double getInstalledRate() const;

    /** JUCE's rate change (all notes stop if the rate differs); a rate that
        is not positive is ignored. The sound for the new rate is installed
        apart (setup). */
    void setCurrentPlaybackSampleRate (double newRate) override;

    /** Audio thread, before rendering a block: installs a sound published
        since the last block, if any; the notes sounding fade out quickly
        (QuickFade) on the sound they began with, over the next blocks.
        Wait-free; allocates and frees nothing. */
    void installPendingSound() noexcept;

    /** Stops every note at once, each fading out quickly (QuickFade); the
        pedals keep their state. */
    void cutAllNotes() noexcept;

    /** Stops every note and what fades out of earlier ones, with no fade:
        for a host's reset, when nothing is heard. */
    void silenceAllNotes() noexcept;

    /** Muted while the host bypasses the instrument: no voice renders or
        moves on, and a note that ends meanwhile ends at once (see
        AdditiveVoice::setMuted). */
    void setMuted (bool shouldBeMuted) noexcept;

    /** Applies a MIDI event, except that a note-on starts nothing: for the
        events that arrive while the host bypasses the instrument, so that
        released keys and pedals still end their notes. */
    void handleEventWithoutStartingNotes (const juce::MidiMessage& message);

    /** Partials the voices could not start at their own sample since their
        sound was installed (0 unless the room made for them fell short). */
    std::int64_t getSkippedPartials() const noexcept;

    /** Frees sounds the audio thread has finished with, and the partials
        Any thread but the audio thread. */
    void freeRetiredSounds();

    /** A published sound is waiting for the audio thread. */
    bool hasPendingSound() const noexcept { return handOver.isPending(); }

    /** Chooses the voice a note takes when all are busy, as JUCE does (the
        oldest voice playing the same note, else the oldest released one,
        else the oldest without a key down, else the oldest; the lowest and
        highest held notes are kept as long as possible), but without the
        heap allocation JUCE's version makes on every steal. */
    /** A free voice that is not fading out a note, else a free one that is
        (the new note plays beside the fade; only a second stop at once
        during the fade renders the rest of it at once), else a stolen one
        if stealIfNoneAvailable. */
    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber,
                                           bool stealIfNoneAvailable) const override;

    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    /** All sound off stops every note at once, with the quick fade (JUCE
        would release them as all notes off does); everything else as JUCE
        does. */
    void handleMidiEvent (const juce::MidiMessage& message) override;

    /** The mod wheel (and a reset of all controllers) and the channel's
        pressure reach every note's modulation, a note started later too;
        the rest as JUCE does. */
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;

    /** While an MPE zone is active (MpeInputs), a member channel's
        pressure is its note's alone, and leaves the channel pressure that
        every note reads as it was. */
    void handleChannelPressure (int midiChannel, int channelPressureValue) override;

    /** An MPE zone's master channel bends every note of the zone. */
    void handlePitchWheel (int midiChannel, int wheelValue) override;

    /** The sustain pedal on an MPE zone's master channel holds the notes of
        every member channel too. */
    void handleSustainPedal (int midiChannel, bool isDown) override;

    /** What modulates every note alike: the voices read it, the processor
        moves its clock on around every block it renders (audio thread). */
    ModulationInputs& getModulationInputs() noexcept { return modulationInputs; }

    /** What an MPE controller has configured and sent, for the voices. */
    const MpeInputs& getMpeInputs() const noexcept { return mpeInputs; }

    /** In poly mode as JUCE plays notes. In mono and legato (PlayingSettings)
        one voice plays the key pressed last: a new key takes over the
        sounding note (mono: starting it again from its level; legato: only
        moving its pitch while another key is held), and releasing it gives
        the note back to the latest key still held. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;

    /** For tests: called on the installing thread half-way through building
        a sound (after the mid's records and playback states, before the
        side's). */
    void setInstallHookForTesting (std::function<void()> hook) { installHook = std::move (hook); }

private:
    ModulationInputs modulationInputs;
    MpeInputs mpeInputs;

    /** What one install gives the voices: the room of each voice's mid and
        side synthesizers (and of its faders), made for the largest of the
        zones' sounds, and each voice's zones (records alone), which play in
        that room. */
    struct StereoSound
    {
        std::unique_ptr<Additive::PoolSound> mid, side;
        std::vector<VoiceZones> voices;
    };

    /** The room, without records, for synthesizers that hold at most
        maxSounding partials at once, for each voice and its fader. */
    std::unique_ptr<Additive::PoolSound> buildRoom (std::size_t maxSounding) const;

    /** Publishes silence when a sound could not be built. handOverLock must
        be held. */
    void publishSilence() noexcept;

    // Keeps the hand-over's installing side to one thread at a time (an
    // install, or freeing what the audio thread gave back); the audio
    // thread and the host's preparation call never take it.
    mutable std::mutex handOverLock;
    double installedRate = 0.0;
    std::function<void()> installHook;

    Additive::HandOver<StereoSound> handOver;

    // Audio thread: the sound taken last, until every voice has installed
    // its part of it (a voice fading out a note installs when it ends).
    StereoSound* installing = nullptr;

    /** A key held while a single voice plays, latest last. */
    struct HeldKey
    {
        int channel = 0, note = 0;
        float velocity = 0.0f;
    };

    // At most every note on every channel; fixed, so nothing allocates on
    // the audio thread.
    std::array<HeldKey, 16 * 128> heldKeys {};
    size_t heldCount = 0;

    void forgetKey (int midiChannel, int midiNoteNumber) noexcept;

    /** The voices' settings' mode (poly while there are no voices). */
    PlayingSettings::VoiceMode voiceMode() const noexcept;
    bool playsOneVoice() const noexcept;

    /** The voice sounding (the single voice's note), or null. */
    juce::SynthesiserVoice* soundingVoice() const noexcept;

    /** Plays the key on the single voice: the sounding note continues into
        it (retriggered or not), or a free voice starts it. */
    void playOnSingleVoice (const HeldKey& key, bool legato);

    /** Gives installing back once no voice waits to install from it, or at
        once when force is set (each voice's fade goes into its tail). */
    void finishInstalling (bool force) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdditiveSynthesiser)
};
