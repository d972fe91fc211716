/*
 * Synthesises a repeatable two-second mono signal and stores it as a WAV file. The file's name,
 * built from the kind and the rate cut to a whole number, serves as the cache key. A file already
 * there is returned without being read, so a change to the synthesis shows only once the old files
 * are deleted.
 */
#include "NoiseSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <random>

juce::File NoiseSamples::write (const juce::File& folder, Kind kind, double rate)
{
    // Indexed by the enum's value, so the order must follow Kind's.
    const char* const names[] = { "white", "band-passed", "harmonics-in" };
    const auto file = folder.getChildFile (juce::String (names[(int) kind]) + "-noise-" + juce::String ((int) rate) + ".wav");

    if (file.existsAsFile())
        return file;

    const int frames = (int) (2.0 * rate);
    const double w = 2.0 * M_PI * 1000.0 / rate, alpha = std::sin (w) / (2.0 * 2.0);
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    std::mt19937 generator (5);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    juce::AudioBuffer<float> audio (1, frames);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    for (int i = 0; i < frames; ++i)
    {
        // Drawn once per frame whatever the kind, so that the three kinds share one noise
        // sequence.
        const double x = white (generator);
        double value = 0.25 * x;

        if (kind == Kind::bandPassed)
        {
            // The x1 coefficient is zero in this band-pass; x1 is kept only to become x2.
            const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            value = 0.5 * y;
        }
        else if (kind == Kind::harmonicsInNoise)
        {
            double harmonics = 0.0;

            for (int k = 1; k <= 30; ++k)
                harmonics += 0.1 / k * std::cos (2.0 * M_PI * 440.0 * k * i / rate + k * k);

            // At 44100 Hz the ramp lasts 4410 frames: frame 0 gets 0, frame 2205 gets 0.5.
            const double fade = std::min (1.0, std::min (i, frames - i) / (0.1 * rate));
            value = fade * (harmonics + 0.003 * x);
        }

        audio.setSample (0, i, (float) value);
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        return {};

    return file;
}
