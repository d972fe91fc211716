#pragma once

#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/PluginParameterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

/** A switch bound to an on/off parameter: a click turns it over, as one
    host gesture with the switch as sender; changes from elsewhere (the
    host, a restored state) move it without coming back as its own.

    Final, as it starts observing last in its constructor. */
class ParameterSwitch final : public juce::Button,
                              public tovrin::PluginParameterComponent
{
public:
    ParameterSwitch (tovrin::ConcurrentParameterSet& parameters, const std::string& name);
    ~ParameterSwitch() override;

    void onParameterUpdated (const tovrin::Parameter* parameter) override;

private:
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
    void showParameterValue();

    tovrin::MessageThreadCall parameterChanged;
};
