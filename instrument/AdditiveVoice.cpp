#include "instrument/AdditiveVoice.h"

#include "instrument/AdditiveSound.h"

#include <algorithm>
#include <cmath>

AdditiveVoice::AdditiveVoice (double releaseTimeSeconds)
    : releaseTime (releaseTimeSeconds),
      releaseSamples ((int) (releaseTimeSeconds * getSampleRate()))
{
    outputBuffer.reserve (reservedBlockSize);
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
        if (tailOff == 0.0)
            tailOff = 1.0;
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
    if (! isPlaying || numSamples <= 0)
        return;

    synthesizer.synthesizeNext (numSamples);

    const double step = releaseStep (numSamples);

    buffer.addFromWithRamp (0, startSample, outputBuffer.data(), numSamples, (float) level, (float) (level - step));

    if (tailOff != 0.0)
    {
        level -= step;

        if (level <= 0.005)
            endNote();
    }
}

double AdditiveVoice::releaseStep (int numSamples) const noexcept
{
    if (tailOff == 0.0)
        return 0.0;

    // A release shorter than one sample ends within the sub-block.
    if (releaseSamples <= 0)
        return level;

    return std::min (numSamples * level / releaseSamples, level);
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
    outputBuffer.reserve ((size_t) std::max (numSamples, reservedBlockSize));
}
