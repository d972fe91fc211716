#pragma once

#include "NoteSpectrum.h"

#include <vector>

/** How far a rendering's timbre is from a real note's, in dB, from their
    long-term spectra (NoteSpectrum):
    - the levels of sixth-octave bands from 0.7 f0 (so the fundamental is
      always in a band) up to 16 kHz, or 0.45 of the rate if that is lower;
    - the rendering raised or lowered as a whole so that its power over those
      bands is the real note's (the measure is of the spectrum's shape, not of
      the note's loudness);
    - every band of both floored at 60 dB below the real note's loudest band,
      so that bands too quiet to hear beside it (and the real note's 16-bit
      noise floor) count as equal, and a band missing from one of them counts
      by at most how far above that floor it is in the other;
    - the median over the bands of the absolute difference of their levels.
    The median keeps a few bands at a resonance or a missing harmonic from
    ruling the figure: it says how far the bulk of the spectrum is off. */
class TimbreDistance
{
public:
    static constexpr double lowestBandInF0 = 0.7;
    static constexpr double topHz = 16000.0;
    static constexpr double floorDb = 60.0;

    /** The real note's bands, measured once for the renderings compared
        with it. */
    TimbreDistance (const std::vector<double>& realNote, double sampleRate, double pitchHz);

    /** The distance of a rendering at the same rate from the real note. */
    double of (const std::vector<double>& rendering) const;

private:
    std::vector<double> levelsOf (const std::vector<double>& samples) const;

    double rate = 0.0;
    double fromHz = 0.0;
    double toHz = 0.0;
    std::vector<double> real;
    double realPower = 0.0;
    double floorLevel = 0.0;
};
