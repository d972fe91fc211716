#pragma once

#include <juce_core/juce_core.h>

/** Two-second mono noise samples for measuring the instrument's noise,
    written into a work folder once and the same on every run. */
class NoiseSamples
{
public:
    enum class Kind
    {
        white,            // white noise, level 0.25
        bandPassed,       // white noise through a band-pass (RBJ, 1 kHz, Q 2)
        harmonicsInNoise  // 30 harmonics of 440 Hz (0.1 / k) in white noise 65 dB below them, faded in and out
    };

    /** The sample of kind at rate as a 24-bit WAV file in folder; an empty
        File if it could not be written. */
    static juce::File write (const juce::File& folder, Kind kind, double rate);
};
