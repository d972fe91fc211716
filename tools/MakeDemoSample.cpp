// murvane-demo-sample: writes the plucked string that murvane-render plays by
// default (tools/samples/plucked-string.wav): mono, 48 kHz, 16-bit, 2.5 s,
// pitch 220 Hz. The output is the same on every run.
//
//   murvane-demo-sample FILE

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pitch = 220.0;
constexpr double seconds = 2.5;

/** A plucked, slightly inharmonic string at pitch with a short noisy
    attack. */
std::vector<double> makePluckedString()
{
    std::vector<double> samples ((size_t) (seconds * sampleRate), 0.0);
    juce::Random random (2026);

    for (int harmonic = 1; harmonic <= 24; ++harmonic)
    {
        const double frequency = pitch * harmonic * std::sqrt (1.0 + 0.0003 * harmonic * harmonic);
        if (frequency > 0.45 * sampleRate)
            break;

        const double amplitude = 0.2 / std::pow (harmonic, 1.2);
        const double decay = 0.8 + 0.25 * harmonic;
        const double phase = random.nextDouble() * 2.0 * M_PI;

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double t = (double) i / sampleRate;
            samples[i] += amplitude * std::exp (-decay * t) * std::sin (2.0 * M_PI * frequency * t + phase);
        }
    }

    // The pluck: 30 ms of fading noise.
    for (size_t i = 0; i < (size_t) (0.03 * sampleRate); ++i)
        samples[i] += 0.05 * (random.nextDouble() * 2.0 - 1.0) * (1.0 - (double) i / (0.03 * sampleRate));

    return samples;
}
} // namespace

int main (int argc, char* argv[])
{
    const char* usage = "usage: murvane-demo-sample FILE\n";

    const std::string argument = argc == 2 ? argv[1] : "";

    if (argument == "-h" || argument == "--help")
    {
        std::cout << usage;
        return 0;
    }

    if (argc != 2 || argument.empty() || argument[0] == '-')
    {
        std::cerr << usage;
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto samples = makePluckedString();

    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, (int) i, (float) samples[i]);

    // Written next to the target and moved over it only when complete.
    juce::TemporaryFile temporary (file);
    bool written = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (stream->openedOk())
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));

        if (writer != nullptr)
        {
            auto* output = stream.release(); // the writer owns it now
            written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()) && writer->flush();
            output->flush();
            written = written && output->getStatus().wasOk();
        }
    }

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "murvane-demo-sample: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cerr << "Wrote " << file.getFullPathName() << "\n";
    return 0;
}
