// noise_fidelity: how close the instrument's resynthesis of noisy notes comes
// to the original, with the noise part of every partial played (Noise 100 %)
// and without it (Noise 0 %).
//
// The notes: a flute, a violin, a choir, a breathy pad (General MIDI, rendered
// with FluidSynth and the FluidR3 sound font) and white noise through a
// band-pass filter around 1 kHz. Each is loaded as the sample (pitch: the
// note's own, resolution 0.8 times it) and played back at its own pitch for
// as long as it lasts. The measure is the log-spectral distance between the
// original and the rendering: STFT of 2048 samples with a hop of 512 and a
// Hann window, the difference in dB over the bins up to 16 kHz, root mean
// square over the bins, mean over the frames whose energy is within 60 dB of
// the loudest. Lower is closer.
//
// Two noises of the same spectral density differ by about 8 dB in this
// measure, bin by bin (each bin's power is random), so for noise it cannot
// tell a good resynthesis from a poor one. The second pair of columns
// measures the same on the spectra averaged over sixth-octave bands first,
// which compares the spectral envelopes, noise floor included.
//
//   noise_fidelity [--work DIR]

#include "instrument/MurvaneAudioProcessor.h"

#include "GeneralMidiNotes.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int frameSize = 2048;
constexpr int hop = 512;
constexpr double topHz = 16000.0;
constexpr double floorDb = 60.0;

struct Case
{
    const char* name;
    int program;     // -1: band-passed white noise
    int midiNote;
};

/** Power spectra (dB) of x's frames, and each frame's energy. */
struct Spectrogram
{
    std::vector<std::vector<double>> db;
    std::vector<double> energy;
};

/** Averages the power of bins over sixth-octave bands (at least a bin). */
std::vector<double> smoothed (const std::vector<double>& db)
{
    std::vector<double> out (db.size());
    for (size_t k = 0; k < db.size(); ++k)
    {
        const size_t half = std::max<size_t> (1, (size_t) ((double) k * (std::pow (2.0, 1.0 / 12.0) - 1.0)));
        const size_t from = k > half ? k - half : 0, to = std::min (db.size(), k + half + 1);
        double power = 0.0;
        for (size_t j = from; j < to; ++j)
            power += std::pow (10.0, db[j] / 10.0);
        out[k] = 10.0 * std::log10 (power / (double) (to - from));
    }
    return out;
}

Spectrogram spectrogram (const std::vector<double>& x, double rate)
{
    const int bins = std::min (frameSize / 2, (int) (topHz * frameSize / rate));
    std::vector<double> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / frameSize);

    auto* in = fftw_alloc_real (frameSize);
    auto* out = fftw_alloc_complex (frameSize / 2 + 1);
    auto plan = fftw_plan_dft_r2c_1d (frameSize, in, out, FFTW_ESTIMATE);

    Spectrogram result;
    for (size_t start = 0; start + frameSize <= x.size(); start += hop)
    {
        double energy = 0.0;
        for (int i = 0; i < frameSize; ++i)
        {
            in[i] = x[start + (size_t) i] * window[(size_t) i];
            energy += in[i] * in[i];
        }

        fftw_execute (plan);
        std::vector<double> db ((size_t) bins);
        for (int k = 0; k < bins; ++k)
            db[(size_t) k] = 10.0 * std::log10 (out[k][0] * out[k][0] + out[k][1] * out[k][1] + 1e-12);

        result.db.push_back (std::move (db));
        result.energy.push_back (energy);
    }

    fftw_destroy_plan (plan);
    fftw_free (in);
    fftw_free (out);
    return result;
}

double logSpectralDistance (const std::vector<double>& original, const std::vector<double>& rendered, double rate,
                            bool bands)
{
    const auto a = spectrogram (original, rate);
    const auto b = spectrogram (rendered, rate);
    const size_t frames = std::min (a.db.size(), b.db.size());

    double loudest = 0.0;
    for (size_t t = 0; t < frames; ++t)
        loudest = std::max (loudest, a.energy[t]);

    double sum = 0.0;
    int counted = 0;
    for (size_t t = 0; t < frames; ++t)
    {
        if (a.energy[t] < loudest * std::pow (10.0, -floorDb / 10.0))
            continue;

        const auto x = bands ? smoothed (a.db[t]) : a.db[t];
        const auto y = bands ? smoothed (b.db[t]) : b.db[t];
        double squares = 0.0;
        for (size_t k = 0; k < x.size(); ++k)
            squares += (x[k] - y[k]) * (x[k] - y[k]);

        sum += std::sqrt (squares / (double) a.db[t].size());
        ++counted;
    }

    return counted > 0 ? sum / counted : 0.0;
}

