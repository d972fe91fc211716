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

    Threads claim frames in batches of `batch`, and wake one another only
    when the other waits for what they did, so that short frames (a coarse
    resolution) do not spend their time on locks and wake-ups. The driver
    also finds the frames it needs next when no other thread has claimed
    them, so one thread alone does everything, in order. A failure in any
    thread, or the driver's cancel check, stops every thread at its next
    frame.
*/
class FramePipeline
{
public:
    using FindPeaks = std::function<void (std::size_t frame, Peaks& peaks)>;
    using TakePeaks = std::function<void (std::size_t frame, Peaks& peaks)>;

    FramePipeline (std::size_t frames, std::size_t window, std::size_t batch);

    /** Finds frames with find until none is left or the pipeline stops. Any
        thread; never throws: a failure is kept for the driver. */
    void help (const FindPeaks& find) noexcept;

    /** Takes every frame in order with take, finding the next ones with find
        when no helper has claimed them. cancelled (may be empty) is asked
        between frames; returns false, with frames left untaken, once it says
        yes. Re-throws the first failure of any thread. On the driving
        thread. */
    bool drive (const FindPeaks& find, const TakePeaks& take, const std::function<bool()>& cancelled);

private:
    struct Batch
    {
        std::size_t first = 0;
        std::size_t end = 0;
    };

    // Claims the next frames to find, as many as the batch and the window
    // allow; with the lock held.
    bool claim (Batch& batch);
    void find (const FindPeaks& find, Batch batch);
    void stop (std::exception_ptr failure);
    std::size_t readyRun() const; // ready frames from nextToTake on, with the lock

    Peaks& slot (std::size_t frame) noexcept { return slots[frame % slots.size()]; }

    const std::size_t frameCount;
    const std::size_t batchSize;

    std::mutex lock;
    std::condition_variable driverWakes;
    std::condition_variable helpersWake;
    std::vector<Peaks> slots;
    std::vector<char> ready;    // per slot: its frame's peaks are found
    std::size_t nextToFind = 0;
    std::size_t nextToTake = 0;
    std::size_t helpersWaiting = 0;
    bool driverWaiting = false;
    bool stopped = false;
    std::exception_ptr firstFailure;
};

} // namespace Additive
