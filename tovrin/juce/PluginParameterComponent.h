#pragma once

#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/ParameterObserver.h"
#include "tovrin/juce/ResourceCache.h"

#include <string>

namespace tovrin
{

class Parameter;
class TovrinPluginBase;

/** The binding of a control to one parameter of a set and to one image set of
    a ResourceCache. Binding failures are written to JUCE's log, one line
    each; the constructor never throws.

    The control observes its parameter from the end of its construction to
    its destruction: a derived control calls startObserving() last in its
    constructor (a notification must not reach an object still being built)
    and unbind() first in its destructor. It is told of changes on the set's
    dispatcher thread and must not touch components there: it posts to the
    message thread (see MessageThreadCall), so destroying a control on the
    message thread never waits for a dispatcher that is itself waiting for
    the message thread.
*/
class PluginParameterComponent : public ParameterObserver
{
public:
    PluginParameterComponent (ConcurrentParameterSet& parameters,
                              const std::string& name,
                              const ResourceCache* resources,
                              const juce::String& imageName);
    ~PluginParameterComponent() override;

    PluginParameterComponent (const PluginParameterComponent&) = delete;
    PluginParameterComponent& operator= (const PluginParameterComponent&) = delete;

    bool isRealtimePriority() const override;
    void onParameterUpdated (const Parameter* parameter) override = 0;

    /** Queues a change of the bound parameter to a scaled value (0 to 1), with
        this control as its sender, so the control is not told of it again. */
    virtual void onValueChanged (double value);

    /** Something that wants to hear which parameter the mouse is over. */
    virtual void setStatusObserver (ParameterObserver* observer);
    virtual void onMouseOver();

    /** The plug-in that tells the host where a user's edit starts and ends
        (a knob's drag), so hosts record it as one touch; none by default. */
    void setGestureTarget (TovrinPluginBase* plugin) noexcept { gestureTarget = plugin; }

    Parameter* getParameter() const noexcept { return parameter; }
    const ResourceCache::ImageStates* getImageStates() const noexcept { return imageStates; }

protected:
    /** Starts observing the bound parameter, if there is one. */
    void startObserving();

    /** Stops observing: no callback runs once this returns. Derived controls
        call it first in their destructors, before the members that a
        callback uses are gone. Safe to call twice. */
    void unbind();

    /** Begin and end of a user's edit; call on the message thread. */
    void beginGesture();
    void endGesture();

    ConcurrentParameterSet& parameterSet;

private:
    Parameter* parameter = nullptr;
    const ResourceCache::ImageStates* imageStates = nullptr;
    ParameterObserver* statusObserver = nullptr;
    TovrinPluginBase* gestureTarget = nullptr;
    bool bound = false;
    bool inGesture = false;
};

} // namespace tovrin
