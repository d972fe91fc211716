#include "instrument/MurvaneAudioProcessor.h"

#include "instrument/AdditiveSound.h"
#include "instrument/AdditiveVoice.h"

MurvaneAudioProcessor::MurvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Audio Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Audio Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < numVoices; ++i)
        synthesiser.addVoice (new AdditiveVoice (releaseTime));

    synthesiser.addSound (new AdditiveSound());
    formatManager.registerBasicFormats();
}

MurvaneAudioProcessor::~MurvaneAudioProcessor() = default;

const juce::String MurvaneAudioProcessor::getName() const
{
    return "Murvane";
}

bool MurvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MurvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<AdditiveVoice*> (synthesiser.getVoice (i)))
            voice->reserveBlockSize (samplesPerBlock);

    synthesiser.setCurrentPlaybackSampleRate (sampleRate);
}

void MurvaneAudioProcessor::releaseResources()
{
}

void MurvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Every channel starts silent: host input never reaches the output.
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Voices add into channel 0 only.
    synthesiser.renderNextBlock (buffer, midiMessages, 0, numSamples);

    for (int channel = numChannels - 1; channel >= 1; --channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
}

juce::AudioProcessorEditor* MurvaneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvaneAudioProcessor();
}
