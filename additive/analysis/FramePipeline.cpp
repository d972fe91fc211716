#include "additive/analysis/FramePipeline.h"

#include <algorithm>

namespace Additive
{

FramePipeline::FramePipeline (std::size_t frames, std::size_t window)
    : frameCount (frames), slots (std::max<std::size_t> (window, 1)), ready (slots.size(), 0)
{
}

bool FramePipeline::claim (std::size_t& frame)
{
    if (stopped || nextToFind == frameCount || nextToFind >= nextToTake + slots.size())
        return false;

    frame = nextToFind++;
    return true;
}

void FramePipeline::stop (std::exception_ptr failure)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;

        if (failure != nullptr && firstFailure == nullptr)
            firstFailure = failure;
    }

    changed.notify_all();
}

void FramePipeline::find (const FindPeaks& findPeaks, std::size_t frame)
{
    // The slot is this thread's alone until it is marked ready.
    findPeaks (frame, slot (frame));

    {
        const std::lock_guard<std::mutex> guard (lock);
        ready[frame % slots.size()] = 1;
    }

    changed.notify_all();
}

void FramePipeline::help (const FindPeaks& findPeaks) noexcept
{
    try
    {
        for (;;)
        {
            std::size_t frame = 0;
            bool claimed = false;

            {
                std::unique_lock<std::mutex> held (lock);
                changed.wait (held, [this, &frame, &claimed] {
                    return stopped || nextToFind == frameCount || (claimed = claim (frame));
                });

                if (! claimed)
                    return;
            }

            find (findPeaks, frame);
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
            if (cancelled && cancelled())
            {
                stop (nullptr);
                return false;
            }

            std::size_t frame = 0;
            bool toFind = false;

            {
                std::unique_lock<std::mutex> held (lock);
                // The driver finds only the frame it needs next, when no one
                // has taken it: it is otherwise free to link the frames as
                // soon as the helpers have them.
                changed.wait (held, [this, &frame, &toFind] {
                    return stopped || ready[nextToTake % slots.size()] != 0
                        || (nextToFind == nextToTake && (toFind = claim (frame)));
                });

                if (stopped)
                    break;
            }

            if (toFind)
            {
                find (findPeaks, frame);
                continue;
            }

            // Only the driver moves nextToTake, so it may read it unlocked.
            take (nextToTake, slot (nextToTake));

            {
                const std::lock_guard<std::mutex> guard (lock);
                ready[nextToTake % slots.size()] = 0;
                ++nextToTake;
            }

            changed.notify_all();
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
