/*
 * Turns a note's LFOs, key, velocity and controllers into smoothed values for the modulation
 * targets. After start, each update moves the LFOs on to the given sample, adds up the slots per
 * target, converts the sums to the targets' units and glides toward them. The LFO values are kept
 * in the note, so they must be refreshed before the slots read them through sourceValue.
 */
#include "instrument/voices/NoteModulation.h"

#include "instrument/voices/Lfo.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The free-running LFOs' random values, the same for every note.
    constexpr std::uint32_t freeSeed = 0x2545f491u;

    /** The sum of a target's slots in its own units. */
    double inUnits (ModulationSettings::Target target, double sum) noexcept
    {
        using Target = ModulationSettings::Target;

        // A sum of 0.5 gives 6 semitones of pitch, one octave of speed or a level gain of 1.5; a
        // sum below -1 holds the level at 0 instead of inverting the sound.
        switch (target)
        {
            case Target::pitch:
                return 12.0 * sum;
            case Target::level:
                return std::max (0.0, 1.0 + sum);
            case Target::speed:
                return 2.0 * sum;
            case Target::noise:
            case Target::formant:
            case Target::width:
                return sum;
        }

        return sum;
    }
}

// Pressure, slide and the host start keep their values here, so they may be set before this call.
void NoteModulation::start (int key, double velocity, std::uint32_t noteSeed) noexcept
{
    cycles = {};
    smoothed = {};
    smoothed[(std::size_t) Target::level] = lastLevel = 1.0;
    setKey (key);
    velocityValue = velocity;
    polyAftertouch = 0.0;
    seed = noteSeed;
    lastSample = 0;
    // Makes the next update jump to its values instead of gliding from the rest values above.
    settled = false;
}

double NoteModulation::sourceValue (ModulationSettings::Source source, const ModulationSettings& settings,
                                    const ModulationInputs& inputs, double envelopeLevel) const noexcept
{
    using Source = ModulationSettings::Source;

    switch (source)
    {
        case Source::none:
            return 0.0;
        case Source::lfo1:
            return lfoValues[0] * settings.getLfoDepth (0);
        case Source::lfo2:
            return lfoValues[1] * settings.getLfoDepth (1);
        case Source::modWheel:
            return inputs.getModWheel();
        case Source::aftertouch:
            return inputs.getChannelPressure();
        case Source::polyAftertouch:
            return polyAftertouch;
        case Source::velocity:
            return velocityValue;
        case Source::key:
            return keyValue;
        case Source::envelope:
            return envelopeLevel;
        case Source::pressure:
            return pressure;
        case Source::slide:
            return slide;
    }

    return 0.0;
}

void NoteModulation::update (const ModulationSettings& settings, const ModulationInputs& inputs,
                             std::int64_t noteSample, double envelopeLevel, double sampleRate) noexcept
{
    for (int lfo = 0; lfo < ModulationSettings::lfoCount; ++lfo)
    {
        const auto i = (std::size_t) lfo;
        const bool restarts = settings.lfoRestarts (lfo);
        // The rate is in cycles per sample. Cycles are counted for a free-running LFO too, so one
        // switched to restarting mid-note does not begin at phase 0.
        cycles[i] += (double) (noteSample - lastSample) * inputs.getLfoRate (lfo);
        const double at = restarts ? cycles[i] : inputs.freeCycles (lfo, hostStart + noteSample);
        lfoValues[i] = Lfo::valueAt (settings.getLfoShape (lfo), at, restarts ? seed + (std::uint32_t) lfo : freeSeed + (std::uint32_t) lfo);
    }

    lastSample = noteSample;

    std::array<double, ModulationSettings::targetCount> sums {};

    for (int slot = 0; slot < ModulationSettings::slotCount; ++slot)
    {
        const auto source = settings.getSlotSource (slot);

        if (source == ModulationSettings::Source::none)
            continue;

        const auto via = settings.getSlotVia (slot);
        // Without a via the factor is 1, as sourceValue gives 0 for none and would mute the slot.
        const double scale = via == ModulationSettings::Source::none ? 1.0 : sourceValue (via, settings, inputs, envelopeLevel);
        sums[(std::size_t) settings.getSlotTarget (slot)] += settings.getSlotAmount (slot) * scale
                                                            * sourceValue (source, settings, inputs, envelopeLevel);
    }

    // At 44100 Hz this is 1 - exp(-32 / 132.3), about 0.215 of the remaining distance. It counts
    // on updates coming step samples apart, whatever noteSample says.
    const double share = 1.0 - std::exp (-step / (smoothingSeconds * sampleRate));
    // Taken before the loop below overwrites it. On the first update it equals the new level, so
    // there is no change between the two.
    lastLevel = settled ? smoothed[(std::size_t) Target::level] : inUnits (Target::level, sums[(std::size_t) Target::level]);

    for (int t = 0; t < ModulationSettings::targetCount; ++t)
    {
        const double value = inUnits ((Target) t, sums[(std::size_t) t]);
        double& now = smoothed[(std::size_t) t];
        // Within a billionth, it has arrived: a target let go returns to
        // exactly none.
        now = settled && std::abs (value - now) > 1e-9 ? now + share * (value - now) : value;
    }

    settled = true;
}
