#pragma once

#include "additive/synthesis/LaneKernel.h"

#include <array>
#include <cstdint>

namespace Additive
{

/** Eight sounding partials as the vector kernel renders them, kept loaded
    from block to block: a synthesizer's partial i lives in lane i % 8 of
    group i / 8 for as long as it sounds, so a block costs a partial nothing
    outside the kernel; its state goes back to its playback only where a
    segment ends, where it moves to another lane, or where the sound is held. */
struct alignas (64) LaneGroup
{
    static constexpr std::int64_t noEvent = INT64_MAX;

    LaneKernel::LaneState state {};

    /** The sample of each lane's next event (its run's end, its start, or
        noEvent for a lane without a partial or whose partial is finished). */
    std::array<std::int64_t, LaneKernel::lanes> events { noEvent, noEvent, noEvent, noEvent,
                                                         noEvent, noEvent, noEvent, noEvent };

    /** The lane holds an audible recurrence, whose state is the lane's, not
        its playback's. */
    std::array<bool, LaneKernel::lanes> loaded {};

    /** ... whose bandwidth is not 0: the lane's noise is its playback's too. */
    std::array<bool, LaneKernel::lanes> noisy {};
};

} // namespace Additive
