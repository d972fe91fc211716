#pragma once

#include "additive/synthesis/RealTimeSynthesizer.h"
#include "instrument/voices/ModulationInputs.h"
#include "instrument/voices/MpeInputs.h"
#include "instrument/voices/NoteEnvelope.h"
#include "instrument/voices/NoteModulation.h"
#include "instrument/voices/PlayingSettings.h"
#include "instrument/voices/VoiceZones.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** One voice of the pool: plays all partials of the current sample at the
    pitch of its note, in stereo, bent by the pitch wheel, with a gain from the note's
    velocity, under the note's envelope (NoteEnvelope: attack, hold while the
    key is down, release to exactly 0), sample by sample, wherever the host's
    blocks or MIDI events split it. The settings (PlayingSettings) may change
    while a note sounds: a new attack or release time changes the ramp under
    way from where it stands, and the bend glides to where the wheel, the
    range and the sample's pitch put it. A voice frees itself once all its partials are over.

    The sound is two sets of partials, the mid (the mean of the sample's
    channels) and the side (half their difference), each played by a
    synthesizer of its own at the same pitch, hold, loop, speed and noise into a
    buffer of its own; the voice writes left = mid + w side and right =
    mid - w side, w being the width (PlayingSettings), so a width of 0 plays
    exactly the mean, and a mono sample, whose side has no partials, plays
    exactly as the mid alone. A note started at width 0, or with a sound
    without a side, never renders the side, and costs what the mid alone
    does; a note started wider follows the width as it changes. A note
    that holds plays the side locked to the mid (StereoPartials), so that
    its held partials do not beat. A mono output gets the mid.

    A note stopped at once (the voice taken for another note, a new sound,
    all sound off) does not stop dead: it plays on under QuickFade over the
    next blocks, on the voice's second pair of synthesizers (mid and side),
    which shares the note's records while it fades, while the voice is
    already free and its next note plays on the first; so cutting every
    voice at once, or taking every voice for new notes, costs no more than
    playing them. A new sound waits for the fade to end to be installed in
    the fading pair. Only a
    voice stopped at once again while it still fades renders the rest of the
    first fade there and then, into a tail buffer played on from there; free
    voices that are not fading take new notes first (AdditiveSynthesiser).

    Only the audio thread touches a voice while the host renders: new sounds
    reach it through the pool's hand-over (AdditiveSynthesiser), so the voice
    needs no lock. The host's preparation calls (rate, block size) come while
    it does not render.

    While some modulation slot has a source (ModulationSettings), the note
    moves its modulation (NoteModulation) on its grid, as it does the bend:
    the pitch at once, within the partials' segments
    (RealTimeSynthesizer::setPitchNow), the level and the width ramped
    across each step, the noise, speed and Formant set at each step. With
    nothing routed the note plays as it did before modulation existed.

    A note on an MPE controller's member channel (MpeInputs) is bent by its
    channel's wheel over the per-note range and its zone's master wheel,
    its pitch moving at once on the same grid, and its channel's pressure
    and slide are its own sources.
*/
class AdditiveVoice : public juce::SynthesiserVoice
{
public:
    /** Room reserved for the voice's render buffer. */
    static constexpr int reservedBlockSize = 8192;

    /** The voice reads settings and the pool's modulation and MPE inputs
        (shared by the pool, which outlives it). */
    AdditiveVoice (const PlayingSettings& settings, const ModulationInputs& inputs, const MpeInputs& mpe);

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    /** The slide (CC 74) of the note's channel, its own on an MPE member
        channel; a reset of all controllers lets go of the slide and the
        pressure. */
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void aftertouchChanged (int newAftertouchValue) override { modulation.setPolyAftertouch (newAftertouchValue); }

    /** The pressure of the note's channel, its own on an MPE member channel. */
    void channelPressureChanged (int newChannelPressureValue) override { modulation.setPressure (newChannelPressureValue); }
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    void setCurrentPlaybackSampleRate (double newRate) override;

    /** One sound of an install: what a synthesizer plays, and the room
        (without records) that the fading one takes from it. */
    struct SoundPart
    {
        Additive::SynthesizerSound& sound;
        Additive::SynthesizerSound& fader;
    };

    /** Plays the zones from the next note on, in the room of mid and side:
        swaps the rooms into the playing synthesizers and the zones into the
        voice, leaving what they held before in them to be freed elsewhere,
        and swaps the faders (the same room, without records) into the
        fading synthesizers once the note fading out (if any) has ended;
        they must live until then (hasSoundWaiting). A note plays the mid
        and the side of the zone its key and velocity pick (the side locked
        to the mid while it holds). The voice must be stopped. For the audio
        thread: allocates and frees nothing. */
    void install (SoundPart mid, SoundPart side, VoiceZones& zones) noexcept;

    /** A sound given to install() waits for the fade to end. */
    bool hasSoundWaiting() const noexcept { return waitingMid != nullptr; }

    /** A note stopped at once is still fading out. */
    bool isFading() const noexcept { return fadeLength > 0; }

