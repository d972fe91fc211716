#include "additive/analysis/AttackRepair.h"

#include "additive/model/PhaseCorrection.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

namespace
{
    // The most the level at the end of a rise may differ from the first
    // clear measurement's: 12 dB; and the most a quarter of the rise may
    // rise above the level at its end.
    constexpr double maxLevelRatio = 4.0;

    using Run = BreakpointRun;

    /** A partial that begins at an onset: where it is measured clear of
        the quiet, and its level at the end of the rise. */
    struct Head
    {
        Partial* partial = nullptr;
        Run::const_iterator reference;
        double level = 0.0;

        /** Its breakpoint at time (before the reference), at gain times its
            level. */
        Breakpoint at (double time, double gain) const
        {
            const Breakpoint& from = reference->second;
            const double phase = std::fmod (from.phase - twoPi * from.frequency * (reference->first - time), twoPi);
            return { from.frequency, gain * level, from.bandwidth, phase };
        }
    };

    /** The first breakpoint measured clear of the quiet or, in a partial that
        ends before one, the loudest. */
    Run::const_iterator referenceOf (const Run& run, double clearTime)
    {
        const auto clear = std::find_if (run.begin(), run.end(), [clearTime] (const TimedBreakpoint& b) { return b.first >= clearTime; });

        if (clear != run.end())
            return clear;

        return std::max_element (run.begin(), run.end(), [] (const TimedBreakpoint& a, const TimedBreakpoint& b)
                                 { return a.second.amplitude < b.second.amplitude; });
    }

    /** The amplitude at time (before the reference), run back along the
        decay or growth measured from the reference to the first breakpoint
        settleTime after it. */
    double levelBefore (const Run& run, Run::const_iterator reference, double time, double settleTime)
    {
        const double referenceTime = reference->first;
        const double referenceLevel = reference->second.amplitude;
        const auto later = std::find_if (reference, run.end(), [&] (const TimedBreakpoint& b)
                                         { return b.first >= referenceTime + settleTime; });

        if (later == run.end() || ! (referenceLevel > 0.0 && later->second.amplitude > 0.0) || ! (time < referenceTime))
            return referenceLevel;

        const double perSecond = std::log (later->second.amplitude / referenceLevel) / (later->first - referenceTime);
        const double ratio = std::exp (perSecond * (time - referenceTime));
        return referenceLevel * std::clamp (ratio, 1.0 / maxLevelRatio, maxLevelRatio);
    }

    /** The gains of the heads at the ends of the rise's quarters (the last
        1): along a straight line from the gain before, the heads sounding
        together carry each quarter's energy. A quarter's energy at gains a
        to b is a^2 s0 + 2ab s1 + b^2 s2, from the sound at gain 1 weighted
        by where in the quarter each sample lies. */
    std::vector<double> riseGains (const OnsetFinder::Onset& onset, const std::vector<Head>& heads, double sampleRate)
    {
        std::vector<double> gains;
        double gain = 0.0;
        double from = onset.start;

        for (std::size_t q = 0; q + 1 < onset.rise.size(); ++q)
        {
            const auto first = std::lround (from * sampleRate);
            const auto last = std::lround (onset.rise[q].end * sampleRate);
            const double length = static_cast<double> (last - first);
            double s0 = 0.0, s1 = 0.0, s2 = 0.0;

            for (auto n = first; n < last; ++n)
            {
                const double t = static_cast<double> (n) / sampleRate;
                double sound = 0.0;

                for (const Head& head : heads)
                {
                    const Breakpoint b = head.at (t, 1.0);
                    sound += b.amplitude * std::cos (b.phase);
                }

                const double u = static_cast<double> (n - first) / length;
                const double power = sound * sound;
                s0 += (1.0 - u) * (1.0 - u) * power;
                s1 += u * (1.0 - u) * power;
                s2 += u * u * power;
            }

            // s2 b^2 + 2 s1 a b + s0 a^2 = energy, for b >= 0.
            const double energy = onset.rise[q].energy;
            const double d = s1 * s1 * gain * gain - s2 * (s0 * gain * gain - energy);
            gain = s2 > 0.0 && d > 0.0 ? std::clamp ((std::sqrt (d) - s1 * gain) / s2, 0.0, maxLevelRatio) : gain;
            gains.push_back (gain);
            from = onset.rise[q].end;
        }

        gains.push_back (1.0);
        return gains;
    }

    Partial rebuilt (const Head& head, const OnsetFinder::Onset& onset, const std::vector<double>& gains)
    {
        Partial result;
        result.setLabel (head.partial->label());
        result.insert (onset.start, head.at (onset.start, 0.0));

        for (std::size_t q = 0; q < onset.rise.size(); ++q)
            result.insert (onset.rise[q].end, head.at (onset.rise[q].end, gains[q]));

        const Run& run = head.partial->breakpointRun();

        for (auto b = head.reference; b != run.end(); ++b)
            if (b->first > onset.riseEnd())
                result.insert (b->first, b->second);

        return result;
    }
}

void AttackRepair::apply (PartialList& partials, const std::vector<OnsetFinder::Onset>& onsets, double settleTime,
                          double sampleRate)
{
    std::vector<std::vector<Head>> heads (onsets.size());

    for (Partial& partial : partials)
    {
        if (partial.numBreakpoints() == 0)
            continue;

        const double start = partial.startTime();
        const auto onset = std::upper_bound (onsets.begin(), onsets.end(), start, [settleTime] (double t, const OnsetFinder::Onset& o)
                                             { return t < o.start + settleTime; });

        if (onset == onsets.end() || start < onset->start - settleTime)
            continue;

        const Run& run = partial.breakpointRun();
        Head head;
        head.partial = &partial;
        head.reference = referenceOf (run, onset->start + settleTime);
        head.level = levelBefore (run, head.reference, onset->riseEnd(), settleTime);
        heads[static_cast<std::size_t> (onset - onsets.begin())].push_back (head);
    }

    for (std::size_t i = 0; i < onsets.size(); ++i)
    {
        if (heads[i].empty())
            continue;

        const auto gains = riseGains (onsets[i], heads[i], sampleRate);

        // Rebuilt apart first: every head views its partial's breakpoints.
        std::vector<Partial> repaired;
        repaired.reserve (heads[i].size());

        for (const Head& head : heads[i])
            repaired.push_back (rebuilt (head, onsets[i], gains));

        for (std::size_t h = 0; h < heads[i].size(); ++h)
            *heads[i][h].partial = std::move (repaired[h]);
    }
}

} // namespace Additive
