/*
 * Makes the phases and frequencies of neighbouring breakpoints agree. The partial and run versions
 * only walk their containers and leave the arithmetic to fixPhaseStep and frequencyStep. Both
 * steps change breakpoints in place and the next pair reads the result, so pairs must be visited
 * in ascending time.
 */
#include "additive/model/PhaseCorrection.h"

#include <iterator>

namespace Additive
{

double phaseTravel (const Breakpoint& bp0, const Breakpoint& bp1, double dt)
{
    return (bp0.frequency + bp1.frequency) * 0.5 * twoPi * dt;
}

namespace
{
    // One step of each repair, for two neighbouring breakpoints and the time
    // between them; the partial and the run walk their own containers.

    void fixPhaseStep (Breakpoint& cur, Breakpoint& next, double dt)
    {
        // A silent successor gives no phase to aim for, so this pair is left alone; its phase may
        // be set when it becomes cur in the next step.
        if (next.amplitude == 0.0)
            return;

        const double travel = phaseTravel (cur, next, dt);

        if (cur.amplitude != 0.0)
            next.phase = wrapPhase (cur.phase + travel);
        else
            cur.phase = wrapPhase (next.phase - travel);
    }

    void frequencyStep (Breakpoint& prev, Breakpoint& cur, double dt, double g)
    {
        if (cur.amplitude == 0.0)
            return;

        const double travel = phaseTravel (prev, cur, dt);

        // After silence there is no error to spread: the silent point's phase is set to lead into
        // cur, whose measured frequency stays.
        if (prev.amplitude == 0.0)
        {
            prev.phase = wrapPhase (cur.phase - travel);
            return;
        }

        // The frequency that removes half of the phase error over this segment,
        // kept within g of the measured one.
        const double err = wrapPhase (cur.phase - (prev.phase + travel));
        // Solves pi * dt * (prev.frequency + target) = travel + err / 2, so dt must not be zero.
        // With both frequencies at 100 Hz, dt 0.01 and err 0.2, target is about 103.18 Hz, inside
        // the 95 to 105 Hz allowed by g = 0.05.
        double target = (travel + 0.5 * err) / (pi * dt) - prev.frequency;

        const double upper = cur.frequency * (1.0 + g);
        const double lower = cur.frequency * (1.0 - g);

        if (target > upper)
            target = upper;
        else if (target < lower)
            target = lower;

        cur.frequency = target;
        // Uses the limited frequency, so phase and frequency agree even when the limit leaves more
        // than half of the error.
        cur.phase = wrapPhase (prev.phase + dt * (target + prev.frequency) * 0.5 * twoPi);
    }
}

void fixPhaseForward (Partial_Iterator b, Partial_Iterator e)
{
    // The last step dereferences e as next, so e must be a breakpoint at or after b, not end().
    for (auto cur = b; cur != e; ++cur)
    {
        const auto next = std::next (cur);
        fixPhaseStep (*cur, *next, next.time() - cur.time());
    }
}

void fixPhaseForward (BreakpointRun& run)
{
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty run.
    for (std::size_t i = 0; i + 1 < run.size(); ++i)
        fixPhaseStep (run[i].second, run[i + 1].second, run[i + 1].first - run[i].first);
}

void fixFrequency (Partial& partial, double maxFixPct)
{
    // An empty partial has no first breakpoint for std::next to step past.
    if (partial.numBreakpoints() < 2)
        return;

    for (auto prev = partial.begin(), cur = std::next (prev); cur != partial.end(); prev = cur++)
        frequencyStep (*prev, *cur, cur.time() - prev.time(), maxFixPct * 0.01);
}

void fixFrequency (BreakpointRun& run, double maxFixPct)
{
    for (std::size_t i = 1; i < run.size(); ++i)
        frequencyStep (run[i - 1].second, run[i].second, run[i].first - run[i - 1].first, maxFixPct * 0.01);
}

void fixFrequencyStep (Breakpoint& prev, Breakpoint& cur, double dt, double maxFixPct)
{
    frequencyStep (prev, cur, dt, maxFixPct * 0.01);
}

} // namespace Additive
