/*
 * Sets each free-running LFO's rate at a block's start and moves its anchor when the rate changes.
 */
#include "instrument/voices/ModulationInputs.h"

void ModulationInputs::beginBlock (const ModulationSettings& settings, double bpm, double sampleRate) noexcept
{
    for (int lfo = 0; lfo < ModulationSettings::lfoCount; ++lfo)
    {
        const double beats = ModulationSettings::beatsPerCycle (settings.getLfoSync (lfo));
        const double hertz = beats > 0.0 && bpm > 0.0 ? bpm / 60.0 / beats : settings.getLfoRate (lfo);
        const double perSample = sampleRate > 0.0 ? hertz / sampleRate : 0.0;
        Clock& clock = clocks[(std::size_t) lfo];

        // An unchanged rate keeps its anchor, so rounding doesn't build up from block to block.
        if (perSample != clock.perSample)
            clock = { freeCycles (lfo, blockStart), blockStart, perSample };
    }
}