/** Two seconds of white noise through a band-pass (RBJ, 1 kHz, Q 2). */
juce::File bandPassedNoise (const juce::File& folder)
{
    const auto file = folder.getChildFile ("band-passed-noise.wav");
    if (file.existsAsFile())
        return file;

    constexpr double rate = 44100.0;
    const int frames = (int) (2.0 * rate);
    const double w = 2.0 * M_PI * 1000.0 / rate, alpha = std::sin (w) / (2.0 * 2.0);
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    std::mt19937 generator (5);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    juce::AudioBuffer<float> audio (1, frames);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < frames; ++i)
    {
        const double x = white (generator);
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        audio.setSample (0, i, (float) (0.5 * y));
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

/** The sample at path played at its own pitch (note) for frames samples. */
std::vector<double> resynthesize (const juce::File& sample, int note, double rate, size_t frames, double noisePercent)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    auto& parameters = processor.getParameterSet();
    const double pitch = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    const auto path = sample.getFullPathName().toStdString();
    parameters.setData ("Last Sample Path", path.data(), path.size(), nullptr);
    parameters.set ("Sample Pitch", pitch, nullptr);
    parameters.set ("Frequency Resolution", 0.8 * pitch, nullptr);
    parameters.set ("Noise", noisePercent, nullptr);
    parameters.set ("Release", 0.001, nullptr);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.prepareToPlay (rate, 512);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.waitForLoad();

    std::vector<double> out;
    juce::AudioBuffer<float> buffer (2, 512);
    for (size_t done = 0; done < frames; done += 512)
    {
        juce::MidiBuffer midi;
        if (done == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 512 && done + (size_t) i < frames; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::File work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("murvane-noise-fidelity");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string (argv[i]) == "--work")
            work = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
    work.createDirectory();

    GeneralMidiNotes notes (work);
    if (! notes.isAvailable())
    {
        std::cerr << "noise_fidelity: " << notes.describeMissing() << '\n';
        return 1;
    }

    {
        MurvaneAudioProcessor probe;
        if (probe.getParameterSet().get ("Noise") == nullptr)
        {
            std::cerr << "noise_fidelity: the instrument has no \"Noise\" parameter\n";
            return 1;
        }
    }

    const Case cases[] = {
        { "flute A4", 73, 69 },
        { "violin A4", 40, 69 },
        { "choir C4", 52, 60 },
        { "breathy pad C4", 89, 60 },
        { "band-passed noise", -1, 40 },   // no pitch: analysed as if at E2, at 66 Hz
    };

    std::printf ("%-20s %12s %12s %8s   %s\n", "note", "noise 0 %", "noise 100 %", "change", "(sixth-octave bands: 0 %, 100 %, change)");
    for (const auto& c : cases)
    {
        GeneralMidiNotes::Note note;
        note.program = c.program;
        note.midiNote = c.midiNote;
        note.seconds = 2.0;
        const auto file = c.program < 0 ? bandPassedNoise (work) : notes.render (note);

        double rate = 0.0;
        const auto original = GeneralMidiNotes::readMono (file, rate);
        if (original.empty())
        {
            std::printf ("%-20s could not be rendered\n", c.name);
            continue;
        }

        const auto sines = resynthesize (file, c.midiNote, rate, original.size(), 0.0);
        const auto noisy = resynthesize (file, c.midiNote, rate, original.size(), 100.0);
        const double without = logSpectralDistance (original, sines, rate, false);
        const double with = logSpectralDistance (original, noisy, rate, false);
        const double withoutBands = logSpectralDistance (original, sines, rate, true);
        const double withBands = logSpectralDistance (original, noisy, rate, true);
        std::printf ("%-20s %9.2f dB %9.2f dB %+7.2f   %6.2f dB %6.2f dB %+6.2f\n", c.name, without, with, with - without,
                     withoutBands, withBands, withBands - withoutBands);
    }

    return 0;
}