    /** Renders what is left of the fade into the tail at once, and installs
        the sound waiting for it. For the audio thread. */
    void completeFade() noexcept;

    /** The next startNote continues the note sounding, if any, rather than
        starting one beside it (a single voice's next key): with retrigger
        the note starts again from the level it has reached, the last one
        fading out under it, else it sounds on; either way its pitch glides
        from the last note's over the glide time (PlayingSettings). */
    void continueWithNextNote (bool retrigger) noexcept;

    /** The settings the voice plays by. */
    const PlayingSettings& getSettings() const noexcept { return settings; }

    /** Grows the render buffer and prepares the synthesizer ahead of time,
        so that blocks up to this size render in one piece; nothing allocates
        on the audio thread whatever the block. Not while the audio thread
        renders. */
    void reserveBlockSize (int numSamples);

    /** The gain the voice renders at now (its envelope's). */
    double getLevel() const noexcept { return envelope.getGain(); }

    /** Seconds of the sample the note plays now, as of the last block; -1
        while the voice is silent. Any thread. */
    float getPlayhead() const noexcept { return playhead.load (std::memory_order_relaxed); }

    /** Muted (while the host bypasses the instrument), the voice renders
        nothing and its note stands still; a note stopped meanwhile, with or
        without a release, ends at once, and nothing fades out of it. */
    void setMuted (bool shouldBeMuted) noexcept;

    /** Stops the note and drops what fades out of earlier ones, at once. */
    void silence() noexcept;

    /** Partials that could not start at their own sample (never, unless
        something is wrong with the room made for them). */
    std::int64_t getSkippedPartials() const noexcept
    {
        return playing->mid.getSkippedPartials() + playing->side.getSkippedPartials() + fading->mid.getSkippedPartials()
               + fading->side.getSkippedPartials();
    }

    /** The zone the voice's note plays (or played last); 0 before any. */
    int getZone() const noexcept { return zoneNow; }

    /** The playback records of the mid of the zone the voice plays (or
        played last), shared with the other voices. */
    const Additive::PartialStructs& getPartialStructs() const noexcept
    {
        return zoneSounds.zones[(size_t) zoneNow].mid.partialStructs;
    }

private:
    void endNote();
    void renderPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Starts the fade of the note playing, over the next blocks, on the
        fading pair of synthesizers; the other pair takes its records for the
        next note. */
    void startFade() noexcept;

    /** Renders the fade's next numSamples samples (at most what is left of
        it) into left and right (null: a mono output, which gets the mid),
        adding, and ends the fade once it is over. */
    void renderFade (float* left, float* right, int numSamples) noexcept;

    /** Ends the fade where it stands, and installs the sounds waiting for it
        in the fading pair, or lets go of the records they shared. */
    void endFade() noexcept;

