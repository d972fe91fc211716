#pragma once

#include "instrument/voices/ModulationInputs.h"
#include "instrument/voices/ModulationSettings.h"

#include <array>
#include <cstdint>

/** One note's modulation: its own LFOs (those that restart at each note),
    its key, velocity and pressure, and what the slots (ModulationSettings)
    add to each target, moved on once per step of the note's grid and
    smoothed there, so that a square LFO or a controller's step glides over
    a few milliseconds instead of clicking, and the same note sounds the
    same wherever blocks end. */
class NoteModulation
{
public:
    using Target = ModulationSettings::Target;

    /** Starts a note of key and velocity (0 to 1): its LFOs at phase 0, the
        random one's values from seed, every target at rest (nothing added,
        the level's gain 1) until the next update, which is taken at once. */
    void start (int key, double velocity, std::uint32_t seed) noexcept;

    /** The note plays another key (legato), going on otherwise. */
    void setKey (int key) noexcept { keyValue = (key - 60) / 60.0; }

    /** The note's own pressure, 0 to 127. */
    void setPolyAftertouch (int value) noexcept { polyAftertouch = value / 127.0; }

    /** The pressure and the slide of the note's channel (an MPE
        controller's, each note's own), 0 to 127. */
    void setPressure (int value) noexcept { pressure = value / 127.0; }
    void setSlide (int value) noexcept { slide = value / 127.0; }

    /** Both at once, 0 to 1: where a new note's channel has left them. */
    void setExpression (double channelPressure, double channelSlide) noexcept
    {
        pressure = channelPressure;
        slide = channelSlide;
    }

    /** The host's sample at which the note's sample 0 played. */
    void setHostStart (std::int64_t sample) noexcept { hostStart = sample; }

    /** Moves the targets to the note's sample noteSample, its envelope at
        envelopeLevel (0 to 1 of its full level): one step of smoothing
        toward what the slots give there (the first after start, all the
        way). */
    void update (const ModulationSettings& settings, const ModulationInputs& inputs, std::int64_t noteSample,
                 double envelopeLevel, double sampleRate) noexcept;

    /** What the slots add to target now, in its own units (see
        ModulationSettings::Target): semitones of pitch, a share of the
        Noise, Formant or Width, octaves of speed; the level's is a gain. */
    double get (Target target) const noexcept { return smoothed[(std::size_t) target]; }

    /** The level's gain at the update before the last one. */
    double getLastLevel() const noexcept { return lastLevel; }

    /** Samples between updates: the note's grid. */
    static constexpr int step = 32;

    /** Seconds the targets take to move about two thirds of a change. */
    static constexpr double smoothingSeconds = 0.003;

private:
    double sourceValue (ModulationSettings::Source source, const ModulationSettings& settings,
                        const ModulationInputs& inputs, double envelopeLevel) const noexcept;

    std::array<double, ModulationSettings::lfoCount> cycles {};   // the note's own LFOs
    std::array<double, ModulationSettings::lfoCount> lfoValues {};
    std::array<double, ModulationSettings::targetCount> smoothed {};
    double lastLevel = 1.0;
    double keyValue = 0.0;
    double velocityValue = 0.0;
    double polyAftertouch = 0.0;
    double pressure = 0.0;
    double slide = 0.0;
    std::uint32_t seed = 0;
    std::int64_t hostStart = 0;
    std::int64_t lastSample = 0;
    bool settled = false;   // the targets have been taken once since the start
};
