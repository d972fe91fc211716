#pragma once

#include "instrument/AdditiveSynthesiser.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

/** The instrument: sixteen voices that resynthesise the current sample's
    partials at the pitch of every MIDI note. The output is mono, copied to
    every output channel; audio input is ignored.
*/
class MurvaneAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numVoices = 16;
    static constexpr double releaseTime = 0.01;

    MurvaneAudioProcessor();
    ~MurvaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool silenceInProducesSilenceOut() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The voice pool; the sample loading installs new partials here. */
    AdditiveSynthesiser& getSynthesiser() noexcept { return synthesiser; }

private:
    AdditiveSynthesiser synthesiser;
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvaneAudioProcessor)
};
