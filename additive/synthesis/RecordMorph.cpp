#include "additive/synthesis/RecordMorph.h"

#include "additive/synthesis/RealTimeSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace Additive
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    const std::vector<PartialStruct>& recordsOf (const PartialStructs& sound)
    {
        static const std::vector<PartialStruct> none;
        return sound != nullptr ? *sound : none;
    }

    double lengthOf (const std::vector<PartialStruct>& records)
    {
        double length = 0.0;

        for (const auto& record : records)
            length = std::max (length, record.endTime());

        return length;
    }

    /** A sound is harmonic when most of its partials' weight (amplitude
        summed over their breakpoints, so long and loud partials count most)
        lies near whole multiples of its pitch. */
    bool isHarmonic (const std::vector<PartialStruct>& records, double pitch)
    {
        constexpr double nearWhole = 0.2, harmonicShare = 0.75;
        double near = 0.0, all = 0.0;

        for (const auto& record : records)
        {
            double weight = 0.0;

            for (std::size_t i = 1; i + 1 < record.breakpoints.size(); ++i)
                weight += record.breakpoints[i].second.amplitude;

            const double ratio = record.averageFrequency() / pitch;
            all += weight;

            if (ratio >= 0.5 && std::abs (ratio - std::round (ratio)) < nearWhole)
                near += weight;
        }

        return all > 0.0 && near >= harmonicShare * all;
    }

    /** A record's frequency ratio, amplitude and bandwidth at a time of its
        own, its fades included: silent outside them, its frequency held
        from the nearest end. */
    struct Values
    {
        double ratio = 0.0, amplitude = 0.0, bandwidth = 0.0;
    };

    Values valuesAt (const PartialStruct& record, double pitch, double time)
    {
        const auto& points = record.breakpoints;
        const std::size_t count = points.size();

        if (time <= points.timeAt (0))
            return { points[0].second.frequency / pitch, 0.0, 0.0 };

        if (time >= points.timeAt (count - 1))
            return { points[count - 1].second.frequency / pitch, 0.0, 0.0 };

        // The first entry after time; the one before it is at or before.
        std::size_t low = 0, high = count - 1;

        while (high - low > 1)
        {
            const std::size_t mid = (low + high) / 2;
            (points.timeAt (mid) <= time ? low : high) = mid;
        }

        const auto before = points[low], after = points[high];
        const double span = after.first - before.first;
        const double x = span > 0.0 ? (time - before.first) / span : 0.0;
        const auto mix = [x] (double from, double to) { return from + x * (to - from); };
        return { mix (before.second.frequency, after.second.frequency) / pitch,
                 mix (before.second.amplitude, after.second.amplitude),
                 mix (before.second.bandwidth, after.second.bandwidth) };
    }

    /** A partial of the times and values given, its phases following its
        frequency from the phase it starts with, so that the records'
        phase correction leaves its frequencies as they are. */
    struct PointAt
    {
        double time;
        Breakpoint value;
    };

    void addPartial (PartialList& into, const std::vector<PointAt>& points, double startPhase, int label)
    {
        // Silence at either end is left to the records' own fades.
        std::size_t first = 0, last = points.size();

        while (first < last && points[first].value.amplitude <= 0.0)
            ++first;

        while (last > first && points[last - 1].value.amplitude <= 0.0)
            --last;

        if (first == last)
            return;

        Partial& partial = into.emplace_back();
        partial.setLabel (label);
        double phase = startPhase;

        for (std::size_t k = first; k < last; ++k)
        {
            if (k > first)
                phase += pi * (points[k - 1].value.frequency + points[k].value.frequency)
                         * (points[k].time - points[k - 1].time);

            phase = std::remainder (phase, 2.0 * pi);
            Breakpoint value = points[k].value;
            value.phase = phase;
            partial.insert (points[k].time, value);
        }
    }

    /** Breakpoint times closer than this are one. */
    constexpr double sameTime = 1.0e-7;
}

RecordMorph::RecordMorph (PartialStructs first, double firstPitch, PartialStructs second, double secondPitch)
    : soundA (std::move (first)),
      soundB (std::move (second)),
      a (recordsOf (soundA)),
      b (recordsOf (soundB)),
      pitchA (firstPitch),
      pitchB (secondPitch),
      lengthA (lengthOf (a)),
      lengthB (lengthOf (b))
{
    harmonic = isHarmonic (a, pitchA) && isHarmonic (b, pitchB);
    match();
}

