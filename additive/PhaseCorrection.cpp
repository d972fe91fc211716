/*
 * Makes breakpoint phases and frequencies agree, taking the frequency to move linearly between
 * neighbours. fixPhaseForward() keeps the frequencies and rewrites phases; fixFrequency() bends
 * frequencies toward the given phases, then recomputes those phases to match. Both give a silent
 * breakpoint before a sounding one the phase that leads into it.
 */
#include "additive/PhaseCorrection.h"

#include <iterator>

namespace Additive
{

double phaseTravel (const Breakpoint& bp0, const Breakpoint& bp1, double dt)
{
    return (bp0.frequency + bp1.frequency) * 0.5 * twoPi * dt;
}

// e is the last breakpoint to correct, not one past it: next reaches e and is dereferenced, so
// partial.end() must not be passed.
void fixPhaseForward (Partial_Iterator b, Partial_Iterator e)
{
    for (auto cur = b; cur != e; ++cur)
    {
        const auto next = std::next (cur);

        if (next->amplitude == 0.0)
            continue;

        const double travel = phaseTravel (*cur, *next, next.time() - cur.time());

        if (cur->amplitude != 0.0)
            next->phase = wrapPhase (cur->phase + travel);
        else
            cur->phase = wrapPhase (next->phase - travel);
    }
}

void fixFrequency (Partial& partial, double maxFixPct)
{
    if (partial.numBreakpoints() < 2)
        return;

    const double g = maxFixPct * 0.01;

    for (auto prev = partial.begin(), cur = std::next (prev); cur != partial.end(); prev = cur++)
    {
        if (cur->amplitude == 0.0)
            continue;

        const double dt = cur.time() - prev.time();
        const double travel = phaseTravel (*prev, *cur, dt);

        if (prev->amplitude == 0.0)
        {
            prev->phase = wrapPhase (cur->phase - travel);
            continue;
        }

        // The frequency that removes half of the phase error over this segment,
        // kept within g of the measured one.
        const double err = wrapPhase (cur->phase - (prev->phase + travel));
        // Works out to cur->frequency + err / (2 * pi * dt): an error of 0.2 * pi over 0.01 s
        // raises the frequency by 10 Hz. prev already holds its own correction, so the segments
        // must be visited in time order.
        double target = (travel + 0.5 * err) / (pi * dt) - prev->frequency;

        const double upper = cur->frequency * (1.0 + g);
        const double lower = cur->frequency * (1.0 - g);

        if (target > upper)
            target = upper;
        else if (target < lower)
            target = lower;

        cur->frequency = target;
        cur->phase = wrapPhase (prev->phase + dt * (target + prev->frequency) * 0.5 * twoPi);
    }
}

} // namespace Additive
