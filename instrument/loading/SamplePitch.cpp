#include "instrument/loading/SamplePitch.h"

#include "instrument/loading/SampleAnalyzer.h"
#include "instrument/vask/PitchDetector.h"
#include "tovrin/core/Parameter.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::optional<SamplePitchSettings> SamplePitchSettings::forDetectedPitch (double detectedPitch,
                                                                         const tovrin::Parameter& pitchParameter,
                                                                         const tovrin::Parameter& resolutionParameter)
{
    if (! (std::isfinite (detectedPitch) && detectedPitch > 0.0))
        return std::nullopt;

    SamplePitchSettings settings;
    settings.pitch = std::clamp (detectedPitch, pitchParameter.getMinValue(), pitchParameter.getMaxValue());
    settings.resolution = std::clamp (settings.pitch * 0.8, resolutionParameter.getMinValue(), resolutionParameter.getMaxValue());
    return settings;
}

double detectSamplePitch (const juce::String& path)
{
    return detectSamplePitchIfReadable (path).value_or (0.0);
}

std::optional<double> detectSamplePitchIfReadable (const juce::String& path)
{
    auto opened = SampleAnalyzer::openSampleFile (path);

    if (opened.reader == nullptr)
        return std::nullopt;

    // The first channel only: the pitch is detected on it alone. The reader
    // turns what is no finite number into 0.
    auto& reader = *opened.reader;
    std::vector<float> samples ((size_t) reader.getNumFrames());
    size_t position = 0;

    while (position < samples.size())
    {
        float* const channel[] = { samples.data() + position };
        const int n = reader.read (channel, 1, (int) std::min<size_t> (1 << 16, samples.size() - position));

        if (n <= 0)
            break;

        position += (size_t) n;
    }

    if (position == 0)
        return 0.0;

    vask::PitchDetector detector;
    detector.setSampleRate (reader.getSampleRate());
    return detector.detectPitch (samples.data(), (int) position);
}
