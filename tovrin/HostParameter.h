#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace tovrin
{

class ConcurrentParameterSet;
class Parameter;

/** Shows one parameter of a ConcurrentParameterSet to the host through
    JUCE's parameter interface, by index. The host reads and writes scaled
    values (0 to 1); a write becomes a scaled change with no sender, applied
    at the start of the next audio block (at once while the set is paused).
    The plug-in never reports changes to the host: the host sees editor
    changes and restored values when it next reads the parameter.

    Its range is the parameter's own, mapped exactly as the parameter scales
    (logarithmic for a frequency): LV2, whose hosts see plain numbers, shows
    and takes hertz; the other formats keep 0 to 1 and the parameter's texts.
    A boolean is a two-step toggle.

    The parameter's ID is its safe name: formats that name parameters by ID
    (LV2 writes it into the plug-in's manifest) get a stable, valid one, while
    VST3 and AudioUnit keep numbering parameters by index.
*/
class HostParameter : public juce::RangedAudioParameter
{
public:
    HostParameter (ConcurrentParameterSet& set, std::size_t index);

    /** The scaled value, kept within 0 to 1 for the host. */
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;

    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float scaledValue, int maximumStringLength) const override;
    juce::String getCurrentValueAsText() const override;
    float getValueForText (const juce::String& text) const override;

    bool isBoolean() const override;
    bool isDiscrete() const override;
    int getNumSteps() const override;
    bool isMetaParameter() const override;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    Parameter& getParameter() const noexcept { return parameter; }

private:
    ConcurrentParameterSet& set;
    const std::size_t index;
    Parameter& parameter;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};

} // namespace tovrin
