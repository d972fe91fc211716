#include "instrument/MurvaneAudioProcessor.h"

#include "instrument/ParameterNames.h"
#include "instrument/ParameterTable.h"
#include "instrument/voices/AdditiveSound.h"
#include "instrument/voices/AdditiveVoice.h"
#include "instrument/BusLayout.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "instrument/voices/QuickFade.h"
#include "instrument/editor/Resources.h"
#include "instrument/loading/SamplePitch.h"
#include "instrument/editor/SampleStatusView.h"
#include "tovrin/core/StateChunk.h"

MurvaneAudioProcessor::MurvaneAudioProcessor()
    : tovrin::TovrinPluginBase (BusLayout::forCurrentWrapper())
{
    registerTableParameters();

    for (auto& voice : voices)
        synthesiser.addVoice (voice = new AdditiveVoice (playingSettings));

    synthesiser.addSound (new AdditiveSound());
}

void MurvaneAudioProcessor::registerTableParameters()
{
    // Their order is their host index.
    for (const auto& row : ParameterTable::rows())
    {
        auto* parameter = registerParameter (ParameterTable::makeParameter (row).release());

        // Applied as the changes are: on the audio thread, or on the thread
        // restoring a state.
        if (row.playing)
        {
            playingParameters.push_back ({ parameter, &row });
            parameter->addObserver (this);
            onParameterUpdated (parameter);
        }
    }
}

double MurvaneAudioProcessor::legacyValue (const std::string& parameterName)
{
    const auto* row = ParameterTable::find (parameterName);
    return row != nullptr && row->playing ? row->playing->legacy : 0.0;
}

void MurvaneAudioProcessor::onParameterUpdated (const tovrin::Parameter* parameter)
{
    for (const auto& [playing, row] : playingParameters)
    {
        if (playing == parameter)
        {
            ParameterTable::PlayingTargets targets { playingSettings, levelTarget };
            ParameterTable::drive (*row, parameter->getValue(), targets);
            return;
        }
    }
}

MurvaneAudioProcessor::~MurvaneAudioProcessor()
{
    for (const auto& [parameter, row] : playingParameters)
        parameter->removeObserver (this);

}

void MurvaneAudioProcessor::detectPitchInBackground (const juce::String& path, std::function<void (double)> onDetected)
{
    const bool added = backgroundJobs.add ([path, onDetected]
    {
        const double detected = detectSamplePitch (path);
        juce::MessageManager::callAsync ([onDetected, detected] { onDetected (detected); });
    });

    // No thread to detect it on: the file has no pitch we can tell.
    if (! added)
        onDetected (0.0);
}

MurvaneAudioProcessor::Playheads MurvaneAudioProcessor::getPlayheads() const noexcept
{
    Playheads playheads {};

    for (size_t i = 0; i < voices.size(); ++i)
        playheads[i] = voices[i]->getPlayhead();

    return playheads;
}

std::shared_ptr<const PartialsOverview> MurvaneAudioProcessor::getPartialsOverview() const
{
    const std::lock_guard<std::mutex> guard (overviewLock);
    return overview;
}

void MurvaneAudioProcessor::requestPartialsOverview()
{
    if (overviewPending.exchange (true))
        return;

    const bool added = backgroundJobs.add ([this]
    {
        // Twice the view's size, so that it stays sharp at 200 %.
        constexpr int width = 640, height = 192;
        std::shared_ptr<PartialsOverview> drawn;

        synthesiser.visitPartials ([&] (const Additive::PartialList& partials)
        {
            drawn = std::make_shared<PartialsOverview> (PartialsOverview::build (partials, width, height));
            drawn->sound = soundsInstalled.load();
        });

        {
            const std::lock_guard<std::mutex> guard (overviewLock);
            overview = std::move (drawn);
        }

        overviewPending = false;
    });

    if (! added)
        overviewPending = false;
}

