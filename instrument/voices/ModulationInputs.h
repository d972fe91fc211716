#pragma once

#include "instrument/voices/ModulationSettings.h"

#include <array>
#include <cstdint>

/** What modulates every note alike, kept by the voice pool for its voices:
    the controllers of the channel (mod wheel, channel pressure; from any
    channel, the latest) and the clock of the free-running LFOs, which
    counts the host's samples from the start of playback, so that a note
    reads the same LFO phase at the same sample whatever the blocks. Only
    the audio thread touches it while the host renders. */
class ModulationInputs
{
public:
    void setModWheel (int value) noexcept { modWheel = value / 127.0; }
    void setChannelPressure (int value) noexcept { channelPressure = value / 127.0; }
    double getModWheel() const noexcept { return modWheel; }
    double getChannelPressure() const noexcept { return channelPressure; }

    /** Takes the LFOs' rates for the block starting now: each LFO's own, or
        its note value at bpm (0: the host gives no tempo, and a synced LFO
        runs at its own rate). A free LFO's phase runs on from where the
        last rate left it. */
    void beginBlock (const ModulationSettings& settings, double bpm, double sampleRate) noexcept;

    /** The block of numSamples has been rendered. */
    void endBlock (int numSamples) noexcept { blockStart += numSamples; }

    /** The host's sample where the block being rendered starts. */
    std::int64_t getBlockStart() const noexcept { return blockStart; }

    /** Cycles per sample that lfo runs at in this block. */
    double getLfoRate (int lfo) const noexcept { return clocks[(std::size_t) lfo].perSample; }

    /** Cycles a free-running lfo has run at the host's sample. */
    double freeCycles (int lfo, std::int64_t sample) const noexcept
    {
        const Clock& clock = clocks[(std::size_t) lfo];
        return clock.cycles + (double) (sample - clock.sample) * clock.perSample;
    }

    /** The free-running LFOs start again at phase 0 from the next block, the
        host's sample 0 (a host's reset, a new rate); the controllers stay. */
    void restartClock() noexcept
    {
        blockStart = 0;
        clocks = {};
    }

private:
    // Where a rate began: cycles run by then, the sample, and the rate.
    struct Clock
    {
        double cycles = 0.0;
        std::int64_t sample = 0;
        double perSample = 0.0;
    };

    double modWheel = 0.0;
    double channelPressure = 0.0;
    std::int64_t blockStart = 0;
    std::array<Clock, ModulationSettings::lfoCount> clocks {};
};
