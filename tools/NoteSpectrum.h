#pragma once

#include <vector>

/** The long-term power spectrum of a recording (the mean of its frames'
    spectra, a four-term Blackman-Harris window fine enough to part the
    harmonics of notes from about 100 Hz up), and the measures of noise taken
    on it: the energy between a note's harmonics and the spectrum in
    sixth-octave bands. Compare two recordings' measures as ratios. */
class NoteSpectrum
{
public:
    NoteSpectrum (const std::vector<double>& samples, double sampleRate);

    /** The power of the bins up to topHz that lie farther than 0.2 f0 from
        every multiple of f0, with f0 first refined to the note's harmonics
        within 3 % of pitchHz. Linear, in the units of the other measures. */
    double betweenHarmonics (double pitchHz, double topHz) const;

    /** The mean power per bin in each sixth-octave band from fromHz up to
        toHz, in dB (-300 for a band without power). */
    std::vector<double> sixthOctaveBands (double fromHz, double toHz) const;

    /** The refined fundamental betweenHarmonics() uses. */
    double refinePitch (double pitchHz, double topHz) const;

private:
    double binHz = 0.0;
    std::vector<double> power;
};