bool MurvaneAudioProcessor::soundMatchesSettings() const
{
    if (! isSampleLoaded())
        return false;

    const std::lock_guard<std::mutex> guard (installedLock);
    return installedSettings.path == currentSamplePath()
           && installedSettings.resolution == parameters.get (ParameterNames::resolution)->getValue()
           && installedSettings.pitch == parameters.get (ParameterNames::samplePitch)->getValue()
           && installedSettings.reverse == (parameters.get (ParameterNames::reverse)->getValue() != 0.0);
}

const juce::String MurvaneAudioProcessor::getName() const
{
    return "Murvane";
}

bool MurvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return BusLayout::isSupported (layouts);
}

void MurvaneAudioProcessor::reset()
{
    synthesiser.silenceAllNotes();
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

    // A new level glides over 20 ms.
    level.reset (sampleRate, 0.02);
    level.setCurrentAndTargetValue (levelTarget.load());
}

void MurvaneAudioProcessor::releaseResources()
{
    processing = false;
    tovrin::TovrinPluginBase::releaseResources();
    synthesiser.freeRetiredSounds();
}

void MurvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    processing = true;
    waitForLoadIfOffline();

    // Applies the parameter changes and clears the channels beyond the inputs.
    tovrin::TovrinPluginBase::processBlock (buffer, midiMessages);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Host input never reaches the output.
    for (int channel = 0; channel < juce::jmin (getTotalNumInputChannels(), numChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    // A sound installed since the last block stops every note here.
    synthesiser.installPendingSound();

    // Back from a bypass: the held notes go on where they stood.
    if (voicesMuted)
    {
        synthesiser.setMuted (false);
        voicesMuted = false;
    }

    // Voices add into channel 0 only; the keyboard strip's notes join the
    // host's at the block's start.
    synthesiser.renderNextBlock (buffer, keyboard.mergeInto (midiMessages), 0, numSamples);
    applyLevel (buffer);
    applyBypassFade (buffer, false);

    for (int channel = numChannels - 1; channel >= 1; --channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
}

void MurvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    processing = true;
    waitForLoadIfOffline();

    parameters.processRealtimeEvents();
    buffer.clear();
    synthesiser.installPendingSound();

    // While the output fades out, the voices play on under it.
    if (! voicesMuted && buffer.getNumChannels() > 0)
    {
        synthesiser.renderNextBlock (buffer, juce::MidiBuffer(), 0, buffer.getNumSamples());
        applyLevel (buffer);
        applyBypassFade (buffer, true);

        for (int channel = buffer.getNumChannels() - 1; channel >= 1; --channel)
            buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
    }

    if (bypassFadePosition >= QuickFade::length (synthesiser.getSampleRate()) && ! voicesMuted)
    {
        synthesiser.setMuted (true);
        voicesMuted = true;
    }

    // No note starts; released keys and pedals end theirs.
    for (const auto metadata : keyboard.mergeInto (midiMessages))
        synthesiser.handleEventWithoutStartingNotes (metadata.getMessage());
}

void MurvaneAudioProcessor::applyLevel (juce::AudioBuffer<float>& buffer) noexcept
{
    level.setTargetValue (levelTarget.load());

    // At 0 dB the output is exactly what the voices made.
    if (! level.isSmoothing() && level.getCurrentValue() == 1.0f)
        return;

    level.applyGain (buffer.getWritePointer (0), buffer.getNumSamples());
}

void MurvaneAudioProcessor::applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const int length = QuickFade::length (synthesiser.getSampleRate());

    if (! bypassed && bypassFadePosition == 0)
        return;

    float* out = buffer.getWritePointer (0);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        bypassFadePosition = juce::jlimit (0, length, bypassFadePosition + (bypassed ? 1 : -1));
        out[i] *= QuickFade::gain (bypassFadePosition, length);
    }
}

void MurvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tovrin::TovrinPluginBase::setStateInformation (data, sizeInBytes);

    // Opening a project: the host has not started playing, and its first
    // note must sound. While it plays, nothing holds it up.
    const bool callerWaits = ! processing.load();
    requestLoad (callerWaits);

    if (callerWaits)
        loader.waitUntilIdle();
}

