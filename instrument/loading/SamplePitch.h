#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tovrin
{
class Parameter;
}

/** What a chosen sample sets: its pitch and an analysis resolution of 0.8
    times it, each within its parameter's range. */
struct SamplePitchSettings
{
    double pitch = 0.0;
    double resolution = 0.0;

    /** Settings for a detected pitch, or none when no pitch was found (0):
        the parameters then keep their values. */
    static std::optional<SamplePitchSettings> forDetectedPitch (double detectedPitch,
                                                               const tovrin::Parameter& pitchParameter,
                                                               const tovrin::Parameter& resolutionParameter);
};

/** The pitch of an audio file's first channel in Hz, from the whole file
    (of a stereo file whose first channel has none, its second's); 0 when
    the file cannot be read the way a sample is loaded, or when it has no
    pitch. Runs on the calling thread. */
double detectSamplePitch (const juce::String& path);

/** As detectSamplePitch, but none when the file cannot be read, so that a
    caller can tell an unreadable file from one without a pitch. */
std::optional<double> detectSamplePitchIfReadable (const juce::String& path);
