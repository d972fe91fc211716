#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tovrin
{

/** A callback that any thread can ask to run on the message thread. Asking
    only posts a message and never waits, so a parameter set's dispatcher can
    tell a control of a change without taking the message-manager lock: the
    message thread may be waiting for that very dispatcher while it destroys
    the control. Requests made before the callback runs are merged into one
    call. A call still pending when this object is destroyed is dropped.

    Destroy it on the message thread, and only once nothing can post any more
    (for an observer: after it has been removed from its parameters).
*/
class MessageThreadCall : private juce::AsyncUpdater
{
public:
    explicit MessageThreadCall (std::function<void()> callbackToRun);
    ~MessageThreadCall() override;

    MessageThreadCall (const MessageThreadCall&) = delete;
    MessageThreadCall& operator= (const MessageThreadCall&) = delete;

    /** Asks for one call on the message thread; safe from any thread. */
    void post();

    /** Runs a pending call now; call it on the message thread. */
    void runIfPending();

private:
    void handleAsyncUpdate() override;

    std::function<void()> callback;
};

} // namespace tovrin