void RecordMorph::match()
{
    partnerOfA.assign (a.size(), -1);
    partnerOfB.assign (b.size(), -1);

    if (a.empty() || b.empty() || ! (lengthA > 0.0) || ! (lengthB > 0.0))
        return;

    const auto ratioA = [this] (std::size_t i) { return a[i].averageFrequency() / pitchA; };
    const auto ratioB = [this] (std::size_t j) { return b[j].averageFrequency() / pitchB; };

    std::vector<std::size_t> byRatio (b.size());
    std::iota (byRatio.begin(), byRatio.end(), std::size_t { 0 });
    std::sort (byRatio.begin(), byRatio.end(), [&] (std::size_t x, std::size_t y) { return ratioB (x) < ratioB (y); });

    // Every candidate pair with how well it fits: the share of their spans
    // (in shares of each sound's length) they sound together, less their
    // distance in frequency (in octaves).
    std::vector<std::tuple<double, std::size_t, std::size_t>> candidates;

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const double r = ratioA (i);
        const double harmonicNumber = std::round (r);
        const bool byHarmonic = harmonic && harmonicNumber >= 1.0;
        const double low = byHarmonic ? harmonicNumber - 0.5 : r / partnerRatio;
        const double high = byHarmonic ? harmonicNumber + 0.5 : r * partnerRatio;
        const double startA = a[i].startTime() / lengthA, endA = a[i].endTime() / lengthA;

        auto at = std::lower_bound (byRatio.begin(), byRatio.end(), low,
                                    [&] (std::size_t j, double value) { return ratioB (j) < value; });

        for (; at != byRatio.end() && ratioB (*at) <= high; ++at)
        {
            const std::size_t j = *at;
            const double startB = b[j].startTime() / lengthB, endB = b[j].endTime() / lengthB;
            const double together = std::min (endA, endB) - std::max (startA, startB);

            if (! (together > 0.0))
                continue;

            const double either = std::max (endA, endB) - std::min (startA, startB);
            candidates.emplace_back (together / either - std::abs (std::log2 (r / ratioB (j))), i, j);
        }
    }

    std::sort (candidates.begin(), candidates.end(),
               [] (const auto& x, const auto& y) { return std::get<0> (x) > std::get<0> (y); });

    for (const auto& candidate : candidates)
    {
        const std::size_t i = std::get<1> (candidate), j = std::get<2> (candidate);

        if (partnerOfA[i] < 0 && partnerOfB[j] < 0)
        {
            partnerOfA[i] = (int) j;
            partnerOfB[j] = (int) i;
        }
    }
}

PartialStructs RecordMorph::at (double weight, double pitch, double sampleInterval) const
{
    const double w = std::clamp (weight, 0.0, 1.0);
    const double length = (1.0 - w) * lengthA + w * lengthB;
    PartialList partials;
    std::vector<PointAt> points;
    std::vector<double> shares;

    // A partial without a partner, its times stretched to the morph's length.
    const auto alone = [&] (const PartialStruct& record, double ownPitch, double ownLength, double gain)
    {
        if (! (gain > 0.0) || ! (ownLength > 0.0))
            return;

        points.clear();

        for (std::size_t i = 1; i + 1 < record.breakpoints.size(); ++i)
        {
            const auto entry = record.breakpoints[i];
            points.push_back ({ entry.first * length / ownLength,
                                Breakpoint (entry.second.frequency / ownPitch * pitch, entry.second.amplitude * gain,
                                            entry.second.bandwidth, 0.0) });
        }

        addPartial (partials, points, record.breakpoints[1].second.phase, record.label);
    };

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (partnerOfA[i] >= 0)
            continue;

        alone (a[i], pitchA, lengthA, std::sqrt (1.0 - w));
    }

    for (std::size_t j = 0; j < b.size(); ++j)
        if (partnerOfB[j] < 0)
            alone (b[j], pitchB, lengthB, std::sqrt (w));

    // A matched pair at the shares of both partials' entries.
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (partnerOfA[i] < 0)
            continue;

        const PartialStruct& ra = a[i];
        const PartialStruct& rb = b[(std::size_t) partnerOfA[i]];
        shares.clear();

        // At the heavier partner's breakpoints, and where the lighter's
        // fades begin and end: the lighter's own breakpoints between would
        // double the segments a note plays for a detail that weighs less.
        const auto addShares = [&shares] (const PartialStruct& record, double ownLength, bool every)
        {
            const std::size_t count = record.breakpoints.size();

            for (std::size_t k = 0; k < count; ++k)
                if (every || k < 2 || k + 2 >= count)
                    shares.push_back (record.breakpoints.timeAt (k) / ownLength);
        };
        addShares (ra, lengthA, w <= 0.5);
        addShares (rb, lengthB, w > 0.5);

        std::sort (shares.begin(), shares.end());
        points.clear();

        for (const double share : shares)
        {
            const double time = share * length;

            if (! points.empty() && time - points.back().time < sameTime)
                continue;

            const Values va = valuesAt (ra, pitchA, share * lengthA);
            const Values vb = valuesAt (rb, pitchB, share * lengthB);
            const auto mix = [w] (double x, double y) { return (1.0 - w) * x + w * y; };
            const double power = mix (va.amplitude * va.amplitude, vb.amplitude * vb.amplitude);
            points.push_back ({ time, Breakpoint (mix (va.ratio, vb.ratio) * pitch, std::sqrt (power),
                                                  mix (va.bandwidth, vb.bandwidth), 0.0) });
        }

        const bool aFirst = ra.startTime() / lengthA <= rb.startTime() / lengthB;
        const double startPhase = (aFirst ? ra : rb).breakpoints[1].second.phase;
        addPartial (partials, points, startPhase, aFirst ? ra.label : rb.label);
    }

    const bool fixedBands = (! a.empty() && a.front().noiseBand == 0.0f) || (a.empty() && ! b.empty() && b.front().noiseBand == 0.0f);
    const NoiseBands bands = fixedBands ? NoiseBands::fixed : NoiseBands::spacing;
    return sampleInterval > 0.0 ? RealTimeSynthesizer::buildPartialStructs (std::move (partials), sampleInterval, bands, {})
                                : RealTimeSynthesizer::buildPartialStructs (std::move (partials), bands, {});
}

} // namespace Additive
