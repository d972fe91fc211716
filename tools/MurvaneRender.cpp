// murvane-render: plays a short phrase through the instrument, offline, and
// writes it to a WAV file.
//
//   murvane-render <output.wav>

#include "additive/PhaseCorrection.h"
#include "instrument/MurvaneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double samplePitch = 220.0;

    /** A struck, slightly inharmonic tone at samplePitch: upper partials start
        brighter and decay faster. */
    Additive::PartialList makeDemoPartials()
    {
        Additive::PartialList partials;

        for (int harmonic = 1; harmonic <= 16; ++harmonic)
        {
            const double frequency = samplePitch * harmonic * std::sqrt (1.0 + 0.0004 * harmonic * harmonic);
            const double amplitude = 0.12 / harmonic;
            const double decay = 0.6 + 0.35 * harmonic;

            Additive::Partial partial;
            partial.setLabel (harmonic);

            for (double t = 0.0; t <= 3.0; t += 0.01)
            {
                const double attack = std::min (1.0, t / 0.004);
                partial.insert (t, { frequency, amplitude * attack * std::exp (-decay * t), 0.0, 0.0 });
            }

            Additive::fixPhaseForward (partial.begin(), std::prev (partial.end()));
            partials.push_back (std::move (partial));
        }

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
    if (argc != 2)
    {
        std::cerr << "usage: murvane-render <output.wav>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    MurvaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    auto partials = makeDemoPartials();
    processor.getSynthesiser().setup (partials, samplePitch);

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
