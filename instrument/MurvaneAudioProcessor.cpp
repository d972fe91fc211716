#include "instrument/MurvaneAudioProcessor.h"

#include "instrument/AdditiveSound.h"
#include "instrument/AdditiveVoice.h"
#include "instrument/BusLayout.h"
#include "instrument/MurvaneAudioProcessorEditor.h"
#include "instrument/Resources.h"
#include "instrument/SampleLoadRunner.h"
#include "instrument/SampleStatusView.h"
#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/StringParameter.h"

MurvaneAudioProcessor::MurvaneAudioProcessor()
    : tovrin::TovrinPluginBase (BusLayout::forCurrentWrapper())
{
    // Their order is their host index.
    registerParameter (new tovrin::FrequencyParameter ("Sample Pitch", 50.0, 10000.0, 440.0));
    registerParameter (new tovrin::FrequencyParameter ("Frequency Resolution", 30.0, 10000.0, 40.0));
    registerParameter (new tovrin::StringParameter ("Last Sample Path"));
    registerParameter (new tovrin::BooleanParameter ("Reverse"));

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
    return BusLayout::isSupported (layouts);
}

void MurvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    tovrin::TovrinPluginBase::prepareToPlay (sampleRate, samplesPerBlock);

    try
    {
        for (int i = 0; i < synthesiser.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<AdditiveVoice*> (synthesiser.getVoice (i)))
                voice->reserveBlockSize (samplesPerBlock);
    }
    catch (const std::exception&)
    {
        // A block size the memory cannot hold: the voices render any block
        // in pieces of the room they have.
    }

    synthesiser.setCurrentPlaybackSampleRate (sampleRate);
}

void MurvaneAudioProcessor::releaseResources()
{
    tovrin::TovrinPluginBase::releaseResources();
    synthesiser.freeRetiredSounds();
}

void MurvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Applies the parameter changes and clears the channels beyond the inputs.
    tovrin::TovrinPluginBase::processBlock (buffer, midiMessages);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Host input never reaches the output.
    for (int channel = 0; channel < juce::jmin (getTotalNumInputChannels(), numChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    // A sound installed since the last block stops every note here.
    synthesiser.installPendingSound();

    // Voices add into channel 0 only.
    synthesiser.renderNextBlock (buffer, midiMessages, 0, numSamples);

    for (int channel = numChannels - 1; channel >= 1; --channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
}

void MurvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    parameters.processRealtimeEvents();
    synthesiser.installPendingSound();

    // Nothing sounds while bypassed, so released notes stop at once; new
    // notes are not started.
    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();

        if (message.isNoteOff())
            synthesiser.noteOff (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity(), false);
        else if (message.isAllNotesOff() || message.isAllSoundOff())
            synthesiser.allNotesOff (message.getChannel(), false);
    }

    buffer.clear();
}

void MurvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tovrin::TovrinPluginBase::setStateInformation (data, sizeInBytes);
    analyzeSample();
}

void MurvaneAudioProcessor::analyzeSample()
{
    const auto thisThread = juce::Thread::getCurrentThreadId();

    // Called again from the message loop that this thread's load keeps
    // running: that load goes round once more when it ends.
    if (loadingThread.load() == thisThread)
    {
        reloadRequested = true;
        return;
    }

    const std::lock_guard<std::mutex> guard (loadLock);
    loadingThread = thisThread;

    do
    {
        reloadRequested = false;
        loadSampleOnce();
    }
    while (reloadRequested);

    loadingThread = nullptr;
}

void MurvaneAudioProcessor::loadSampleOnce()
{
    // Changes queued while the host is not processing count too.
    parameters.flushRealtimeEvents();
    synthesiser.freeRetiredSounds();

    sampleAnalyzer.filePath = juce::String::fromUTF8 (parameters.get ("Last Sample Path")->getDisplayText().c_str());
    sampleAnalyzer.frequencyResolution = parameters.get ("Frequency Resolution")->getValue();
    sampleAnalyzer.reverse = parameters.get ("Reverse")->getValue() != 0.0;

    SampleLoadRunner::run (sampleAnalyzer, showsLoadingWindows);
    analysisFinished.wait (-1);

    // The pitch as it is now: the editor may have changed it meanwhile.
    const double pitch = parameters.get ("Sample Pitch")->getValue();

    sampleLoaded = ! sampleAnalyzer.partials.empty();
    synthesiser.setup (sampleAnalyzer.partials, pitch);
    showSampleLoadedInEditor();
}

void MurvaneAudioProcessor::showSampleLoadedInEditor()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr)
        return;

    auto show = [weakThis = juce::WeakReference<MurvaneAudioProcessor> (this)]
    {
        if (auto* processor = weakThis.get())
            if (auto* view = dynamic_cast<SampleStatusView*> (processor->getActiveEditor()))
                view->showSampleLoaded (processor->isSampleLoaded());
    };

    // Never wait for the message thread: it may be waiting for this one.
    if (messageManager->isThisTheMessageThread())
        show();
    else
        juce::MessageManager::callAsync (std::move (show));
}

juce::AudioProcessorEditor* MurvaneAudioProcessor::createEditor()
{
    return new MurvaneAudioProcessorEditor (this, parameters, Resources::getCache(), formatManager);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvaneAudioProcessor();
}
