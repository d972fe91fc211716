#pragma once

#include "instrument/voices/ModulationSettings.h"

#include <cstdint>

/** An LFO's waveform: its value (-1 to 1) at a point of its run, counted in
    cycles from its start. A function of that point alone, so an LFO sounds
    the same wherever blocks end: the random shape's value for each cycle is
    a hash of the cycle's number and the LFO's seed, with no generator to
    step. Every shape starts its cycle at 0 rising (sine, triangle) or at its
    top (square), so that one restarted at a note starts there. */
namespace Lfo
{
double valueAt (ModulationSettings::Shape shape, double cycles, std::uint32_t seed) noexcept;
}
