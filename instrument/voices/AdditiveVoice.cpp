#include "instrument/voices/AdditiveVoice.h"

#include "instrument/voices/AdditiveSound.h"
#include "instrument/voices/QuickFade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // The tail has room for the quick fade at rates up to this.
    constexpr double highestRate = 768000.0;

    // The bend moves every this many samples of a note, by a share of the
    // way left each time: a step of the wheel glides over about 5 ms at
    // 44.1 kHz instead of jumping.
    constexpr int bendStep = 32;
    constexpr double bendShare = 0.2;

    /** Semitones of bend for a 14-bit wheel position: the ends are exactly
        the range up and down, the centre (8192) none. */
    double bendFor (int wheel, double range)
    {
        const int offset = wheel - 8192;
        return range * (offset >= 0 ? offset / 8191.0 : offset / 8192.0);
    }

    /** Semitones that play a sound set up for installedPitch as if the
        sample had livePitch: exactly none when they agree (or either is
        unknown), so that a sound plays as installed until the pitch moves. */
    double shiftForSamplePitch (double installedPitch, double livePitch)
    {
        if (! (installedPitch > 0.0 && livePitch > 0.0) || installedPitch == livePitch)
            return 0.0;

        return 12.0 * std::log2 (installedPitch / livePitch);
    }
}

AdditiveVoice::AdditiveVoice (const PlayingSettings& sharedSettings)
    : settings (sharedSettings)
{
    envelope.setSampleRate (getSampleRate());
    tail.resize ((size_t) QuickFade::length (highestRate));
    outputBuffer.resize (reservedBlockSize);
    for (auto& synth : synthesizers)
        synth.prepare (synth.getSampleRate(), reservedBlockSize);
}

bool AdditiveVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<AdditiveSound*> (sound) != nullptr;
}

void AdditiveVoice::install (Additive::SynthesizerSound& sound, Additive::SynthesizerSound& fader) noexcept
{
    if (waitingSound != nullptr)
        completeFade();

    synthesizer->install (sound);

    // The note fading out keeps its sound to the end of the fade.
    if (isFading())
        waitingSound = &fader;
    else
        fading->install (fader);
}

void AdditiveVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    // The noise amount first: a reset starts the note at it, with no ramp.
    followSettings();
    synthesizer->reset();
    synthesizer->setNoiseSeed (++notesStarted * 0x9e3779b9u + (std::uint32_t) midiNoteNumber);

    // While the key is down the sound stops at the hold point.
    if (const double hold = settings.getHoldPercent(); hold >= 0.0)
        synthesizer->setHoldPoint (hold / 100.0 * synthesizer->getSoundLength());
    // Equal temperament, A4 = note 69 = 440 Hz.
    noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    pitchWheel = currentPitchWheelPosition;
    bendNow = targetShift();
    noteSamples = 0;
    applyBend();

    envelope.start (settings.gainForVelocity ((double) velocity));
    isPlaying = true;
}

void AdditiveVoice::pitchWheelMoved (int newPitchWheelValue)
{
    pitchWheel = newPitchWheelValue;
}

double AdditiveVoice::targetShift() const noexcept
{
    return bendFor (pitchWheel, settings.getBendRange())
           + shiftForSamplePitch (synthesizer->getSamplePitch(), settings.getSamplePitch());
}

void AdditiveVoice::applyBend() noexcept
{
    synthesizer->setPitch (bendNow == 0.0 ? noteFrequency : noteFrequency * std::pow (2.0, bendNow / 12.0));
}

void AdditiveVoice::followSettings() noexcept
{
    envelope.setAttackTime (settings.getAttackSeconds());
    envelope.setReleaseTime (settings.getReleaseSeconds());
    synthesizer->setNoiseAmount (settings.getNoiseAmount());
    synthesizer->setSpeed (settings.getSpeed());

    // Hold switched off while a note holds: the sound moves on.
    if (settings.getHoldPercent() < 0.0 && synthesizer->isHoldSet())
        synthesizer->releaseHold();
}

void AdditiveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff && ! muted)
    {
        // A second release request changes nothing. The sound moves on from
        // the hold point under the release.
        followSettings();
        envelope.release();
        synthesizer->releaseHold();
    }
    else
    {
        if (isPlaying && ! muted)
            startFade();

        endNote();
    }
}

void AdditiveVoice::endNote()
{
    isPlaying = false;
    playhead.store (-1.0f, std::memory_order_relaxed);
    envelope = NoteEnvelope();
    envelope.setSampleRate (getSampleRate());
    clearCurrentNote();
}

void AdditiveVoice::setMuted (bool shouldBeMuted) noexcept
{
    muted = shouldBeMuted;

    if (muted)
    {
        endFade();
        tailStart = tailEnd = 0;
    }
}

void AdditiveVoice::silence() noexcept
{
    if (isVoiceActive())
        endNote();

    endFade();
    tailStart = tailEnd = 0;
}

