#include "tovrin/juce/HostParameter.h"

#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/DataParameter.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/VoidParameter.h"

#include <cmath>

namespace tovrin
{

namespace
{
// Hosts expect 0 to 1; a value outside (a frequency restored as 0 has a
// scaled value of minus infinity) is shown at the nearer end.
float toHostRange (double scaled)
{
    if (std::isnan (scaled))
        return 0.0f;

    return (float) juce::jlimit (0.0, 1.0, scaled);
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The parameter's range in its own unit, mapped as the parameter scales. */
juce::NormalisableRange<float> rangeOf (const Parameter& parameter)
{
    if (auto* frequency = dynamic_cast<const FrequencyParameter*> (&parameter))
    {
        return { (float) frequency->getMinValue(),
                 (float) frequency->getMaxValue(),
                 [frequency] (float, float, float scaled)
                 { return (float) frequency->fromScaledValue ((double) scaled); },
                 [frequency] (float, float, float hz) { return (float) frequency->toScaledValue ((double) hz); },
                 {} };
    }

    if (dynamic_cast<const BooleanParameter*> (&parameter) != nullptr)
        return { 0.0f, 1.0f, 1.0f };

    if (auto* number = dynamic_cast<const FloatParameter*> (&parameter))
    {
        return { (float) number->getMinValue(),
                 (float) number->getMaxValue(),
                 [number] (float, float, float scaled) { return (float) number->fromScaledValue ((double) scaled); },
                 [number] (float, float, float value) { return (float) number->toScaledValue ((double) value); },
                 {} };
    }

    // No unit of its own: the scaled value is all a host can see.
    return { 0.0f, 1.0f };
}
} // namespace

HostParameter::HostParameter (ConcurrentParameterSet& parameterSet, std::size_t indexInSet)
    : juce::RangedAudioParameter (
          juce::ParameterID (Parameter::makeSafeName (parameterSet.get ((int) indexInSet)->getName()), 1),
          fromUtf8 (parameterSet.get ((int) indexInSet)->getName())),
      set (parameterSet),
      index (indexInSet),
      parameter (*parameterSet.get ((int) indexInSet)),
      range (rangeOf (parameter)),
      hostValue (getValue())
{
}

float HostParameter::getValue() const
{
    return toHostRange (parameter.getScaledValue());
}

void HostParameter::setValue (float newValue)
{
    hostValue.store (newValue);
    set.setScaledFromHost (index, (double) newValue, this);
}

void HostParameter::tellHost (bool always)
{
    float value = getValue();

    if (hostValue.exchange (value) == value && ! always)
        return;

    for (;;)
    {
        sendValueChangedMessageToListeners (value);

        // Another thread may have told a newer value while this one was on
        // its way: the host must end up with the current one.
        const float now = getValue();

        if (now == value)
            return;

        value = now;
        hostValue.store (now);
    }
}

void HostParameter::onParameterUpdated (const Parameter*)
{
    if (applied)
        applied (*this);
    else
        tellHost();
}

float HostParameter::getDefaultValue() const
{
    return toHostRange (parameter.toScaledValue (parameter.getDefaultValue()));
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    return fromUtf8 (parameter.getName()).substring (0, maximumStringLength);
}

juce::String HostParameter::getLabel() const
{
    return fromUtf8 (parameter.getUnit());
}

juce::String HostParameter::getText (float scaledValue, int maximumStringLength) const
{
    return fromUtf8 (parameter.getDisplayTextForScaledValue ((double) scaledValue)).substring (0, maximumStringLength);
}

juce::String HostParameter::getCurrentValueAsText() const
{
    return fromUtf8 (parameter.getDisplayText());
}

float HostParameter::getValueForText (const juce::String& text) const
{
    if (dynamic_cast<const BooleanParameter*> (&parameter) != nullptr)
    {
        const auto word = text.trim();
        const bool on = word.equalsIgnoreCase ("Enabled") || word.equalsIgnoreCase ("on") ||
                        word.equalsIgnoreCase ("true") || word.getDoubleValue() > 0.5;
        return on ? 1.0f : 0.0f;
    }

    if (dynamic_cast<const DataParameter*> (&parameter) != nullptr)
        return 0.0f;

    // A number in the parameter's unit; "1.5 kHz" reads as 1500 Hz.
    double number = text.getDoubleValue();

    if (dynamic_cast<const FrequencyParameter*> (&parameter) != nullptr && text.containsIgnoreCase ("k"))
        number *= 1000.0;

    return toHostRange (parameter.toScaledValue (number));
}

bool HostParameter::isBoolean() const
{
    return dynamic_cast<const BooleanParameter*> (&parameter) != nullptr;
}

bool HostParameter::isDiscrete() const
{
    return isBoolean();
}

int HostParameter::getNumSteps() const
{
    return isBoolean() ? 2 : juce::AudioProcessorParameter::getNumSteps();
}

bool HostParameter::isMetaParameter() const
{
    return dynamic_cast<const VoidParameter*> (&parameter) == nullptr;
}

} // namespace tovrin
