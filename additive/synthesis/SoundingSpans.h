#pragma once

#include "additive/synthesis/PartialStruct.h"

#include <vector>

namespace Additive
{

/** Where in a sound's time a note may hold: the moments where the sound is
    heard and does not swell steeply in the next moments. A hold elsewhere
    fails the player: in a silent stretch (before the first partial, in a
    pause, past the last audible one) it holds silence, and where the sound
    is about to rise (the first milliseconds of an attack) the key-up lets
    the rise through as a burst louder than what was held. A hold there goes
    to the nearest moment that is neither.

    The sound's level is the sum of its partials' amplitudes, taken every
    millisecond of the partials' time along their breakpoints: a moment is
    heard when its level is at least a thousandth (-60 dB) of the loudest
    moment's, and it swells steeply when the level rises to more than twice
    its own within the next 10 ms (a note's shortest usual release).

    Built off the audio thread, in time linear in the breakpoints and the
    milliseconds they cover; asked on the audio thread (no allocation,
    logarithmic in the number of spans, which for real sounds is a handful). */
class SoundingSpans
{
public:
    SoundingSpans() = default;
    explicit SoundingSpans (const std::vector<PartialStruct>& records);

    /** time itself where a note may hold; otherwise the nearest moment where
        it may (the earlier of two as near); time itself for a sound that is
        never heard. */
    double nearestSounding (double time) const noexcept;

    bool empty() const noexcept { return spans.empty(); }

    static constexpr double step = 0.001;        // seconds between the moments weighed
    static constexpr double riseWindow = 0.01;   // seconds ahead a steep rise is looked for
    static constexpr double heardShare = 0.001;  // of the loudest level
    static constexpr double steepRise = 2.0;     // times the level within riseWindow

private:
    struct Span
    {
        double start, end;
    };

    static std::vector<float> levels (const std::vector<PartialStruct>& records);

    std::vector<Span> spans; // in time order, apart from one another
};

} // namespace Additive
