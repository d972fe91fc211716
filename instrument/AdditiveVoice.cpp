#include "instrument/AdditiveVoice.h"

#include "instrument/AdditiveSound.h"
#include "instrument/QuickFade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // The tail has room for the quick fade at rates up to this.
    constexpr double highestRate = 768000.0;
}

AdditiveVoice::AdditiveVoice (double releaseTimeSeconds)
    : releaseTime (releaseTimeSeconds),
      releaseSamples ((int) (releaseTimeSeconds * getSampleRate()))
{
    tail.resize ((size_t) QuickFade::length (highestRate));
    outputBuffer.resize (reservedBlockSize);
    synthesizer.prepare (synthesizer.getSampleRate(), reservedBlockSize);
}

bool AdditiveVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<AdditiveSound*> (sound) != nullptr;
}

void AdditiveVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    level = (double) velocity;
    tailOff = 0.0;
    synthesizer.reset();
    synthesizer.setNoiseSeed (++notesStarted * 0x9e3779b9u + (std::uint32_t) midiNoteNumber);
    // Equal temperament, A4 = note 69 = 440 Hz.
    synthesizer.setPitch (440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0));
    isPlaying = true;
}

void AdditiveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff && ! muted)
    {
        // A second release request changes nothing.
        if (tailOff == 0.0)
        {
            tailOff = 1.0;
            releasePerSample = releaseSamples > 0 ? level / releaseSamples : level;
        }
    }
    else
    {
        if (isPlaying && ! muted)
            fadeOutIntoTail();

        endNote();
    }
}

void AdditiveVoice::endNote()
{
    isPlaying = false;
    tailOff = 0.0;
    clearCurrentNote();
}

void AdditiveVoice::setMuted (bool shouldBeMuted) noexcept
{
    muted = shouldBeMuted;

    if (muted)
        tailStart = tailEnd = 0;
}

void AdditiveVoice::silence() noexcept
{
    if (isVoiceActive())
        endNote();

    tailStart = tailEnd = 0;
}

double AdditiveVoice::gainAhead (int i) const noexcept
{
    return tailOff == 0.0 ? level : std::max (0.0, level - i * releasePerSample);
}

void AdditiveVoice::fadeOutIntoTail() noexcept
{
    const int length = std::min ({ QuickFade::length (getSampleRate()), (int) tail.size(), (int) outputBuffer.size() });

    // What is left of an earlier tail moves to the front; the new one adds to it.
    const int left = tailEnd - tailStart;
    std::copy (tail.begin() + tailStart, tail.begin() + tailEnd, tail.begin());
    std::fill (tail.begin() + left, tail.begin() + std::max (left, length), 0.0f);
    tailStart = 0;
    tailEnd = std::max (left, length);

    // The note's next samples: the synthesizer stands exactly where the
    // note stops.
    std::fill_n (outputBuffer.begin(), length, 0.0f);
    synthesizer.process (outputBuffer.data(), length);

    for (int i = 0; i < length; ++i)
        tail[(size_t) i] += outputBuffer[(size_t) i] * (float) gainAhead (i) * QuickFade::gain (i, length);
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

    // In pieces that fit the render buffer, which never grows here: a host
    // may pass a longer block than it announced.
    const int piece = std::max (1, (int) std::min<size_t> (outputBuffer.size(), (size_t) std::numeric_limits<int>::max()));

    for (int done = 0; done < numSamples && isPlaying;)
    {
        const int n = std::min (piece, numSamples - done);
        renderPiece (buffer, startSample + done, n);
        done += n;
    }
}

void AdditiveVoice::renderPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    std::fill_n (outputBuffer.begin(), numSamples, 0.0f);
    synthesizer.process (outputBuffer.data(), numSamples);

    if (tailOff == 0.0)
    {
        buffer.addFrom (0, startSample, outputBuffer.data(), numSamples, (float) level);
    }
    else
    {
        // Sample i of the release sounds at level - i * releasePerSample
        // while that is above 0; the samples after it are silent.
        const double samplesLeft = releasePerSample > 0.0 ? level / releasePerSample : 0.0;
        const int sounding = (int) std::min<double> (numSamples, std::ceil (samplesLeft - 1e-9));
        const double end = level - sounding * releasePerSample;

        if (sounding > 0)
            buffer.addFromWithRamp (0, startSample, outputBuffer.data(), sounding, (float) level, (float) end);

        level = end;

        if (sounding < numSamples || level <= 0.0)
        {
            endNote();
            return;
        }
    }

    // Nothing more will sound: the voice is free for another note, even
    // while its key or the sustain pedal is still down.
    if (synthesizer.isFinished())
        endNote();
}

void AdditiveVoice::setCurrentPlaybackSampleRate (double newRate)
{
    // Hosts only pass real rates; anything else keeps the current one.
    if (! (newRate > 0.0))
        return;

    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);
    synthesizer.setSampleRate (newRate);
    releaseSamples = (int) (releaseTime * newRate);
    tailStart = tailEnd = 0;
}

void AdditiveVoice::reserveBlockSize (int numSamples)
{
    const int size = std::max (numSamples, reservedBlockSize);
    outputBuffer.resize ((size_t) size);
    synthesizer.prepare (synthesizer.getSampleRate(), size);
}
