#pragma once

#include "additive/model/Partial.h"

#include <cstddef>
#include <vector>

// Test signals for the analysis and a plain offline resynthesis to compare
// analysed partials with them.
namespace AnalysisSignals
{

/** amplitude * cos(2 pi frequency t + startPhase). */
std::vector<double> sinusoid (double frequency, double amplitude, double seconds, double sampleRate,
                              double startPhase = 0.0);

/** Harmonics 1..count of f0, harmonic h of amplitude 0.5 / h and start
    phase 0.3 h. An optional vibrato (relative depth, rate in Hz) moves the
    fundamental, and all harmonics with it. */
std::vector<double> harmonicTone (double f0, int count, double seconds, double sampleRate,
                                  double vibratoDepth = 0.0, double vibratoRate = 0.0);

/** Harmonics 1..count of a fundamental gliding exponentially from f0 to
    f1 over the whole duration. */
std::vector<double> harmonicChirp (double f0, double f1, int count, double seconds, double sampleRate);

/** Uniform white noise in [-amplitude, amplitude], from a fixed seed. */
std::vector<double> whiteNoise (double amplitude, double seconds, double sampleRate, unsigned seed = 1);

/** Renders partials with a plain oscillator: frequency and amplitude move
    linearly between breakpoints, the phase is integrated from the frequency
    starting at the first breakpoint's phase, and the amplitude fades in and
    out linearly over fadeTime outside the first and last breakpoints. */
std::vector<double> resynthesize (const Additive::PartialList& partials, std::size_t numSamples, double sampleRate,
                                  double fadeTime = 0.001);

/** 10 log10 of reference energy over error energy, in [first, last). */
double snrDb (const std::vector<double>& reference, const std::vector<double>& test, std::size_t first,
              std::size_t last);

/** The partial with the largest mean breakpoint amplitude. */
const Additive::Partial& strongestPartial (const Additive::PartialList& partials);

double meanAmplitude (const Additive::Partial& partial);

} // namespace AnalysisSignals
