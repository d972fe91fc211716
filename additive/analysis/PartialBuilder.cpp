/*
 * Grows partials one frame at a time. For each peak in rising frequency, buildPartials has
 * findCandidate propose a partial and continues accept or refuse it, then extends that partial or
 * starts another; releaseEnded finally drops those not followed. collectedPartials owns the
 * partials, tracks points into it, and eligible holds indices into tracks. Frames must come in
 * succession, since only partials followed in the last call can be continued.
 */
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

// Dividing by the reference cancels a shared glide: 450 Hz where the reference is 1.5 and 480 Hz
// where it is 1.6 both give 300.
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

bool PartialBuilder::nearer (const Track& a, const Track& b, const SpectralPeak& peak) const
{
    const double target = warpedFrequency (peak);
    return std::abs (a.warped - target) < std::abs (b.warped - target);
}

// searchPosition never moves back within a frame, so all the peaks together pass over eligible
// once.
std::size_t PartialBuilder::findCandidate (const Peaks& peaks, std::size_t index, std::size_t& searchPosition) const
{
    const SpectralPeak& peak = peaks[index];
    const double f = peak.frequency();
    const std::size_t count = eligible.size();
    const auto lastOf = [this] (std::size_t at) { return tracks[eligible[at]].last; };

    if (searchPosition == count)
        return none;

    // A later peak in the same gap is not compared with the lower partial again. With partials at
    // 100 and 200 Hz and a flat reference, a peak at 140 moves the position on to 200 but is
    // offered 100; one at 160 is then offered 200.
    if (! (f > lastOf (searchPosition)))
        return searchPosition;

    while (searchPosition < count && f > lastOf (searchPosition))
        ++searchPosition;

    // The position stays at count, so later peaks of this frame get none.
    if (searchPosition == count)
        return count - 1;

    // Between two eligible partials: the nearer one, the lower on a tie.
    const std::size_t above = searchPosition;
    const std::size_t below = searchPosition - 1;
    return nearer (tracks[eligible[above]], tracks[eligible[below]], peak) ? above : below;
}

bool PartialBuilder::continues (std::size_t candidate, const Peaks& peaks, std::size_t index) const
{
    if (candidate == none)
        return false;

    const SpectralPeak& peak = peaks[index];
    const Track& track = tracks[eligible[candidate]];

    // The limit is in plain Hz, not warped, and strict: a step of exactly freqDrift is refused,
    // and so is a NaN difference.
    if (! (freqDrift > std::abs (track.last - peak.frequency())))
        return false;

    // Leave the partial to the next peak if that one is nearer to it.
    const bool isLastPeak = index + 1 == peaks.size();

    if (isLastPeak)
        return true;

    // With a flat reference, a drift of 30 and a partial at 440 Hz, a peak at 430 gives way if the
    // next is at 441 (1 < 10). On a tie the present peak keeps the partial.
    return ! (std::abs (track.warped - warpedFrequency (peaks[index + 1])) < std::abs (track.warped - warpedFrequency (peak)));
}

void PartialBuilder::follow (std::uint32_t track)
{
    Track& t = tracks[track];
    t.last = t.partial->last().frequency;
    t.warped = warpedFrequency (*t.partial);
    t.frame = frames;
    newlyEligible.push_back (track);
}

void PartialBuilder::startPartial (double time, const Breakpoint& bp)
{
    collectedPartials.emplace_back();
    collectedPartials.back().insert (time, bp);
    // The track keeps the element's address, so the list must not move its elements as it grows.
    // follow replaces both zeros.
    const Track started { &collectedPartials.back(), 0.0, 0.0, frames };
    std::uint32_t track;

    if (freeTracks.empty())
    {
        track = static_cast<std::uint32_t> (tracks.size());
        tracks.push_back (started);
    }
    else
    {
        // Places are freed only after a frame's matching, just before eligible is replaced, so
        // eligible no longer names this one.
        track = freeTracks.back();
        freeTracks.pop_back();
        tracks[track] = started;
    }

    follow (track);
}

void PartialBuilder::releaseEnded()
{
    // A partial may be eligible twice over (two peaks of a frame followed
    // it): its place is freed once.
    for (const std::uint32_t track : eligible)
    {
        Track& t = tracks[track];

        // Relies on frames not yet being raised for this call. The null test also keeps a doubled
        // entry from being dereferenced after its release.
        if (t.frame != frames && t.partial != nullptr)
        {
            // Complete: the room it kept for more breakpoints is given up.
            t.partial->shrinkToFit();
            t.partial = nullptr;
            freeTracks.push_back (track);
        }
    }
}

void PartialBuilder::buildPartials (Peaks& peaks, double frameTime)
{
    // Must precede the matching: warpedFrequency adds it to each peak's time.
    currentFrameTime = frameTime;
    newlyEligible.clear();

    // Peaks already in order of rising frequency, none equal (as the
    // analysis's threads leave them), have no other order to be sorted to.
    const auto notRising = [] (const SpectralPeak& a, const SpectralPeak& b) {
        return ! SpectralPeak::sort_increasing_freq (a, b);
    };

    // findCandidate searches only forward and continues looks just one peak ahead, so both need
    // rising order.
    if (std::adjacent_find (peaks.begin(), peaks.end(), notRising) != peaks.end())
        std::sort (peaks.begin(), peaks.end(), SpectralPeak::sort_increasing_freq);

    std::size_t searchPosition = 0;

    for (std::size_t i = 0; i < peaks.size(); ++i)
    {
        const SpectralPeak& peak = peaks[i];
        const double time = peak.time + frameTime;
        const std::size_t candidate = findCandidate (peaks, i, searchPosition);

        if (continues (candidate, peaks, i))
        {
            const std::uint32_t track = eligible[candidate];
            tracks[track].partial->insert (time, peak.breakpoint);
            follow (track);
        }
        else
        {
            startPartial (time, peak.breakpoint);
        }
    }

    // Partials that found no peak in this frame end here.
    releaseEnded();
    // A frame without peaks leaves eligible empty, so the next frame's peaks all start partials.
    eligible.swap (newlyEligible);
    ++frames;
}

void PartialBuilder::finishBuilding (PartialList& product)
{
    // Those that could still have been continued are complete too.
    for (const Track& t : tracks)
        if (t.partial != nullptr)
            t.partial->shrinkToFit();

    product.splice (product.end(), collectedPartials);
    // The partials now belong to product, so the pointers here go, along with the lists that index
    // them. frames may run on, being only compared for equality.
    tracks.clear();
    freeTracks.clear();
    eligible.clear();
    newlyEligible.clear();
}

} // namespace Additive
