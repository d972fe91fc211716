#pragma once

#include <future>
#include <system_error>
#include <utility>

/** Starts work on a thread of its own, beside the caller's, and hands its
    result (or exception) over through the future. When the system gives no
    thread, the work runs when the result is asked for, so the caller's way
    on is the same either way. Not for the audio thread. */
template <typename Work>
auto runBeside (Work work) -> std::future<decltype (work())>
{
    try
    {
        return std::async (std::launch::async, work);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, std::move (work));
    }
}
