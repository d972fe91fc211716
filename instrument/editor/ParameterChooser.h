#pragma once

#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/PluginParameterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

/** A compact chooser bound to a whole-number parameter, listing each of
    its values by the name hosts show for it ("poly", "mono", "legato"): a
    choice is one host gesture with the chooser as sender; changes from
    elsewhere move it without coming back as its own.

    Final, as it starts observing last in its constructor. */
class ParameterChooser final : public juce::ComboBox,
                               public tovrin::PluginParameterComponent
{
public:
    ParameterChooser (tovrin::ConcurrentParameterSet& parameters, const std::string& name);
    ~ParameterChooser() override;

    void onParameterUpdated (const tovrin::Parameter* parameter) override;

    /** The parameter's name and the value chosen, whole where the chooser
        is too narrow for it. */
    juce::String getTooltip() override;

    /** The parameter's value for the item at index. */
    double valueOfItem (int index) const;

private:
    void chosen();
    void showParameterValue();

    tovrin::MessageThreadCall parameterChanged;
};
