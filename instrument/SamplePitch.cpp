/*
 * Finds a sample's pitch and derives the two analysis settings from it. detectSamplePitch reads
 * the file in chunks into one float array for the detector; its 0.0 for an unreadable file becomes
 * "no settings" in forDetectedPitch.
 */
#include "instrument/SamplePitch.h"

#include "instrument/SampleAnalyzer.h"
#include "tovrin/core/Parameter.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::optional<SamplePitchSettings> SamplePitchSettings::forDetectedPitch (double detectedPitch,
                                                                         const tovrin::Parameter& pitchParameter,
                                                                         const tovrin::Parameter& resolutionParameter)
{
    // Written as a negation so that NaN is refused along with infinity, zero and negative values.
    if (! (std::isfinite (detectedPitch) && detectedPitch > 0.0))
        return std::nullopt;

    SamplePitchSettings settings;
    settings.pitch = std::clamp (detectedPitch, pitchParameter.getMinValue(), pitchParameter.getMaxValue());
    // Taken from the pitch after clamping: 440 Hz gives 352 Hz, then kept within the resolution's
    // own range.
    settings.resolution = std::clamp (settings.pitch * 0.8, resolutionParameter.getMinValue(), resolutionParameter.getMaxValue());
    return settings;
}

double detectSamplePitch (juce::AudioFormatManager& formats, const juce::String& path, vask::PitchDetector& detector)
{
    auto opened = SampleAnalyzer::openSampleFile (formats, path);

    if (opened.reader == nullptr)
        return 0.0;

    // The first channel only: the pitch is detected on it alone.
    constexpr int chunkFrames = 1 << 16;
    const auto frames = (size_t) opened.frames;
    std::vector<float> samples (frames);
    juce::AudioBuffer<float> chunk (1, chunkFrames);

    for (size_t position = 0; position < frames; position += chunkFrames)
    {
        // The last chunk may be short: 100000 frames are read as 65536 and then 34464.
        const int n = (int) std::min<size_t> (chunkFrames, frames - position);

        if (! opened.reader->read (&chunk, 0, n, (juce::int64) position, true, false))
            return 0.0;

        std::copy_n (chunk.getReadPointer (0), n, samples.begin() + (std::ptrdiff_t) position);
    }

    // A damaged file may decode to anything; the detector needs numbers.
    for (float& x : samples)
        if (! std::isfinite (x))
            x = 0.0f;

    // Must precede detectPitch, which receives bare samples without their rate.
    detector.setSampleRate (opened.reader->sampleRate);
    return detector.detectPitch (samples.data(), (int) samples.size());
}
