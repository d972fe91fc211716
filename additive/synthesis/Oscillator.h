#pragma once

#include "additive/model/Breakpoint.h"
#include "additive/model/PhaseCorrection.h"

namespace Additive
{

/** The state of a sinusoidal oscillator driven by breakpoint envelopes:
    frequency in radians per sample, linear amplitude, bandwidth (0..1,
    the noise share of the energy) and phase in radians. Every breakpoint frequency
    it is given is multiplied by the frequency scaling, which sets the pitch.
*/
class Oscillator
{
public:
    /** Loads the state from a breakpoint whose frequency is in Hz. */
    virtual void resetEnvelopes (const Breakpoint& bp, double sampleRate) = 0;

    /** Sets the phase, wrapped into (-pi, pi]. */
    void setPhase (double newPhase) noexcept { phase = wrapPhase (newPhase); }

    void setFrequencyScaling (double scaling) noexcept { frequencyScaling = scaling; }
    double getFrequencyScaling() const noexcept { return frequencyScaling; }

    double getFrequency() const noexcept { return frequency; }
    double getAmplitude() const noexcept { return amplitude; }
    double getBandwidth() const noexcept { return bandwidth; }
    double getPhase() const noexcept { return phase; }

protected:
    Oscillator() = default;

    // Never deleted through a base pointer, so no virtual destructor.
    ~Oscillator() = default;
    Oscillator (const Oscillator&) = default;
    Oscillator& operator= (const Oscillator&) = default;

    static double clampBandwidth (double b) noexcept { return b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b); }

    double frequency = 0.0;
    double amplitude = 0.0;
    double bandwidth = 0.0;
    double phase = 0.0;
    double frequencyScaling = 1.0;
};

} // namespace Additive
