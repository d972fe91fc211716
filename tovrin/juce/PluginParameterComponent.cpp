/*
 * Ties a control to a parameter found by name: edits go out through onValueChanged, changes come
 * back through the observer registration, and beginGesture and endGesture frame an edit for the
 * plug-in. A name that is not found leaves the parameter null, and later steps that need it test
 * for that directly or through bound and inGesture.
 */
#include "tovrin/juce/PluginParameterComponent.h"

#include "tovrin/core/Parameter.h"
#include "tovrin/juce/TovrinPluginBase.h"

namespace tovrin
{

PluginParameterComponent::PluginParameterComponent (ConcurrentParameterSet& parameters,
                                                    const std::string& name,
                                                    const ResourceCache* resources,
                                                    const juce::String& imageName)
    : parameterSet (parameters)
{
    parameter = parameterSet[name];
    if (parameter == nullptr)
    {
        juce::Logger::writeToLog ("Could not bind component to parameter: " + juce::String::fromUTF8 (name.c_str()));
        // Leaves before the image lookup, so a control without a parameter has no pictures either.
        return;
    }
    if (resources != nullptr)
    {
        imageStates = resources->get (imageName);
        if (imageStates == nullptr)
            juce::Logger::writeToLog ("Could not find image resource for component: " + imageName);
    }
    else if (imageName.isNotEmpty())
    {
        juce::Logger::writeToLog ("Could not initialize component with NULL ResourceCache");
    }
}

PluginParameterComponent::~PluginParameterComponent()
{
    endGesture(); // a control closed in the middle of a drag
    // Does nothing if the derived destructor has already unbound, because bound is then false.
    unbind();
}

void PluginParameterComponent::beginGesture()
{
    if (gestureTarget == nullptr || parameter == nullptr || inGesture)
        return;
    // Set only once both pointers are known not to be null, which is why endGesture tests this
    // flag alone; the target must stay set until then.
    inGesture = true;
    gestureTarget->beginGesture (parameter);
}

void PluginParameterComponent::endGesture()
{
    if (! inGesture)
        return;
    inGesture = false;
    gestureTarget->endGesture (parameter);
}

void PluginParameterComponent::startObserving()
{
    if (parameter == nullptr || bound)
        return;
    parameter->addObserver (this);
    bound = true;
}

void PluginParameterComponent::unbind()
{
    if (! bound)
        return;
    bound = false;
    parameter->removeObserver (this);
    if (statusObserver != nullptr)
        parameter->removeObserver (statusObserver);
}

bool PluginParameterComponent::isRealtimePriority() const
{
    return false;
}

void PluginParameterComponent::onValueChanged (double value)
{
    if (parameter != nullptr)
        parameterSet.setScaled (parameter, value, this);
}

void PluginParameterComponent::setStatusObserver (ParameterObserver* observer)
{
    statusObserver = observer;
}

void PluginParameterComponent::onMouseOver()
{
    // Runs directly on the caller's thread, and the parameter need not have changed.
    if (statusObserver != nullptr && parameter != nullptr)
        statusObserver->onParameterUpdated (parameter);
}

} // namespace tovrin
