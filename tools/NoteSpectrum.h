#pragma once

#include <utility>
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

    /** Points of a spectral envelope: log2 of the frequency in Hz and the
        level in dB, in rising frequency. */
    using Peaks = std::vector<std::pair<double, double>>;

    /** The harmonics of a note whose harmonics lie spacingHz apart, from
        about fromHz to toHz: the bins that are the strongest within half
        the spacing. */
    Peaks harmonicPeaks (double spacingHz, double fromHz, double toHz) const;

    /** The envelope through peaks at hertz: linear in dB on a
        log-frequency axis between them, held beyond them. */
    static double envelopeAt (const Peaks& peaks, double hertz);

    /** The smoothed envelope through peaks at the centre of each
        sixth-octave band from fromHz up to toHz, in dB: envelopeAt each
        centre, averaged in dB with the bands beside it (a third of an
        octave), so that it is the shape through the harmonics rather than
        their comb. */
    static std::vector<double> envelopeBands (const Peaks& peaks, double fromHz, double toHz);

    /** The power-weighted mean frequency of the bins from fromHz to toHz. */
    double centroid (double fromHz, double toHz) const;

    /** The refined fundamental betweenHarmonics() uses. */
    double refinePitch (double pitchHz, double topHz) const;

private:
    double binHz = 0.0;
    std::vector<double> power;
};
