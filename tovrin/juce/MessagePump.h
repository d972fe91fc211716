#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own pump, as its Linux plug-in wrappers use it: dispatches one
// message, or returns false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace MessagePump
{
/** Services the message loop (call it on the message thread) until the
    condition holds or the time is up; tells whether it holds. */
inline bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Services the message loop for a while. */
inline void runFor (int milliseconds)
{
    runUntil ([] { return false; }, milliseconds);
}
} // namespace MessagePump
