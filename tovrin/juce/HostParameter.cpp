#include "tovrin/juce/HostParameter.h"

#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/DataParameter.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/VoidParameter.h"
#include "tovrin/juce/TovrinPluginBase.h"

#include <cmath>

namespace tovrin
{

namespace
{
// Hosts expect 0 to 1; a value outside (a frequency restored as 0 has a
// scaled value of minus infinity) is shown at the nearer end.
float toHostRange (double scaled)
{
    // Comparisons with NaN are false, so jlimit would pass it through, and tellHost, which loops
    // until two readings are equal, would never end.
    if (std::isnan (scaled))
        return 0.0f;

    return (float) juce::jlimit (0.0, 1.0, scaled);
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The parameter's scaled value for a host's. A float cannot hold every
    default's scaled value (Level's 0 dB is 5/6 of its range): the host's
    default stands for the parameter's own, exactly, so a host that shows,
    writes or resets to its default gets 0 dB and not -1.4e-6. */
double fromHostRange (const Parameter& parameter, float scaled)
{
    const double exactDefault = parameter.toScaledValue (parameter.getDefaultValue());
    return scaled == toHostRange (exactDefault) ? exactDefault : (double) scaled;
}

/** What VST2 hosts show beside a value: a field of 8 bytes they read as
    ASCII, so "\u00d7" becomes "x", any other character beyond ASCII is left
    out, and 7 characters at most leave room for the closing zero. */
juce::String asciiUnit (const juce::String& unit)
{
    constexpr int vst2LabelCharacters = 7;
    juce::String ascii;

    for (const auto character : unit)
    {
        if (character == 0xd7)
            ascii << 'x';
        else if (character < 0x80)
            ascii << juce::String::charToString (character);
    }

    return ascii.substring (0, vst2LabelCharacters);
}

/** The parameter's range in its own unit, mapped as the parameter scales. */
juce::NormalisableRange<float> rangeOf (const Parameter& parameter)
{
    if (auto* frequency = dynamic_cast<const FrequencyParameter*> (&parameter))
    {
        return { (float) frequency->getMinValue(),
                 (float) frequency->getMaxValue(),
                 [frequency] (float, float, float scaled)
                 { return (float) frequency->fromScaledValue (fromHostRange (*frequency, scaled)); },
                 [frequency] (float, float, float hz) { return (float) frequency->toScaledValue ((double) hz); },
                 {} };
    }

    if (dynamic_cast<const BooleanParameter*> (&parameter) != nullptr)
        return { 0.0f, 1.0f, 1.0f };

    if (auto* number = dynamic_cast<const FloatParameter*> (&parameter))
    {
        return { (float) number->getMinValue(),
                 (float) number->getMaxValue(),
                 [number] (float, float, float scaled)
                 { return (float) number->fromScaledValue (fromHostRange (*number, scaled)); },
                 [number] (float, float, float value) { return (float) number->toScaledValue ((double) value); },
                 {} };
    }

    // No unit of its own: the scaled value is all a host can see.
    return { 0.0f, 1.0f };
}
} // namespace

HostParameter::HostParameter (ConcurrentParameterSet& parameterSet, std::size_t indexInSet, TovrinPluginBase& base)
    : juce::RangedAudioParameter (
          juce::ParameterID (Parameter::makeSafeName (parameterSet.get ((int) indexInSet)->getName()), 1),
          fromUtf8 (parameterSet.get ((int) indexInSet)->getName())),
      set (parameterSet),
      index (indexInSet),
      parameter (*parameterSet.get ((int) indexInSet)),
      range (rangeOf (parameter)),
      plugin (base),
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
    set.setScaledFromHost (index, fromHostRange (parameter, newValue), this);
}

void HostParameter::tellHost (bool always)
{
    float value = getValue();

    // The exchange runs even with `always`, so hostValue is current before listeners hear of it.
    // If it held 0.5, a reading of 0.5 returns here, while 0.7 is stored and sent.
    if (hostValue.exchange (value) == value && ! always)
        return;

    for (;;)
    {
        sendValueChangedMessageToListeners (value);

        // Another thread may have told a newer value while this one was on
        // its way: the host must end up with the current one.
        const float now = getValue();

        // If 0.4 was sent while the parameter moved to 0.6, a second round sends 0.6.
        if (now == value)
            return;

        value = now;
        hostValue.store (now);
    }
}

void HostParameter::onParameterUpdated (const Parameter*)
{
    plugin.hostParameterApplied (*this);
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
    const auto unit = fromUtf8 (parameter.getUnit());

    if (plugin.wrapperType != juce::AudioProcessor::wrapperType_VST)
        return unit;

    // VST2 hosts ask for the label with each text they show and put it after
    // the text: a word such as Hold's "off" takes no unit.
    if (! getCurrentValueAsText().containsAnyOf ("0123456789"))
        return {};

    return asciiUnit (unit);
}

juce::String HostParameter::getText (float scaledValue, int maximumStringLength) const
{
    return fromUtf8 (parameter.getDisplayTextForScaledValue (fromHostRange (parameter, scaledValue)))
        .substring (0, maximumStringLength);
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

    // A name the parameter knows ("G3" for a pitch), else a number in the
    // parameter's unit; "1.5 kHz" reads as 1500 Hz.
    if (const auto named = parameter.valueForName (text.toStdString()))
        return toHostRange (parameter.toScaledValue (*named));

    double number = text.getDoubleValue();

    if (dynamic_cast<const FrequencyParameter*> (&parameter) != nullptr && text.containsIgnoreCase ("k"))
        number *= 1000.0;

    return toHostRange (parameter.toScaledValue (number));
}

bool HostParameter::isBoolean() const
{
    return dynamic_cast<const BooleanParameter*> (&parameter) != nullptr;
}

bool HostParameter::isWholeNumber() const
{
    return dynamic_cast<const IntegerParameter*> (&parameter) != nullptr;
}

bool HostParameter::isDiscrete() const
{
    // A whole number moves in steps for VST3 hosts. JUCE's LV2 description
    // would label each step with a 0 to 1 value, which is not the LV2
    // parameter's own number: LV2 hosts get the integer hint from the
    // bundle's added metadata instead.
    return isBoolean() || (isWholeNumber() && plugin.wrapperType != juce::AudioProcessor::wrapperType_LV2);
}

int HostParameter::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (isWholeNumber())
        return (int) std::lround (parameter.getMaxValue() - parameter.getMinValue()) + 1;

    return juce::AudioProcessorParameter::getNumSteps();
}

bool HostParameter::isMetaParameter() const
{
    // To JUCE, a meta parameter is one whose change may alter others; only a VoidParameter is
    // reported as not being one.
    return dynamic_cast<const VoidParameter*> (&parameter) == nullptr;
}

} // namespace tovrin
