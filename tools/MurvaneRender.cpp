// murvane-render: analyses a sample (a built-in plucked string, or a file),
// plays a short phrase with it through the instrument, offline, and writes
// the result to a WAV file.
//
//   murvane-render <output.wav> [<sample file> <its pitch in Hz>]

#include "additive/Analyzer.h"
#include "additive/PartialUtils.h"
#include "instrument/MurvaneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** A plucked, slightly inharmonic string at pitch with a short noisy
        attack: the sample the demo plays when it is given none. */
    std::vector<double> makeDemoSample (double pitch, double seconds)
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

    /** The first channel of an audio file; empty if it cannot be read. */
    std::vector<double> readSample (const juce::File& file, double& fileRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples <= 0)
            return {};

        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        fileRate = reader->sampleRate;

        const auto* data = buffer.getReadPointer (0);
        return { data, data + buffer.getNumSamples() };
    }

    /** Analyses the samples into partials sorted by start time, with the
        resolution the editor would choose for this pitch. */
    Additive::PartialList analyse (const std::vector<double>& samples, double rate, double pitch)
    {
        Additive::Analyzer analyzer (0.8 * pitch);
        analyzer.analyze (samples, rate);

        Additive::PartialList partials;
        partials.splice (partials.end(), analyzer.partials());
        partials.sort (Additive::PartialUtils::compareStartTimeLess());
        return partials;
    }

    struct Note
    {
        double start, length;
        int number;
        float velocity;
    };

    const Note phrase[] = {
        { 0.00, 0.45, 57, 0.9f }, { 0.50, 0.45, 60, 0.7f }, { 1.00, 0.45, 64, 0.8f },
        { 1.50, 0.95, 69, 1.0f }, { 1.50, 0.95, 52, 0.6f }, { 2.50, 0.45, 67, 0.7f },
        { 3.00, 0.45, 64, 0.6f }, { 3.50, 2.00, 57, 0.9f }, { 3.50, 2.00, 64, 0.5f },
        { 3.50, 2.00, 69, 0.5f },
    };
    constexpr double phraseLength = 6.5;

    juce::MidiBuffer eventsInBlock (int64_t blockStart, int numSamples)
    {
        juce::MidiBuffer midi;

        auto addIfInside = [&] (double seconds, const juce::MidiMessage& message)
        {
            const auto position = (int64_t) std::llround (seconds * sampleRate) - blockStart;
            if (position >= 0 && position < numSamples)
                midi.addEvent (message, (int) position);
        };

        for (const auto& note : phrase)
        {
            addIfInside (note.start, juce::MidiMessage::noteOn (1, note.number, note.velocity));
            addIfInside (note.start + note.length, juce::MidiMessage::noteOff (1, note.number));
        }

        return midi;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2 && argc != 4)
    {
        std::cerr << "usage: murvane-render <output.wav> [<sample file> <its pitch in Hz>]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    double pitch = 220.0;
    double rate = sampleRate;
    std::vector<double> sample;

    if (argc == 4)
    {
        pitch = juce::String (argv[3]).getDoubleValue();
        sample = readSample (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), rate);

        if (sample.empty() || ! (pitch >= 50.0 && pitch <= 10000.0))
        {
            std::cerr << "murvane-render: cannot read " << argv[2] << " or the pitch is not within 50 to 10000 Hz\n";
            return 1;
        }
    }
    else
    {
        sample = makeDemoSample (pitch, 2.5);
    }

    auto partials = analyse (sample, rate, pitch);
    std::cout << "Analysed " << (double) sample.size() / rate << " s of sample into " << partials.size()
              << " partials\n";

    MurvaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.getSynthesiser().setup (partials, pitch);

    const auto totalSamples = (int64_t) (phraseLength * sampleRate);
    juce::AudioBuffer<float> output (2, (int) totalSamples);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int64_t start = 0; start < totalSamples; start += blockSize)
    {
        const int numSamples = (int) std::min<int64_t> (blockSize, totalSamples - start);
        block.setSize (2, numSamples, false, false, true);
        auto midi = eventsInBlock (start, numSamples);
        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, (int) start, block, channel, 0, numSamples);
    }

    processor.releaseResources();

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
    {
        std::cerr << "murvane-render: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Rendered the demo: " << file.getFullPathName() << " (" << phraseLength << " s, peak "
              << juce::Decibels::gainToDecibels (output.getMagnitude (0, output.getNumSamples())) << " dBFS)\n";
    return 0;
}
