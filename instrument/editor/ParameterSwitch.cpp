#include "instrument/editor/ParameterSwitch.h"

#include "tovrin/core/Parameter.h"

ParameterSwitch::ParameterSwitch (tovrin::ConcurrentParameterSet& parameters, const std::string& name)
    : juce::Button (juce::String::fromUTF8 (name.c_str())),
      PluginParameterComponent (parameters, name, nullptr, {}),
      parameterChanged ([this] { showParameterValue(); })
{
    setClickingTogglesState (true);
    setTooltip (getName() + ": click to switch");

    // Observing first: a change that lands between the two is posted.
    startObserving();
    showParameterValue();
}

ParameterSwitch::~ParameterSwitch()
{
    // No callback may run into a switch that is half gone.
    unbind();
}

void ParameterSwitch::clicked()
{
    beginGesture();
    onValueChanged (getToggleState() ? 1.0 : 0.0);
    endGesture();
}

void ParameterSwitch::onParameterUpdated (const tovrin::Parameter*)
{
    parameterChanged.post();
}

void ParameterSwitch::showParameterValue()
{
    if (const auto* shown = getParameter())
        setToggleState (shown->getScaledValue() > 0.5, juce::dontSendNotification);
}

void ParameterSwitch::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    // A slot with a lit slider: on to the right, as the panel's LED is lit.
    const auto slot = getLocalBounds().toFloat().reduced (1.0f);
    const float radius = slot.getHeight() * 0.5f;
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.fillRoundedRectangle (slot.translated (0.0f, 0.8f), radius);
    g.setColour (getToggleState() ? juce::Colour (0xff2f86d6) : juce::Colour (0xff2a2d32));
    g.fillRoundedRectangle (slot, radius);

    const auto knob = getToggleState() ? slot.withTrimmedLeft (slot.getWidth() - slot.getHeight())
                                       : slot.withWidth (slot.getHeight());
    g.setColour (isHighlighted ? juce::Colour (0xfff4f3ef) : juce::Colour (0xffdcdbd6));
    g.fillEllipse (knob.reduced (2.0f));
}
