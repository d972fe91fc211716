#pragma once

#include "additive/analysis/SpectralPeak.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace Additive
{

/** Hands the frames of one analysis out to several threads and back in
    order. Frames are numbered from 0; any thread may find a frame's peaks
    (they depend on that frame alone), while one thread, the driver, takes
    them in frame order, since linking peaks into partials carries from one
    frame to the next. At most `window` frames are found ahead of the one
    the driver waits for, so memory stays bounded however long the signal.

    The driver also finds the frame it needs next when no other thread has
    taken it, so one thread alone does everything, in order. A failure in any thread, or the
    driver's cancel check, stops every thread at its next frame.
*/
class FramePipeline
{
public:
    using FindPeaks = std::function<void (std::size_t frame, Peaks& peaks)>;
    using TakePeaks = std::function<void (std::size_t frame, Peaks& peaks)>;

    FramePipeline (std::size_t frames, std::size_t window);

    /** Finds frames with find until none is left or the pipeline stops. Any
        thread; never throws: a failure is kept for the driver. */
    void help (const FindPeaks& find) noexcept;

    /** Takes every frame in order with take, finding the next one with find
        when no helper has taken it. cancelled (may be empty) is asked between
        frames; returns false, with frames left untaken, once it says yes.
        Re-throws the first failure of any thread. On the driving thread. */
    bool drive (const FindPeaks& find, const TakePeaks& take, const std::function<bool()>& cancelled);

private:
    // Claims the next frame to find, if the window allows; with the lock.
    bool claim (std::size_t& frame);
    void find (const FindPeaks& find, std::size_t frame);
    void stop (std::exception_ptr failure);

    Peaks& slot (std::size_t frame) noexcept { return slots[frame % slots.size()]; }

    const std::size_t frameCount;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Peaks> slots;
    std::vector<char> ready;    // per slot: its frame's peaks are found
    std::size_t nextToFind = 0;
    std::size_t nextToTake = 0;
    bool stopped = false;
    std::exception_ptr firstFailure;
};

} // namespace Additive