void MurvaneAudioProcessor::analyzeSample()
{
    requestLoad (false);
}

void MurvaneAudioProcessor::requestLoad (bool callerWaits)
{
    // Changes queued while the host is not processing count too.
    parameters.flushRealtimeEvents();

    SampleLoader::Request request;
    request.path = currentSamplePath();
    request.resolution = parameters.get (ParameterNames::resolution)->getValue();
    request.reverse = parameters.get (ParameterNames::reverse)->getValue() != 0.0;
    request.asksUser = ! callerWaits && showsLoadingWindows.load() && SampleLoader::canAskUser();

    if (auto copy = getSampleCopy(); copy != nullptr && copy->path == request.path)
        request.fallbackCopy = std::move (copy);

    loader.request (request);
}

juce::String MurvaneAudioProcessor::currentSamplePath() const
{
    return juce::String::fromUTF8 (parameters.get (ParameterNames::samplePath)->getDisplayText().c_str());
}

std::shared_ptr<const SampleCopy> MurvaneAudioProcessor::getSampleCopy() const
{
    const std::lock_guard<std::mutex> guard (copyLock);
    return sampleCopy;
}

void MurvaneAudioProcessor::setSampleCopy (std::shared_ptr<const SampleCopy> copy)
{
    const std::lock_guard<std::mutex> guard (copyLock);
    sampleCopy.swap (copy);
}

void MurvaneAudioProcessor::addStateSections (tovrin::StateChunk& chunk)
{
    // A copy of another file than the one saved would play the wrong sound.
    if (const auto copy = getSampleCopy(); copy != nullptr && copy->path == currentSamplePath())
    {
        const auto* bytes = static_cast<const char*> (copy->flac.getData());
        chunk.addSection (SampleCopy::sectionId, std::vector<char> (bytes, bytes + copy->flac.getSize()));
    }
}

void MurvaneAudioProcessor::stateRestored (const tovrin::StateChunk& chunk)
{
    // A state saved before a playing parameter existed plays as it did then;
    // so does one whose attribute holds no number.
    bool restoredLegacy = false;

    for (const auto& [parameter, row] : playingParameters)
    {
        const auto* text = chunk.getAttribute (tovrin::Parameter::makeSafeName (row->name));

        if (text == nullptr || ! tovrin::StateChunk::findNumber (*text))
        {
            parameters.set (parameter, row->playing->legacy, nullptr);
            restoredLegacy = true;
        }
    }

    if (restoredLegacy)
        parameters.flushRealtimeEvents();

    const auto* section = chunk.getSection (SampleCopy::sectionId);

    if (section == nullptr)
    {
        setSampleCopy (nullptr);
        return;
    }

    auto copy = std::make_shared<SampleCopy>();
    copy->path = currentSamplePath();
    copy->flac.append (section->data(), section->size());
    setSampleCopy (std::move (copy));
}

void MurvaneAudioProcessor::loadFinished (const SampleLoader::Request& request, const SampleLoader::Result& result,
                                          Additive::PartialList& partials)
{
    // The pitch as it is now: the editor may have changed it meanwhile.
    const double pitch = parameters.get (ParameterNames::samplePitch)->getValue();
    const bool failed = result.failed;

    // A failed load leaves the copy as it was: one of another file is never
    // saved, and one this build could not read is kept for a build that can.
    if (! failed)
        setSampleCopy (result.copy);

    const bool loaded = ! failed && ! partials.empty();
    synthesiser.setup (partials, pitch);

    {
        const std::lock_guard<std::mutex> guard (installedLock);
        installedSettings = { request.path, request.resolution, pitch, request.reverse };
    }

    ++soundsInstalled;
    sampleLoaded = loaded;
    showSampleLoadedInEditor();
}

void MurvaneAudioProcessor::waitForLoadIfOffline()
{
    if (isNonRealtime() && loader.isBusy())
        loader.waitUntilIdle();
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
    return new MurvaneAudioProcessorEditor (this, parameters, Resources::getCache());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvaneAudioProcessor();
}
