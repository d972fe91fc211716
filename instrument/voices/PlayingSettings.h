#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

/** How notes play, as the host parameters set it: read by the voices on the
    audio thread, written by whichever thread applies the parameters (the
    audio thread, or a host's thread restoring a state), so every value is an
    atomic of its own. Values are kept within their ranges here, whatever a
    state or a host sends.

    The defaults are how the instrument played before these settings existed:
    no attack, a 10 ms release, velocity as the linear gain, no bend, no
    noise. */
class PlayingSettings
{
public:
    static constexpr double maxAttackSeconds = 5.0;
    static constexpr double minReleaseSeconds = 0.001;
    static constexpr double maxReleaseSeconds = 10.0;
    static constexpr double maxBendSemitones = 24.0;

    void setAttackSeconds (double s) noexcept { attack = clampTo (s, 0.0, maxAttackSeconds, 0.0); }
    void setReleaseSeconds (double s) noexcept { release = clampTo (s, minReleaseSeconds, maxReleaseSeconds, 0.01); }
    void setBendRange (double semitones) noexcept { bendRange = clampTo (semitones, 0.0, maxBendSemitones, 0.0); }
    void setVelocityAmount (double amount) noexcept { velocityAmount = clampTo (amount, 0.0, 1.0, 1.0); }
    void setNoiseAmount (double amount) noexcept { noiseAmount = clampTo (amount, 0.0, 1.0, 0.0); }
    void setSpeed (double s) noexcept { speed = clampTo (s, 0.25, 4.0, 1.0); }
    void setHoldPercent (double percent) noexcept { hold = percent >= 0.0 ? std::min (percent, 100.0) : -1.0; }

    double getAttackSeconds() const noexcept { return attack.load (std::memory_order_relaxed); }
    double getReleaseSeconds() const noexcept { return release.load (std::memory_order_relaxed); }
    double getBendRange() const noexcept { return bendRange.load (std::memory_order_relaxed); }

    /** How much of the partials' analysed noise plays (0 to 1). */
    double getNoiseAmount() const noexcept { return noiseAmount.load (std::memory_order_relaxed); }

    /** How fast the partials' time axis plays (0.25 to 4); pitch stays. */
    double getSpeed() const noexcept { return speed.load (std::memory_order_relaxed); }

    /** Where a held key holds the sound, in percent of the sample's length;
        negative: no hold. */
    double getHoldPercent() const noexcept { return hold.load (std::memory_order_relaxed); }

    /** A note's gain for a MIDI velocity (0 to 1): the velocity itself at an
        amount of 1, full gain at 0, and in between a straight mix of the two. */
    double gainForVelocity (double velocity) const noexcept
    {
        const double amount = velocityAmount.load (std::memory_order_relaxed);
        return (1.0 - amount) + amount * velocity;
    }

private:
    static double clampTo (double value, double low, double high, double ifNotANumber) noexcept
    {
        return std::isnan (value) ? ifNotANumber : std::clamp (value, low, high);
    }

    std::atomic<double> attack { 0.0 };
    std::atomic<double> release { 0.01 };
    std::atomic<double> bendRange { 0.0 };
    std::atomic<double> velocityAmount { 1.0 };
    std::atomic<double> noiseAmount { 0.0 };
    std::atomic<double> speed { 1.0 };
    std::atomic<double> hold { -1.0 };
};