    /** Renders what is left of the fade into the tail. */
    void fadeOutIntoTail() noexcept;
    void playTail (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Takes the settings' times and bend range, as they are now. */
    void followSettings() noexcept;

    /** Loops the mid and the side over the settings' region, both at the
        ends where the time keeper's sound may loop, so that they wrap
        together; or lets them run on once the loop is off. */
    void followLoop() noexcept;

    /** Renders the mid into midBuffer and, when the note plays it, the side
        into sideBuffer, moving the bend toward its target every bendStep
        samples of the note while they differ. */
    void renderSynthesizers (int numSamples) noexcept;
    void processSynthesizers (int offset, int numSamples) noexcept;

    /** Turns the mid and side buffers into left and right in place, the
        width gliding from where it stood to the settings' over the samples. */
    void mixSide (int numSamples) noexcept;

    /** Adds the buffers under the envelope into the output's channels
        (left and right, or the mid alone on a mono output), moving the
        envelope on; returns how many sounded (NoteEnvelope::addTo). */
    int addToOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** The synthesizer that keeps the note's time: the mid's, or the
        side's for a sound that has no mid. */
    const Additive::RealTimeSynthesizer& timeKeeper() const noexcept;
    bool isSoundOver() const noexcept;
    bool hasSide() const noexcept;
    void applyBend() noexcept;

    /** The zone a key plays at a velocity (0 to 1), -1 for none: the
        heaviest of those the morph blends, which with morphing off is the
        zone covering the key and velocity (ZoneMorph). With no zones at all
        the note plays the first, silent one, as a voice with no sound. */
    int zoneFor (int key, float velocity) const noexcept;

    /** Gives the playing synthesizers the records of a zone, the side
        locked to the mid when the note holds. */
    void playZone (int zone, bool holds) noexcept;

    /** renderSynthesizers while some slot has a source: the modulation
        moves on at every grid point too. */
    void renderModulated (int numSamples) noexcept;

    /** One step of the bend toward target and of the glide. */
    void moveBendAndGlide (double target) noexcept;

    /** What the synthesizers play by: the note's frequency, and the Noise,
        Speed and Formant with the modulation's. */
    struct Played
    {
        double frequency, noise, speed, formant;
        bool operator!= (const Played& other) const noexcept
        {
            return frequency != other.frequency || noise != other.noise || speed != other.speed || formant != other.formant;
        }
    };

    /** The note's frequency with the bend, the glide and the modulation. */
    double pitchedFrequency() const noexcept;
    Played playedFor (double frequency) const noexcept;

    /** The Noise, Speed and Formant with the modulation's, to the synthesizers. */
    void applyTargets() noexcept;

    /** What the modulation adds to target: exactly 0 while nothing is routed. */
    double modulated (NoteModulation::Target target) const noexcept { return modulating ? modulation.get (target) : 0.0; }

    /** The level's and the width's ramps over samples [offset, offset + n)
        of the piece, which start at the note's sample noteSamples, into
        levelBuffer and widthBuffer. */
    void rampModulatedLevel (int offset, int n) noexcept;
    void rampModulatedWidth (int offset, int n) noexcept;

    /** Starts the glide from the continued note's pitch to the note's. */
    void startGlide() noexcept;

    /** Moves the glide on to noteSamples (on the bend's grid). */
    void advanceGlide() noexcept;

    /** Gives the continuing note its new key, without starting it again. */
    void moveNote (int midiNoteNumber, int currentPitchWheelPosition) noexcept;

    /** Where the bend glides to: the wheel's bend, the transpose and fine
        tuning, and the shift that plays the sound at the live sample pitch
        (PlayingSettings), so that a new tuning or Sample Pitch glides in as
        a wheel move does, with no click. */
    double targetShift() const noexcept;

    /** The MIDI channel the voice's note plays on (1 before any). */
    int playingChannel() const noexcept;

    /** The note's own bend is on an MPE member channel: it moves the pitch
        at once, within the partials' segments, as a vibrato does. */
    bool bendsAtOnce() const noexcept { return mpe.isMemberChannel (noteChannel); }

    const PlayingSettings& settings;
    const ModulationInputs& inputs;
    const MpeInputs& mpe;
    int noteChannel = 1;
    NoteEnvelope envelope;
    NoteModulation modulation;
    bool modulating = false;         // some slot has a source, as of the piece being rendered
    bool hostStartKnown = false;     // the note's first sample on the host's clock is set
    bool pitchModulated = false;     // the pitch last applied had modulation in it
    bool widthModulated = false;     // the piece being rendered has its width in widthBuffer
    double noteGain = 0.0;           // the envelope's full level: its source's 1
    Played played {};                // as last given to the synthesizers
    double noteFrequency = 440.0;
    int pitchWheel = 8192;
    double bendNow = 0.0;            // semitones the note is shifted by (targetShift, glided)

    // The glide from the last note's pitch: semitones it started away from
    // the note's key, when (in noteSamples) and over how many samples.
    double glideFrom = 0.0;
    double glideNow = 0.0;
    std::int64_t glideStart = 0;
    double glideLength = 0.0;

    // Set by continueWithNextNote for the next start: the note playing goes
    // on (legato) or starts again (retriggers) from where it was.
    bool continues = false;
    bool retriggers = false;
    double continuedLevel = 0.0;
    double continuedPitch = 0.0;  // the last note's frequency, glide included
    std::int64_t noteSamples = 0;    // rendered since the note started
    bool isPlaying = false;
    bool muted = false;
    bool sidePlays = false;          // the note renders the side
    double widthNow = 0.0;           // the width the side plays at (PlayingSettings::getWidth, glided)
    std::atomic<float> playhead { -1.0f };   // for displays; written by the audio thread

    // Notes this voice has started: with the note number, each note's noise
    // seed, so that successive notes differ and a render repeats exactly.
    std::uint32_t notesStarted = 0;

    // What fades out of notes stopped at once, left and right, played from
    // tailStart to tailEnd; room for the fade at the highest rate a host uses.
    std::array<std::vector<float>, 2> tail;
    int tailStart = 0;
    int tailEnd = 0;

    // The note fading out: its envelope where it was stopped, samples of
    // the fade done and its length (0: no fade), whether it plays its side
    // and at which width, and the faders' room to install when it is over.
    NoteEnvelope fadeEnvelope;
    int fadeDone = 0;
    int fadeLength = 0;
    bool fadeSidePlays = false;
    double fadeWidth = 0.0;
    Additive::SynthesizerSound* waitingMid = nullptr;
    Additive::SynthesizerSound* waitingSide = nullptr;

    // The mid and the side of the piece being rendered; mixSide makes them
    // left and right.
    std::vector<float> midBuffer, sideBuffer;

    // The width each sample of the piece plays at, while it is modulated.
    std::vector<float> widthBuffer, levelBuffer;

    // A note's synthesizers, the mid's and the side's.
    struct Synthesizers
    {
        Additive::RealTimeSynthesizer mid, side;
    };

    // The note's pair and the one fading out the note before, which swap at
    // every stop at once. Between fades the fading pair holds no records:
    // only the room for the sound's.
    Synthesizers pairs[2];
    Synthesizers* playing = &pairs[0];
    Synthesizers* fading = &pairs[1];

    // The zones the notes choose from, their records kept here while the
    // playing synthesizers share them, so that choosing frees nothing.
    VoiceZones zoneSounds;
    int zoneNow = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdditiveVoice)
};
