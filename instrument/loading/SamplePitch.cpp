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
    // Scales the clamped pitch, not the detected one: a pitch of 100 gives 80, which is then
    // clamped to its own range.
    settings.resolution = std::clamp (settings.pitch * 0.8, resolutionParameter.getMinValue(), resolutionParameter.getMaxValue());
    return settings;
}

double detectSamplePitch (const juce::String& path)
{
    return detectSamplePitchIfReadable (path).value_or (0.0);
}

namespace
{
    /** The pitch of one channel of the file the reader reads from its start
        (first: the first channel, else the second); 0 when it has none. */
    double detectChannelPitch (SampleFileReader& reader, bool first)
    {
        // The reader turns what is no finite number into 0.
        std::vector<float> samples ((size_t) reader.getNumFrames());
        std::vector<float> other (first ? 0 : std::min<size_t> (1 << 16, samples.size()));
        size_t position = 0;

        while (position < samples.size())
        {
            const int chunk = (int) std::min<size_t> (1 << 16, samples.size() - position);
            float* const channels[] = { first ? samples.data() + position : other.data(), samples.data() + position };
            const int n = reader.read (channels, first ? 1 : 2, chunk);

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
}

std::optional<double> detectSamplePitchIfReadable (const juce::String& path)
{
    auto opened = SampleAnalyzer::openSampleFile (path);

    if (opened.reader == nullptr)
        return std::nullopt;

    // The first channel, as always; of a stereo file whose first channel
    // has no pitch (silent on the left, say), the second.
    const double pitch = detectChannelPitch (*opened.reader, true);

    if (pitch > 0.0 || opened.reader->getNumChannels() != 2)
        return pitch;

    opened = SampleAnalyzer::openSampleFile (path);
    return opened.reader != nullptr ? detectChannelPitch (*opened.reader, false) : 0.0;
}
