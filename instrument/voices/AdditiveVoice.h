#pragma once

#include "additive/synthesis/RealTimeSynthesizer.h"
#include "instrument/voices/NoteEnvelope.h"
#include "instrument/voices/PlayingSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

/** One voice of the pool: plays all partials of the current sample at the
    pitch of its note, bent by the pitch wheel, with a gain from the note's
    velocity, under the note's envelope (NoteEnvelope: attack, hold while the
    key is down, release to exactly 0), sample by sample, wherever the host's
    blocks or MIDI events split it. The settings (PlayingSettings) may change
    while a note sounds: a new attack or release time changes the ramp under
    way from where it stands, and the bend glides to where the wheel, the
    range and the sample's pitch put it. A voice frees itself once all its partials are over.

    A note stopped at once (the voice taken for another note, a new sound,
    all sound off) does not stop dead: it plays on under QuickFade over the
    next blocks, on the voice's second synthesizer, which shares the note's
    records while it fades, while the voice is already free and its next
    note plays on the first; so cutting every voice at once, or taking every
    voice for new notes, costs no more than playing them. A new sound waits
    for the fade to end to be installed in the fading synthesizer. Only a
    voice stopped at once again while it still fades renders the rest of the
    first fade there and then, into a tail buffer played on from there; free
    voices that are not fading take new notes first (AdditiveSynthesiser).

    Only the audio thread touches a voice while the host renders: new sounds
    reach it through the pool's hand-over (AdditiveSynthesiser), so the voice
    needs no lock. The host's preparation calls (rate, block size) come while
    it does not render.
*/
class AdditiveVoice : public juce::SynthesiserVoice
{
public:
    /** Room reserved for the voice's render buffer. */
    static constexpr int reservedBlockSize = 8192;

    /** The voice reads settings (shared by the pool, which outlives it). */
    explicit AdditiveVoice (const PlayingSettings& settings);

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int, int) override {}
    void aftertouchChanged (int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    void setCurrentPlaybackSampleRate (double newRate) override;

    /** Plays sound from the next note on: swaps it in, leaving the previous
        sound in it to be freed elsewhere, and swaps fader (the same room,
        without records) into the fading synthesizer once the note fading
        out (if any) has ended; fader must live until then (hasSoundWaiting).
        The voice must be stopped. For the audio thread: allocates and frees
        nothing. */
    void install (Additive::SynthesizerSound& sound, Additive::SynthesizerSound& fader) noexcept;

    /** A sound given to install() waits for the fade to end. */
    bool hasSoundWaiting() const noexcept { return waitingSound != nullptr; }

    /** A note stopped at once is still fading out. */
    bool isFading() const noexcept { return fadeLength > 0; }

    /** Renders what is left of the fade into the tail at once, and installs
        the sound waiting for it. For the audio thread. */
    void completeFade() noexcept;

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
    std::int64_t getSkippedPartials() const noexcept { return synthesizer->getSkippedPartials() + fading->getSkippedPartials(); }

    /** The playback records the voice plays, shared with the other voices. */
    const Additive::PartialStructs& getPartialStructs() const noexcept { return synthesizer->getPartialStructs(); }

private:
    void endNote();
    void renderPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Starts the fade of the note playing, over the next blocks, on the
        fading synthesizer; the other one takes its records for the next note. */
    void startFade() noexcept;

    /** Renders the fade's next numSamples samples (at most what is left of
        it) into destination, adding, and ends the fade once it is over. */
    void renderFade (float* destination, int numSamples) noexcept;

    /** Ends the fade where it stands, and installs the sound waiting for it
        in the fading synthesizer, or lets go of the records it shared. */
    void endFade() noexcept;

    /** Renders what is left of the fade into the tail. */
    void fadeOutIntoTail() noexcept;
    void playTail (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Takes the settings' times and bend range, as they are now. */
    void followSettings() noexcept;

    /** Renders the synthesizer into outputBuffer, moving the bend toward
        its target every bendStep samples of the note while they differ. */
    void renderSynthesizer (int numSamples) noexcept;
    void applyBend() noexcept;

    /** Where the bend glides to: the wheel's bend plus the shift that plays
        the sound at the live sample pitch (PlayingSettings), so that a new
        Sample Pitch glides in as a wheel move does, with no click. */
    double targetShift() const noexcept;

    const PlayingSettings& settings;
    NoteEnvelope envelope;
    double noteFrequency = 440.0;
    int pitchWheel = 8192;
    double bendNow = 0.0;            // semitones the note is shifted by (targetShift, glided)
    std::int64_t noteSamples = 0;    // rendered since the note started
    bool isPlaying = false;
    bool muted = false;
    std::atomic<float> playhead { -1.0f };   // for displays; written by the audio thread

    // Notes this voice has started: with the note number, each note's noise
    // seed, so that successive notes differ and a render repeats exactly.
    std::uint32_t notesStarted = 0;

    // What fades out of notes stopped at once, played from tailStart to
    // tailEnd; room for the fade at the highest rate a host uses.
    std::vector<float> tail;
    int tailStart = 0;
    int tailEnd = 0;

    // The note fading out: its envelope where it was stopped, samples of
    // the fade done and its length (0: no fade), and the fader's room to
    // install when it is over.
    NoteEnvelope fadeEnvelope;
    int fadeDone = 0;
    int fadeLength = 0;
    Additive::SynthesizerSound* waitingSound = nullptr;

    std::vector<float> outputBuffer;

    // The note's synthesizer and the one fading out the note before, which
    // swap at every stop at once. Between fades the fading one holds no
    // records: only the room for the sound's.
    Additive::RealTimeSynthesizer synthesizers[2];
    Additive::RealTimeSynthesizer* synthesizer = &synthesizers[0];
    Additive::RealTimeSynthesizer* fading = &synthesizers[1];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdditiveVoice)
};
