#pragma once

#include "additive/model/Partial.h"

#include <vector>

/** How far a transposed note keeps its source's resonances: a recording
    analysed once, played through the processor at a transposition and a
    Formant, and the smoothed spectral envelopes of the rendering and of the
    source compared, each drawn through its own harmonics
    (NoteSpectrum::envelopeBands) in sixth-octave bands.

    The bands compared run from the higher of the two fundamentals (below
    it one of them has nothing) to the lowest of 8 kHz, the source's top
    (its highest band within 50 dB of its loudest) and that top moved by
    the transposition (a note played lower has nothing above it). The
    envelopes are compared in shape: the rendering's level less the median
    difference (its loudness, and the two rates' transform sizes).

    A note played higher has fewer harmonics to carry the envelope: one
    octave up, every second place of the source's. The measure compares
    the rendering with the source's envelope as those harmonics carry it
    (the source's envelope read at the rendering's harmonics and drawn
    through them), and plainly too, with the source's as it is. */
class FormantMeasure
{
public:
    struct Result
    {
        double medianDifference = 0.0;   ///< dB: the median over the bands of |rendering - carried source - level|
        double plainDifference = 0.0;    ///< dB: the same against the source's envelope as it is
        double level = 0.0;              ///< dB: the median difference taken out first
        double centroidRatio = 0.0;      ///< the rendering's spectral centroid over the source's, on the bands compared
        int bands = 0;                   ///< how many bands were compared
    };

    /** source at sampleRate, whose fundamental is fundamentalHz, analysed
        at a resolution of 0.8 times it. */
    FormantMeasure (std::vector<double> source, double sampleRate, double fundamentalHz);

    /** Plays the source, taken to be at MIDI note sampleNote, at sampleNote
        + semitones with the Formant at formantPercent, rendering at
        renderRate in blocks of blockSize, for the source's length. */
    Result measure (int sampleNote, int semitones, double formantPercent, double renderRate = 44100.0,
                    int blockSize = 512) const;

    /** That rendering, the mean of its channels. */
    std::vector<double> render (int sampleNote, int semitones, double formantPercent, double renderRate,
                                int blockSize) const;

    bool isEmpty() const noexcept { return partials.empty(); }

    /** The source's partials, as it was analysed. */
    const Additive::PartialList& getPartials() const noexcept { return partials; }

private:
    std::vector<double> samples;
    double rate;
    double fundamental;
    Additive::PartialList partials;
};
