/*
 * Shares the frames of an analysis among threads through a ring of slots, frame f using slot f %
 * slots.size(). Claims start at nextToFind and taking at nextToTake; both only grow, and their gap
 * never exceeds the ring, so no two frames in flight share a slot. Counters and flags change under
 * the lock, while the callbacks run outside it. drive() does not wait for threads still in help(),
 * so the object must outlive those calls.
 */
#include "additive/analysis/FramePipeline.h"

#include <algorithm>

namespace Additive
{

// The ring holds at least one batch even when window is smaller. The initialisers rely on the
// members' declaration order: batchSize before slots, slots before ready.
FramePipeline::FramePipeline (std::size_t frames, std::size_t window, std::size_t batch)
    : frameCount (frames),
      batchSize (std::max<std::size_t> (batch, 1)),
      slots (std::max (window, batchSize)),
      ready (slots.size(), 0)
{
}

bool FramePipeline::claim (Batch& batch)
{
    // With batches of 4, 8 slots and 10 frames, nextToFind 8 and nextToTake 3 give min (12, 10,
    // 11) = 10, so frames 8 and 9 are claimed.
    const std::size_t end = std::min ({ nextToFind + batchSize, frameCount, nextToTake + slots.size() });

    if (stopped || nextToFind >= end)
        return false;

    batch = { nextToFind, end };
    nextToFind = end;
    return true;
}

std::size_t FramePipeline::readyRun() const
{
    std::size_t run = 0;

    // The nextToFind bound ends the run when the whole ring is ready; the flags alone would wrap
    // around and never stop it.
    while (nextToTake + run < nextToFind && ready[(nextToTake + run) % slots.size()] != 0)
        ++run;

    return run;
}

void FramePipeline::stop (std::exception_ptr failure)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;

        if (failure != nullptr && firstFailure == nullptr)
            firstFailure = failure;
    }

    driverWakes.notify_all();
    helpersWake.notify_all();
}

void FramePipeline::find (const FindPeaks& findPeaks, Batch batch)
{
    // The slots are this thread's alone until they are marked ready.
    for (std::size_t frame = batch.first; frame < batch.end; ++frame)
        findPeaks (frame, slot (frame));

    bool wakeDriver = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (std::size_t frame = batch.first; frame < batch.end; ++frame)
            ready[frame % slots.size()] = 1;

        // A batch further on cannot start the run the driver waits for, so only the one holding
        // its next frame wakes it.
        wakeDriver = driverWaiting && batch.first == nextToTake;
    }

    if (wakeDriver)
        driverWakes.notify_one();
}

void FramePipeline::help (const FindPeaks& findPeaks) noexcept
{
    try
    {
        for (;;)
        {
            Batch batch;

            {
                std::unique_lock<std::mutex> held (lock);

                while (! claim (batch))
                {
                    if (stopped || nextToFind == frameCount)
                        return;

                    // The window is full: the driver makes room.
                    ++helpersWaiting;
                    helpersWake.wait (held);
                    --helpersWaiting;
                }
            }

            find (findPeaks, batch);
        }
    }
    catch (...)
    {
        stop (std::current_exception());
    }
}

bool FramePipeline::drive (const FindPeaks& findPeaks, const TakePeaks& take, const std::function<bool()>& cancelled)
{
    try
    {
        while (nextToTake < frameCount)
        {
            Batch own;
            std::size_t run = 0;

            {
                std::unique_lock<std::mutex> held (lock);

                for (;;)
                {
                    if (stopped)
                        break;

                    if ((run = readyRun()) > 0)
                        break;

                    // No one has claimed the next frame: the driver finds
                    // it rather than wait.
                    if (nextToFind == nextToTake && claim (own))
                        break;

                    // Here a helper holds the next frame; its marking that frame ready, or a stop,
                    // ends the wait.
                    driverWaiting = true;
                    driverWakes.wait (held);
                    driverWaiting = false;
                }

                if (stopped)
                    break;
            }

            if (run == 0)
            {
                find (findPeaks, own);
                continue;
            }

            // Only the driver moves nextToTake, so it may read it unlocked.
            for (std::size_t i = 0; i < run; ++i)
            {
                if (cancelled && cancelled())
                {
                    stop (nullptr);
                    return false;
                }

                take (nextToTake + i, slot (nextToTake + i));
            }

            bool wakeHelpers = false;

            {
                const std::lock_guard<std::mutex> guard (lock);

                // Cleared before nextToTake moves, since the slots are counted from it, and under
                // the same lock, or a helper could claim a slot that still reads as ready.
                for (std::size_t i = 0; i < run; ++i)
                    ready[(nextToTake + i) % slots.size()] = 0;

                nextToTake += run;
                wakeHelpers = helpersWaiting > 0;
            }

            if (wakeHelpers)
                helpersWake.notify_all();
        }
    }
    catch (...)
    {
        stop (std::current_exception());
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (firstFailure != nullptr)
        std::rethrow_exception (firstFailure);

    return true;
}

} // namespace Additive
