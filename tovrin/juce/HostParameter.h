#pragma once

#include "tovrin/core/ParameterObserver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>

namespace tovrin
{

class ConcurrentParameterSet;
class Parameter;
class TovrinPluginBase;

/** Shows one parameter of a ConcurrentParameterSet to the host through
    JUCE's parameter interface, by index. The host reads and writes scaled
    values (0 to 1); a write becomes a scaled change sent by this adapter,
    applied at the start of the next audio block (at once while the set is
    paused), and is never reported back to the host.

    It is also a non-real-time observer of its parameter (the plug-in base
    registers it): every other applied change, from the editor or a state
    restore, reaches the host through JUCE's notify-host path, never from
    the audio thread: on the set's dispatcher thread, or where the plug-in
    base passes it on to.

    Its range is the parameter's own, mapped exactly as the parameter scales
    (logarithmic for a frequency): LV2, whose hosts see plain numbers, shows
    and takes hertz; the other formats keep 0 to 1 and the parameter's texts.
    A boolean is a two-step toggle. The host's default stands for the
    parameter's default exactly, which a float's scaled value cannot always
    hold.

    The parameter's ID is its safe name: formats that name parameters by ID
    (LV2 writes it into the plug-in's manifest) get a stable, valid one, while
    VST3 and AudioUnit keep numbering parameters by index.
*/
class HostParameter : public juce::RangedAudioParameter, public ParameterObserver
{
public:
    HostParameter (ConcurrentParameterSet& set, std::size_t index, TovrinPluginBase& plugin);

    /** The scaled value, kept within 0 to 1 for the host. */
    float getValue() const override;
    /** The host's write. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;

    juce::String getName (int maximumStringLength) const override;
    /** The parameter's unit; for VST2, ASCII and none beside a word. */
    juce::String getLabel() const override;
    juce::String getText (float scaledValue, int maximumStringLength) const override;
    juce::String getCurrentValueAsText() const override;
    float getValueForText (const juce::String& text) const override;

    bool isBoolean() const override;
    /** Switches, and whole numbers in their steps (but for LV2). */
    bool isDiscrete() const override;
    int getNumSteps() const override;
    bool isMetaParameter() const override;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    Parameter& getParameter() const noexcept { return parameter; }

    /** Tells the host the current value unless it was the last one told or
        written by the host (or `always`). Any thread but the audio thread. */
    void tellHost (bool always = false);

    /** Non-real-time: the set's dispatcher thread. Hands the change to the
        plug-in base, which tells the host on the thread its format wants. */
    bool isRealtimePriority() const override { return false; }
    void onParameterUpdated (const Parameter*) override;

    /** For a plug-in base that tells the host later, on another thread. */
    void markToTell() noexcept { toTell.store (true); }
    bool takeToTell() noexcept { return toTell.exchange (false); }

private:
    bool isWholeNumber() const;

    ConcurrentParameterSet& set;
    const std::size_t index;
    Parameter& parameter;
    const juce::NormalisableRange<float> range;
    TovrinPluginBase& plugin;
    // The value the host last saw: told, or written by the host itself.
    std::atomic<float> hostValue;
    std::atomic<bool> toTell{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParameter)
};

} // namespace tovrin
