/*
 * Describes the audio buses for a given wrapper and checks a layout the host proposes;
 * forCurrentWrapper only looks up the wrapper type and leaves the choice to forWrapper.
 */
#include "instrument/BusLayout.h"

namespace BusLayout
{
    tovrin::TovrinPluginBase::BusesProperties forWrapper (juce::AudioProcessor::WrapperType wrapper)
    {
        const bool hasInput = wrapper != juce::AudioProcessor::wrapperType_LV2
                           && wrapper != juce::AudioProcessor::wrapperType_Standalone;

        auto buses = tovrin::TovrinPluginBase::BusesProperties().withOutput ("Audio Output", juce::AudioChannelSet::stereo(), true);

        return hasInput ? buses.withInput ("Audio Input", juce::AudioChannelSet::stereo(), true) : buses;
    }

    tovrin::TovrinPluginBase::BusesProperties forCurrentWrapper()
    {
        return forWrapper (juce::PluginHostType::getPluginLoadedAs());
    }

    bool isSupported (const juce::AudioProcessor::BusesLayout& layout)
    {
        // Without an input bus JUCE returns an empty, disabled set here, so an output-only layout
        // passes the same test.
        const auto input = layout.getMainInputChannelSet();

        return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && (input.isDisabled() || input == juce::AudioChannelSet::stereo());
    }
}