void AdditiveVoice::startFade() noexcept
{
    // Stopped at once again while the last one fades: that fade goes into
    // the tail.
    if (isFading())
        completeFade();

    // The synthesizer fades on exactly from where the note stops; the
    // envelope goes on from there as it would have. The other synthesizer
    // shares the records, with its own room, for the next note.
    std::swap (synthesizer, fading);
    synthesizer->shareSound (*fading);
    fadeEnvelope = envelope;
    fadeDone = 0;
    fadeLength = std::min (QuickFade::length (getSampleRate()), (int) tail.size());
}

void AdditiveVoice::renderFade (float* destination, int numSamples) noexcept
{
    const int n = std::min (numSamples, fadeLength - fadeDone);

    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, (int) outputBuffer.size());
        std::fill_n (outputBuffer.begin(), piece, 0.0f);
        fading->process (outputBuffer.data(), piece);

        for (int i = 0; i < piece; ++i)
        {
            const int k = fadeDone + i;
            destination[done + i] += outputBuffer[(size_t) i] * (float) fadeEnvelope.gainAhead (k)
                                     * QuickFade::gain (k, fadeLength);
        }

        fadeDone += piece;
        done += piece;
    }

    if (fadeDone >= fadeLength)
        endFade();
}

void AdditiveVoice::endFade() noexcept
{
    fadeDone = fadeLength = 0;

    // The note's synthesizer still holds the records the fade shared, unless
    // a new sound came meanwhile: then they go back with the fader's room.
    if (waitingSound != nullptr)
    {
        fading->install (*waitingSound);
        waitingSound = nullptr;
    }
    else
    {
        fading->dropSharedSound();
    }
}

void AdditiveVoice::completeFade() noexcept
{
    if (isFading())
        fadeOutIntoTail();

    endFade();
}

void AdditiveVoice::fadeOutIntoTail() noexcept
{
    const int length = fadeLength - fadeDone;

    // What is left of an earlier tail moves to the front; the rest of the
    // fade adds to it.
    const int left = tailEnd - tailStart;
    std::copy (tail.begin() + tailStart, tail.begin() + tailEnd, tail.begin());
    std::fill (tail.begin() + left, tail.begin() + std::max (left, length), 0.0f);
    tailStart = 0;
    tailEnd = std::max (left, length);
    renderFade (tail.data(), length);
}

void AdditiveVoice::playTail (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int n = std::min (numSamples, tailEnd - tailStart);

    if (n <= 0)
        return;

    buffer.addFrom (0, startSample, tail.data() + tailStart, n);
    tailStart += n;

    if (tailStart == tailEnd)
        tailStart = tailEnd = 0;
}

void AdditiveVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (muted)
        return;

    playTail (buffer, startSample, numSamples);

    if (isFading())
        renderFade (buffer.getWritePointer (0, startSample), numSamples);

    // In pieces that fit the render buffer, which never grows here: a host
    // may pass a longer block than it announced.
    const int piece = std::max (1, (int) std::min<size_t> (outputBuffer.size(), (size_t) std::numeric_limits<int>::max()));

    for (int done = 0; done < numSamples && isPlaying;)
    {
        const int n = std::min (piece, numSamples - done);
        renderPiece (buffer, startSample + done, n);
        done += n;
    }

    if (isPlaying)
        playhead.store ((float) synthesizer->getPlayTime(), std::memory_order_relaxed);
}

void AdditiveVoice::renderPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    followSettings();
    std::fill_n (outputBuffer.begin(), numSamples, 0.0f);
    renderSynthesizer (numSamples);

    const int sounded = envelope.addTo (buffer.getWritePointer (0, startSample), outputBuffer.data(), numSamples);

    // The release has reached 0: the rest is silent.
    if (sounded < numSamples || envelope.isOver())
    {
        endNote();
        return;
    }

    // Nothing more will sound: the voice is free for another note, even
    // while its key or the sustain pedal is still down.
    if (synthesizer->isFinished())
        endNote();
}

void AdditiveVoice::renderSynthesizer (int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const double target = targetShift();

        if (target == bendNow)
        {
            synthesizer->process (outputBuffer.data() + done, numSamples - done);
            noteSamples += numSamples - done;
            return;
        }

        // The bend moves on the note's own grid of bendStep samples.
        const int toStep = bendStep - (int) (noteSamples % bendStep);
        const int n = std::min (toStep, numSamples - done);

        if (noteSamples % bendStep == 0)
        {
            const double left = target - bendNow;
            bendNow = std::abs (left) < 1e-4 ? target : bendNow + bendShare * left;
            applyBend();
        }

        synthesizer->process (outputBuffer.data() + done, n);
        noteSamples += n;
        done += n;
    }
}

void AdditiveVoice::setCurrentPlaybackSampleRate (double newRate)
{
    // Hosts only pass real rates; anything else keeps the current one.
    if (! (newRate > 0.0))
        return;

    endFade();
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

    for (auto& synth : synthesizers)
        synth.setSampleRate (newRate);

    envelope.setSampleRate (newRate);
    tailStart = tailEnd = 0;
}

void AdditiveVoice::reserveBlockSize (int numSamples)
{
    const int size = std::max (numSamples, reservedBlockSize);
    outputBuffer.resize ((size_t) size);
    for (auto& synth : synthesizers)
        synth.prepare (synth.getSampleRate(), size);
}
