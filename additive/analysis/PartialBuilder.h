#pragma once

#include "additive/model/Envelope.h"
#include "additive/model/Partial.h"
#include "additive/analysis/SpectralPeak.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Additive
{

/** Links the peaks of successive analysis frames into partials.

    Each peak continues the partial, among those that got a breakpoint in the
    previous frame, whose last frequency is nearest, or else starts a new
    partial. Matching is greedy in increasing frequency. Closeness is judged
    on frequencies divided by a reference envelope (warped frequencies), so
    that a glide common to all partials does not break tracks. A partial that
    finds no peak in a frame ends there, and keeps no room for more
    breakpoints: of a long noisy sample there are millions.
*/
class PartialBuilder
{
public:
    /** drift (Hz): the largest frequency step between consecutive
        breakpoints of a partial. The envelope is copied. */
    PartialBuilder (double drift, const Envelope& referenceEnvelope);

    /** Extends or starts partials with the peaks of the frame centred at
        frameTime (seconds); peaks are re-sorted by frequency in place. */
    void buildPartials (Peaks& peaks, double frameTime);

    /** Moves all partials built so far, in order of creation, to the end of
        product and forgets them. */
    void finishBuilding (PartialList& product);

    /** Whether pk1 is strictly closer to part than pk2 (warped frequencies;
        a peak's time is taken within the last frame given to buildPartials).
        Throws AssertionFailure if part has no breakpoints. */
    bool better_match (const Partial& part, const SpectralPeak& pk1, const SpectralPeak& pk2) const;

    /** Whether part1 is strictly closer to pk than part2. Throws
        AssertionFailure if either partial has no breakpoints. */
    bool better_match (const Partial& part1, const Partial& part2, const SpectralPeak& pk) const;

private:
    double warpedFrequency (const Partial& partial) const;
    double warpedFrequency (const SpectralPeak& peak) const;

    // What the matching reads of a partial, kept beside it so that a
    // comparison reads no partial: its last frequency and that warped, and
    // the last frame it was followed in. A partial's track lasts as long as
    // it may be continued; the places of ended ones are taken again.
    struct Track
    {
        Partial* partial;
        double last;
        double warped;
        std::size_t frame;
    };

    static constexpr std::size_t none = ~std::size_t (0);

    void follow (std::uint32_t track);
    void startPartial (double time, const Breakpoint& bp);
    void releaseEnded();

    // The place in eligible of the partial the peak at `index` should
    // continue, or none; moves the search position forward.
    std::size_t findCandidate (const Peaks& peaks, std::size_t index, std::size_t& searchPosition) const;
    bool continues (std::size_t candidate, const Peaks& peaks, std::size_t index) const;
    bool nearer (const Track& a, const Track& b, const SpectralPeak& peak) const;

    PartialList collectedPartials;
    std::vector<Track> tracks;                // of the partials that may still be continued, and free places
    std::vector<std::uint32_t> freeTracks;
    std::vector<std::uint32_t> eligible;      // the tracks that got a breakpoint in the previous frame
    std::vector<std::uint32_t> newlyEligible; // those that got one in this frame
    std::size_t frames = 0;                   // given to buildPartials so far
    std::unique_ptr<Envelope> reference;
    double freqDrift;
    double currentFrameTime = 0.0;
};

} // namespace Additive
