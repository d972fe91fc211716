#include "additive/analysis/PartialBuilder.h"

#include "additive/model/Exception.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

PartialBuilder::PartialBuilder (double drift, const Envelope& referenceEnvelope)
    : reference (referenceEnvelope.clone()), freqDrift (drift)
{
}

double PartialBuilder::warpedFrequency (const Partial& partial) const
{
    return partial.last().frequency / reference->valueAt (partial.endTime());
}

double PartialBuilder::warpedFrequency (const SpectralPeak& peak) const
{
    return peak.frequency() / reference->valueAt (currentFrameTime + peak.time);
}

bool PartialBuilder::better_match (const Partial& part, const SpectralPeak& pk1, const SpectralPeak& pk2) const
{
    ADDITIVE_ASSERT (part.numBreakpoints() > 0);

    const double target = warpedFrequency (part);
    return std::abs (target - warpedFrequency (pk1)) < std::abs (target - warpedFrequency (pk2));
}

bool PartialBuilder::better_match (const Partial& part1, const Partial& part2, const SpectralPeak& pk) const
{
    ADDITIVE_ASSERT (part1.numBreakpoints() > 0);
    ADDITIVE_ASSERT (part2.numBreakpoints() > 0);

    const double target = warpedFrequency (pk);
    return std::abs (warpedFrequency (part1) - target) < std::abs (warpedFrequency (part2) - target);
}

Partial* PartialBuilder::findCandidate (const Peaks& peaks, std::size_t index, std::size_t& searchPosition) const
{
    const SpectralPeak& peak = peaks[index];
    const double f = peak.frequency();
    const std::size_t count = eligiblePartials.size();

    if (searchPosition == count)
        return nullptr;

    if (! (f > eligiblePartials[searchPosition]->last().frequency))
        return eligiblePartials[searchPosition];

    while (searchPosition < count && f > eligiblePartials[searchPosition]->last().frequency)
        ++searchPosition;

    if (searchPosition == count)
        return eligiblePartials.back();

    // Between two eligible partials: the nearer one, the lower on a tie.
    Partial* above = eligiblePartials[searchPosition];
    Partial* below = eligiblePartials[searchPosition - 1];
    return better_match (*above, *below, peak) ? above : below;
}

bool PartialBuilder::continues (const Partial* candidate, const Peaks& peaks, std::size_t index) const
{
    if (candidate == nullptr)
        return false;

    const SpectralPeak& peak = peaks[index];

    if (! (freqDrift > std::abs (candidate->last().frequency - peak.frequency())))
        return false;

    // Leave the partial to the next peak if that one is nearer to it.
    const bool isLastPeak = index + 1 == peaks.size();
    return isLastPeak || ! better_match (*candidate, peaks[index + 1], peak);
}

void PartialBuilder::buildPartials (Peaks& peaks, double frameTime)
{
    currentFrameTime = frameTime;
    newlyEligiblePartials.clear();

    // Peaks already in order of rising frequency, none equal (as the
    // analysis's threads leave them), have no other order to be sorted to.
    const auto notRising = [] (const SpectralPeak& a, const SpectralPeak& b) {
        return ! SpectralPeak::sort_increasing_freq (a, b);
    };

    if (std::adjacent_find (peaks.begin(), peaks.end(), notRising) != peaks.end())
        std::sort (peaks.begin(), peaks.end(), SpectralPeak::sort_increasing_freq);

    std::size_t searchPosition = 0;

    for (std::size_t i = 0; i < peaks.size(); ++i)
    {
        const SpectralPeak& peak = peaks[i];
        const double time = peak.time + frameTime;
        Partial* candidate = findCandidate (peaks, i, searchPosition);

        if (continues (candidate, peaks, i))
        {
            candidate->insert (time, peak.breakpoint);
            newlyEligiblePartials.push_back (candidate);
        }
        else
        {
            collectedPartials.emplace_back();
            collectedPartials.back().insert (time, peak.breakpoint);
            newlyEligiblePartials.push_back (&collectedPartials.back());
        }
    }

    // Partials that found no peak in this frame end here.
    eligiblePartials.swap (newlyEligiblePartials);
}

void PartialBuilder::finishBuilding (PartialList& product)
{
    product.splice (product.end(), collectedPartials);
    eligiblePartials.clear();
    newlyEligiblePartials.clear();
}

} // namespace Additive
