#pragma once

#include "additive/model/Partial.h"
#include "instrument/MurvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace InstrumentTest
{
    /** A state that names file, as a project saved with it does. */
    inline juce::MemoryBlock stateNaming (const juce::File& file)
    {
        MurvaneAudioProcessor source;
        const std::string path = file.getFullPathName().toStdString();
        source.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    /** Loads a note's file as a host opens a project naming it: the sample's
        settings saved in a state, the host prepared, the state restored. */
    inline void loadAsAProject (MurvaneAudioProcessor& processor, const juce::File& file, double pitch, double resolution,
                                double sampleRate, int block)
    {
        processor.setShowsLoadingWindows (false);
        auto& parameters = processor.getParameterSet();
        const auto path = file.getFullPathName().toStdString();
        parameters.setData ("Last Sample Path", path.data(), path.size(), nullptr);
        parameters.set ("Sample Pitch", pitch, nullptr);
        parameters.set ("Frequency Resolution", resolution, nullptr);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.prepareToPlay (sampleRate, block);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
    }

    /** Writes a 32-bit float stereo WAV file of left (t) and right (t). */
    inline void writeStereo (const juce::File& file, double rate, double seconds, const std::function<float (double)>& left,
                             const std::function<float (double)>& right)
    {
        const int frames = (int) (rate * seconds);
        juce::AudioBuffer<float> audio (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            audio.setSample (0, i, left (i / rate));
            audio.setSample (1, i, right (i / rate));
        }

        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    /** A steady partial: constant frequency and amplitude from start to end,
        breakpoints every 10 ms with phases that follow the frequency. */
    inline Additive::Partial steadyPartial (double frequency, double amplitude, double start, double end)
    {
        Additive::Partial partial;

        /* Adding 0.01 repeatedly gathers rounding error; the small tolerance keeps the breakpoint
           that falls on the end itself. */
        for (double t = start; t <= end + 1e-12; t += 0.01)
        {
            /* Counted from start, so the first phase is 0, and wrapped to within pi either way:
               440 Hz has made 4.4 cycles after 10 ms, which gives 0.8 pi. */
            const double phase = std::remainder (2.0 * M_PI * frequency * (t - start), 2.0 * M_PI);
            partial.insert (t, { frequency, amplitude, 0.0, phase });
        }

        return partial;
    }

    inline Additive::PartialList steadyTone (double frequency = 440.0, double amplitude = 0.5, double length = 1.0)
    {
        return { steadyPartial (frequency, amplitude, 0.0, length) };
    }

    struct TimedMessage
    {
        int sample;
        juce::MidiMessage message;
    };

    struct Rendered
    {
        std::vector<float> left, right;
    };

    /** Renders numSamples samples in blocks of blockSize, with the messages
        at their absolute sample positions; the inputs carry noise. */
    inline Rendered render (juce::AudioProcessor& processor, const std::vector<TimedMessage>& messages,
                            int numSamples, int blockSize)
    {
        Rendered out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (7);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            /* The last block may be short: 1000 samples in blocks of 300 end with one of 100. A
               blockSize of 0 would never advance start. */
            const int n = std::min (blockSize, numSamples - start);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            juce::MidiBuffer midi;
            /* With blocks of 300, a message at sample 310 goes into the second block at offset 10. */
            for (const auto& m : messages)
                if (m.sample >= start && m.sample < start + n)
                    midi.addEvent (m.message, m.sample - start);

            processor.processBlock (buffer, midi);

            out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        }

        return out;
    }

    /** Frequency from the rising zero crossings of x in [from, to),
        interpolated between samples. */
    inline double measureFrequency (const std::vector<float>& x, int from, int to, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = from + 1; i < to; ++i)
        {
            if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            {
                /* Where the line between the two samples meets zero: -0.2 followed by 0.6 crosses
                   0.25 of a sample after i - 1. */
                const double t = i - 1 + x[(size_t) i - 1] / (x[(size_t) i - 1] - x[(size_t) i]);
                if (crossings++ == 0)
                    first = t;
                last = t;
            }
        }

        /* N crossings enclose N - 1 periods: 5 crossings spread over 400 samples at 44100 Hz give
           441 Hz. */
        return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
    }

    inline float peak (const std::vector<float>& x, int from, int to)
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (x[(size_t) i]));
        return p;
    }
}
