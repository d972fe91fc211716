#pragma once

#include <juce_events/juce_events.h>

#include <functional>

#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
namespace juce
{
// JUCE's own pump, as its plug-in wrappers use it: dispatches one message, or
// returns false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
 #define MURVANE_CAN_PUMP_MESSAGES 1
#else
 #define MURVANE_CAN_PUMP_MESSAGES 0
#endif

#if MURVANE_CAN_PUMP_MESSAGES
/** Services the message loop from the message thread without a modal loop
    (plug-ins are built without them), where JUCE has a pump to do it. */
namespace MessagePump
{
/** Runs messages until the condition holds or the time is up; tells whether
    it holds. */
inline bool runUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Runs messages for a while. */
inline void runFor (int milliseconds)
{
    runUntil ([] { return false; }, milliseconds);
}
} // namespace MessagePump
#endif
