/*
 * Offers a whole-number parameter as a list with one item per value, and keeps list and parameter
 * in step both ways. A user's choice runs from onChange through chosen() to the parameter, inside
 * one gesture. An update from elsewhere is posted, then read back by showParameterValue(), which
 * selects without notification so that it can't run into chosen() again.
 */
#include "instrument/editor/ParameterChooser.h"

#include "tovrin/core/Parameter.h"

#include <cmath>

ParameterChooser::ParameterChooser (tovrin::ConcurrentParameterSet& parameters, const std::string& name)
    : juce::ComboBox (juce::String::fromUTF8 (name.c_str())),
      PluginParameterComponent (parameters, name, nullptr, {}),
      parameterChanged ([this] { showParameterValue(); })
{
    if (const auto* shown = getParameter())
    {
        // Both ends count, hence the + 1: a range of 0 to 2 gives 3 items, with ids 1 to 3.
        const int count = (int) std::lround (shown->getMaxValue() - shown->getMinValue()) + 1;

        // Item ids start at 1: JUCE keeps 0 for nothing chosen.
        for (int index = 0; index < count; ++index)
            addItem (juce::String::fromUTF8 (shown->getDisplayTextForScaledValue (shown->toScaledValue (valueOfItem (index))).c_str()),
                     index + 1);
    }

    onChange = [this] { chosen(); };

    // Observing first: a change that lands between the two is posted.
    startObserving();
    showParameterValue();
}

ParameterChooser::~ParameterChooser()
{
    // No callback may run into a chooser that is half gone.
    unbind();
}

double ParameterChooser::valueOfItem (int index) const
{
    const auto* shown = getParameter();
    return shown != nullptr ? shown->getMinValue() + index : 0.0;
}

juce::String ParameterChooser::getTooltip()
{
    return getName() + ": " + getText();
}

void ParameterChooser::chosen()
{
    const auto* shown = getParameter();

    if (shown == nullptr || getSelectedItemIndex() < 0)
        return;

    beginGesture();
    onValueChanged (shown->toScaledValue (valueOfItem (getSelectedItemIndex())));
    endGesture();
}

void ParameterChooser::onParameterUpdated (const tovrin::Parameter*)
{
    parameterChanged.post();
}

void ParameterChooser::showParameterValue()
{
    // The index is the distance from the minimum: in a range starting at 1, value 3 selects index
    // 2.
    if (const auto* shown = getParameter())
        setSelectedItemIndex ((int) std::lround (shown->getValue() - shown->getMinValue()), juce::dontSendNotification);
}
