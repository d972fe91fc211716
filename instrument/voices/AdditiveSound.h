#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The one sound of the voice pool: every note on every channel plays the
    current sample's partials. */
class AdditiveSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
