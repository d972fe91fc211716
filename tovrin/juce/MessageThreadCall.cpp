/*
 * Puts a callback on JUCE's AsyncUpdater: post marks it pending, and the message loop or
 * runIfPending then runs it, whichever comes first.
 */
#include "tovrin/juce/MessageThreadCall.h"

namespace tovrin
{

MessageThreadCall::MessageThreadCall (std::function<void()> callbackToRun) : callback (std::move (callbackToRun))
{
}

MessageThreadCall::~MessageThreadCall()
{
    cancelPendingUpdate();
}

void MessageThreadCall::post()
{
    triggerAsyncUpdate();
}

void MessageThreadCall::runIfPending()
{
    handleUpdateNowIfNeeded();
}

void MessageThreadCall::handleAsyncUpdate()
{
    callback();
}

} // namespace tovrin
