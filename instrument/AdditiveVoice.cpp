#include "instrument/AdditiveVoice.h"

#include "instrument/AdditiveSound.h"

#include <algorithm>
#include <cmath>
#include <limits>

AdditiveVoice::AdditiveVoice (double releaseTimeSeconds)
    : releaseTime (releaseTimeSeconds),
      releaseSamples ((int) (releaseTimeSeconds * getSampleRate()))
{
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
    // Equal temperament, A4 = note 69 = 440 Hz.
    synthesizer.setPitch (440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0));
    isPlaying = true;
}

void AdditiveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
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
        endNote();
    }
}

void AdditiveVoice::endNote()
{
    isPlaying = false;
    tailOff = 0.0;
    clearCurrentNote();
}

void AdditiveVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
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
        return;
    }

    // Sample i of the release sounds at level - i * releasePerSample while
    // that is above 0; the samples after it are silent.
    const double samplesLeft = releasePerSample > 0.0 ? level / releasePerSample : 0.0;
    const int sounding = (int) std::min<double> (numSamples, std::ceil (samplesLeft - 1e-9));
    const double end = level - sounding * releasePerSample;

    if (sounding > 0)
        buffer.addFromWithRamp (0, startSample, outputBuffer.data(), sounding, (float) level, (float) end);

    level = end;

    if (sounding < numSamples || level <= 0.0)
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
}

void AdditiveVoice::reserveBlockSize (int numSamples)
{
    const int size = std::max (numSamples, reservedBlockSize);
    outputBuffer.resize ((size_t) size);
    synthesizer.prepare (synthesizer.getSampleRate(), size);
}
