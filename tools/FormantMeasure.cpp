/*
 * Compares a transposed note with its source in two stages. The constructor analyses the recording
 * into partials sorted by start time, and each measurement renders them through a processor of its
 * own, so that no state passes from one measurement to the next. The source's and the rendering's
 * spectra are then reduced to bands over one shared frequency range, and their differences to
 * medians.
 */
#include "FormantMeasure.h"

#include "NoteSpectrum.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double lowestHz = 50.0;
    constexpr double highestCompared = 8000.0;
    constexpr double topBelowLoudest = 50.0;

    // Takes its values by copy, since nth_element reorders them. An even count gives the upper of
    // the two middle values: 1, 2, 3, 4 gives 3.
    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }
}

FormantMeasure::FormantMeasure (std::vector<double> source, double sampleRate, double fundamentalHz)
    : samples (std::move (source)), rate (sampleRate), fundamental (fundamentalHz)
{
    if (samples.empty())
        return;

    Additive::Analyzer analyzer (0.8 * fundamental);
    analyzer.analyze (samples, rate);
    partials.splice (partials.end(), analyzer.partials());
    partials.sort (Additive::PartialUtils::compareStartTimeLess());
}

// sampleNote + semitones must be a MIDI note, 0 to 127.
std::vector<double> FormantMeasure::render (int sampleNote, int semitones, double formantPercent, double renderRate,
                                            int blockSize) const
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (renderRate, blockSize);
    processor.getParameterSet().set (ParameterNames::formant, formantPercent, nullptr);
    // The member list stays as it was analysed, for the next call to render.
    auto copy = partials;
    processor.installPartials (copy, noteHz (sampleNote));

    const auto length = (int) std::lround ((double) samples.size() / rate * renderRate);
    std::vector<double> out;
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer none;
    processor.processBlock (buffer, none);   // takes the sound up

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block is cut to what remains: 44100 samples in blocks of 512 end with one of
        // 68.
        const int n = std::min (blockSize, length - start);
        buffer.setSize (2, n, false, false, true);
        juce::MidiBuffer midi;

        // No note-off follows, so the note is held to the end of the rendering.
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, sampleNote + semitones, (juce::uint8) 127), 0);

        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out.push_back (0.5 * (buffer.getSample (0, i) + buffer.getSample (1, i)));
    }

    return out;
}

FormantMeasure::Result FormantMeasure::measure (int sampleNote, int semitones, double formantPercent, double renderRate,
                                                int blockSize) const
{
    const double ratio = std::pow (2.0, semitones / 12.0);
    const NoteSpectrum source (samples, rate), rendering (render (sampleNote, semitones, formantPercent, renderRate, blockSize), renderRate);

    // The source's top, through its own harmonics.
    const auto sourcePeaks = source.harmonicPeaks (fundamental, lowestHz, 0.5 * rate);
    const auto own = NoteSpectrum::envelopeBands (sourcePeaks, lowestHz, 0.5 * rate);
    const double loudest = *std::max_element (own.begin(), own.end());
    double top = lowestHz;

    // The last band that passes sets the top, even if quieter bands lie below it. Bands are a
    // sixth of an octave apart, so band 42 stands for 50 * 2^7 = 6400 Hz.
    for (std::size_t band = 0; band < own.size(); ++band)
        if (own[band] >= loudest - topBelowLoudest)
            top = lowestHz * std::pow (2.0, (double) band / 6.0);

    // With a fundamental of 220 Hz and a top of 6400 Hz, an octave up compares 440 to 6400 Hz and
    // an octave down 220 to 3200 Hz.
    const double from = fundamental * std::max (1.0, ratio);
    const double to = std::min ({ highestCompared, top, top * ratio });

    Result result;

    // Nothing in common to compare: the result keeps its zeros, and bands == 0 tells the caller
    // so.
    if (to <= from)
        return result;

    result.centroidRatio = rendering.centroid (from, to) / source.centroid (from, to);

    const auto renderedPeaks = rendering.harmonicPeaks (fundamental * ratio, from, to);
    NoteSpectrum::Peaks carried;

    // A peak's first is the base-2 logarithm of its frequency, hence exp2 before the envelope is
    // read in hertz.
    for (const auto& peak : renderedPeaks)
        carried.emplace_back (peak.first, NoteSpectrum::envelopeAt (sourcePeaks, std::exp2 (peak.first)));

    // All three use the same limits, so that one index means the same band in each.
    const auto rendered = NoteSpectrum::envelopeBands (renderedPeaks, from, to);
    const auto carriedBands = NoteSpectrum::envelopeBands (carried, from, to);
    const auto plainBands = NoteSpectrum::envelopeBands (sourcePeaks, from, to);

    std::vector<double> differences, plain;

    for (std::size_t band = 0; band < rendered.size(); ++band)
    {
        differences.push_back (rendered[band] - carriedBands[band]);
        plain.push_back (rendered[band] - plainBands[band]);
    }

    result.level = median (differences);
    const double plainLevel = median (plain);

    // Differences of 3, 4 and 8 dB have the level 4, leave 1, 0 and 4, and give a median of 1: a
    // single stray band hardly counts.
    for (auto& d : differences)
        d = std::abs (d - result.level);

    for (auto& d : plain)
        d = std::abs (d - plainLevel);

    result.medianDifference = median (differences);
    result.plainDifference = median (plain);
    result.bands = (int) differences.size();
    return result;
}
