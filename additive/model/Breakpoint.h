#pragma once

namespace Additive
{

/** One envelope point of a partial: frequency in Hz, linear amplitude (full
    scale 1), bandwidth from 0 (pure sinusoid) to 1 (pure noise) and phase in
    radians. A plain value type.
*/
struct Breakpoint
{
    Breakpoint() = default;
    Breakpoint (double frequencyHz, double linearAmplitude, double noisiness, double phaseRadians) noexcept
        : frequency (frequencyHz), amplitude (linearAmplitude), bandwidth (noisiness), phase (phaseRadians)
    {
    }

    /** Adds noise energy: the amplitude grows to carry the sinusoidal energy
        plus all noise, and the bandwidth becomes the noise share of it. A
        negative amount removes noise energy, never below none. */
    void addNoiseEnergy (double enoise) noexcept;

    double frequency = 0.0;
    double amplitude = 0.0;
    double bandwidth = 0.0;
    double phase = 0.0;
};

} // namespace Additive
