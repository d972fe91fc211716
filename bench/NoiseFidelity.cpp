// noise_fidelity: how close the instrument's resynthesis of noisy notes comes
// to the original, with the noise part of every partial played (Noise 100 %)
// and without it (Noise 0 %).
//
// The notes: bowed, blown and sung General MIDI notes (rendered with
// FluidSynth and the FluidR3 sound font) at 44.1 and 96 kHz, a breathy pad,
// white noise, white noise through a band-pass filter around 1 kHz, and 30
// harmonics of 440 Hz in white noise 65 dB below them (whose noise between
// the harmonics is known to be the white noise's). Each
// is loaded as the sample (pitch: the note's own, resolution 0.8 times it)
// and played back at its own pitch for as long as it lasts.
//
// The first measure is the energy between the harmonics (the bins farther
// than 0.2 f0 from every multiple of f0, up to 16 kHz, of the long-term
// spectrum; see NoteSpectrum), rendering over original in dB, with the
// median over the pitched notes; for the two noises, the largest difference
// of their sixth-octave bands from 100 Hz to 16 kHz, where the original is
// within 30 dB of its loudest band.
//
// The second is the log-spectral distance between the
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
#include "NoiseSamples.h"
#include "NoteSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

namespace
{
constexpr int frameSize = 2048;
constexpr int hop = 512;
constexpr double topHz = 16000.0;
constexpr double floorDb = 60.0;

// Programs of the cases that are not General MIDI notes.
constexpr int whiteNoise = -1, bandPassedNoise = -2, harmonicsInNoise = -3;

struct Case
{
    const char* name;
    int program;     // or one of the noises
    int midiNote;
    double sampleRate;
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

double decibels (double ratio) { return 10.0 * std::log10 (ratio); }

/** The largest difference of rendered's sixth-octave bands from original's,
    over the bands within 30 dB of the original's loudest. */
double worstBand (const std::vector<double>& original, const std::vector<double>& rendered, double rate)
{
    const auto a = NoteSpectrum (original, rate).sixthOctaveBands (100.0, 16000.0);
    const auto b = NoteSpectrum (rendered, rate).sixthOctaveBands (100.0, 16000.0);
    const double loudest = *std::max_element (a.begin(), a.end());
    double worst = 0.0;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] > loudest - 30.0 && std::abs (b[k] - a[k]) > std::abs (worst))
            worst = b[k] - a[k];
    return worst;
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
        { "violin A4", 40, 69, 44100.0 },       { "violin E5", 40, 76, 96000.0 },
        { "viola C4", 41, 60, 44100.0 },        { "cello C3", 42, 48, 96000.0 },
        { "cello G3", 42, 55, 44100.0 },        { "string ensemble C4", 48, 60, 96000.0 },
        { "flute A4", 73, 69, 44100.0 },        { "flute C5", 73, 72, 96000.0 },
        { "recorder C5", 74, 72, 44100.0 },     { "pan flute G4", 75, 67, 96000.0 },
        { "trumpet C4", 56, 60, 44100.0 },      { "trumpet G4", 56, 67, 96000.0 },
        { "trombone C3", 57, 48, 44100.0 },     { "french horn F3", 60, 53, 96000.0 },
        { "clarinet D4", 71, 62, 44100.0 },     { "clarinet A4", 71, 69, 96000.0 },
        { "oboe A4", 68, 69, 44100.0 },         { "bassoon C3", 70, 48, 96000.0 },
        { "alto sax D4", 65, 62, 44100.0 },     { "choir aahs C4", 52, 60, 44100.0 },
        { "choir aahs G4", 52, 67, 96000.0 },   { "voice oohs C4", 53, 60, 96000.0 },
        { "voice oohs A4", 53, 69, 44100.0 },
        { "breathy pad C4", 89, 60, 44100.0 },
        { "white noise", whiteNoise, 40, 44100.0 },       // no pitch: analysed as if at E2, at 66 Hz
        { "band-passed noise", bandPassedNoise, 40, 44100.0 },
        { "white noise", whiteNoise, 40, 96000.0 },
        { "harmonics in noise", harmonicsInNoise, 69, 44100.0 },
    };

    std::printf ("%-20s %5s  %-27s  %-27s  %s\n", "note", "kHz", "between harmonics: 0 %, 100 %",
                 "log-spectral: 0 %, 100 %", "(sixth-octave bands: 0 %, 100 %)");
    std::vector<double> pitchedShort;
    std::vector<double> distances[2];
    for (const auto& c : cases)
    {
        GeneralMidiNotes::Note note;
        note.program = c.program;
        note.midiNote = c.midiNote;
        note.sampleRate = c.sampleRate;
        note.seconds = 2.0;
        const bool noise = c.program < 0 && c.program != harmonicsInNoise;
        const auto file = c.program < 0 ? NoiseSamples::write (work, c.program == whiteNoise ? NoiseSamples::Kind::white
                                                          : (c.program == bandPassedNoise ? NoiseSamples::Kind::bandPassed
                                                                                          : NoiseSamples::Kind::harmonicsInNoise),
                                                    c.sampleRate) : notes.render (note);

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

        double level[2];
        const char* what = noise ? "worst band" : "";
        if (noise)
        {
            level[0] = worstBand (original, sines, rate);
            level[1] = worstBand (original, noisy, rate);
        }
        else
        {
            const double pitch = 440.0 * std::pow (2.0, (c.midiNote - 69) / 12.0);
            const double reference = NoteSpectrum (original, rate).betweenHarmonics (pitch, 16000.0);
            level[0] = decibels (NoteSpectrum (sines, rate).betweenHarmonics (pitch, 16000.0) / reference);
            level[1] = decibels (NoteSpectrum (noisy, rate).betweenHarmonics (pitch, 16000.0) / reference);
            if (c.program >= 0 && c.program != 89)
            {
                pitchedShort.push_back (level[1]);
                distances[0].push_back (without);
                distances[1].push_back (with);
            }
        }

        std::printf ("%-20s %5.1f  %+7.2f dB %+7.2f dB %-6s  %6.2f dB %6.2f dB %+6.2f  (%5.2f dB %5.2f dB)\n", c.name,
                     rate / 1000.0, level[0], level[1], what, without, with, with - without, withoutBands, withBands);
    }

    auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : (v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
    };
    if (! pitchedShort.empty())
        std::printf ("bowed, blown and sung notes: between harmonics at 100 %%: median %+.2f dB, from %+.2f to %+.2f dB; "
                     "mean log-spectral distance %.2f dB at 0 %%, %.2f dB at 100 %%\n",
                     median (pitchedShort), *std::min_element (pitchedShort.begin(), pitchedShort.end()),
                     *std::max_element (pitchedShort.begin(), pitchedShort.end()),
                     std::accumulate (distances[0].begin(), distances[0].end(), 0.0) / (double) distances[0].size(),
                     std::accumulate (distances[1].begin(), distances[1].end(), 0.0) / (double) distances[1].size());

    return 0;
}
