#include "instrument/MurvaneAudioProcessor.h"

#include "instrument/RunBeside.h"

#include "additive/synthesis/RealTimeSynthesizer.h"

#include "instrument/ParameterNames.h"
#include "instrument/ParameterTable.h"
#include "instrument/voices/AdditiveSound.h"
#include "instrument/voices/AdditiveVoice.h"
#include "instrument/BusLayout.h"
#include "instrument/editor/EditorLayout.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "instrument/voices/QuickFade.h"
#include "instrument/editor/Resources.h"
#include "instrument/loading/ReturnFreedMemory.h"
#include "instrument/loading/SamplePitch.h"
#include "instrument/loading/StereoPartials.h"
#include "instrument/editor/PartialsOverview.h"
#include "tovrin/core/StateChunk.h"

#include <future>
#include <optional>
#include <system_error>
#include <thread>

MurvaneAudioProcessor::MurvaneAudioProcessor()
    : tovrin::TovrinPluginBase (BusLayout::forCurrentWrapper())
{
    registerTableParameters();

    for (auto& voice : voices)
        synthesiser.addVoice (voice = new AdditiveVoice (playingSettings, synthesiser.getModulationInputs()));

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
            playingParameters.push_back ({ parameter, &row });
        else if (row.sampleRole != ParameterTable::SampleRole::none)
            sampleParameters.push_back ({ parameter, &row });
        else
            continue;

        parameter->addObserver (this);
    }

    for (const auto& [parameter, row] : playingParameters)
        onParameterUpdated (parameter);

    playingSettings.setSamplePitch (parameters.get (ParameterNames::samplePitch)->getValue());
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

    for (const auto& [sampleParameter, row] : sampleParameters)
    {
        if (sampleParameter == parameter)
        {
            if (row->sampleRole == ParameterTable::SampleRole::pitch)
                playingSettings.setSamplePitch (parameter->getValue());
            else
                loader.settingsChanged();

            return;
        }
    }
}

MurvaneAudioProcessor::~MurvaneAudioProcessor()
{
    // Nothing they call may go before their threads have stopped, and the
    // parameter set's dispatcher has told the host's adapters of the last
    // changes while this is still whole.
    loader.stop();
    backgroundJobs.stop();
    parameters.waitForDispatcher();

    for (const auto& [parameter, row] : playingParameters)
        parameter->removeObserver (this);

    for (const auto& [parameter, row] : sampleParameters)
        parameter->removeObserver (this);

}

void MurvaneAudioProcessor::detectPitchInBackground (const juce::String& path,
                                                     std::function<void (std::optional<double>)> onDetected)
{
    // A read from a stalled mount may never return. So the detection runs
    // on a thread of its own that owns all it uses (the path and the
    // answer's way to the message thread) and that nothing waits for:
    // closing the instance never waits behind it.
    try
    {
        std::thread ([path, onDetected]
        {
            const auto detected = detectSamplePitchIfReadable (path);
            juce::MessageManager::callAsync ([onDetected, detected] { onDetected (detected); });
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to detect it on: the file has no pitch we can tell.
        onDetected (0.0);
    }
}

MurvaneAudioProcessor::Playheads MurvaneAudioProcessor::getPlayheads() const noexcept
{
    Playheads playheads {};

    for (size_t i = 0; i < voices.size(); ++i)
        playheads[i] = voices[i]->getPlayhead();

    return playheads;
}

std::shared_ptr<const InstalledSound> MurvaneAudioProcessor::getInstalledSound() const
{
    const std::lock_guard<std::mutex> guard (soundLock);
    return sound;
}

MurvaneAudioProcessor::LoadStatus MurvaneAudioProcessor::getLoadStatus() const
{
    const auto loads = loader.getStatus();
    LoadStatus status;
    status.busy = loads.busy;
    status.phase = loads.phase;
    status.readProgress = loads.readProgress;
    status.settling = loads.settling;
    status.sound = getInstalledSound();

    if (status.sound != nullptr)
    {
        status.failure = status.sound->hasFailed() ? status.sound->reason : juce::String();
        status.missing = status.sound->outcome == InstalledSound::Outcome::missing;
        status.fromCopy = status.sound->outcome == InstalledSound::Outcome::fromCopy;
        status.noPartials = status.sound->outcome == InstalledSound::Outcome::noPartials
                            && status.sound->path.isNotEmpty();
    }

    status.path = loads.path.isNotEmpty() ? loads.path : status.sound != nullptr ? status.sound->path : juce::String();
    return status;
}

bool MurvaneAudioProcessor::isSampleLoaded() const
{
    const auto installed = getInstalledSound();
    return installed != nullptr && installed->hasPartials();
}

std::shared_ptr<const InstalledSound> MurvaneAudioProcessor::publish (const std::function<void (InstalledSound&)>& change)
{
    const std::lock_guard<std::mutex> guard (soundLock);
    auto next = sound != nullptr ? std::make_shared<InstalledSound> (*sound) : std::make_shared<InstalledSound>();
    change (*next);
    next->version = sound != nullptr ? sound->version + 1 : 1;
    std::shared_ptr<const InstalledSound> published (std::move (next));
    sound.swap (published);
    return published;
}

namespace
{
    /** The playback records of partials on the grid of rate, or on none
        (their analysed times) while no rate is known; none at all when
        memory runs out, which the host must not see. Each partial is freed
        once its record is made, and their memory handed back to the system
        as it goes: the partials and the records never both hold the
        process' pages whole. */
    Additive::PartialStructs recordsFor (Additive::PartialList&& partials, double rate, Additive::NoiseBands bands)
    {
        try
        {
            return rate > 0.0
                       ? Additive::RealTimeSynthesizer::buildPartialStructs (std::move (partials), 1.0 / rate, bands,
                                                                            returnFreedMemory)
                       : Additive::RealTimeSynthesizer::buildPartialStructs (std::move (partials), bands,
                                                                            returnFreedMemory);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("Murvane could not prepare its voices: ") + e.what());
            return std::make_shared<const std::vector<Additive::PartialStruct>>();
        }
    }

    /** A sound's records resampled onto the grid of rate; null when memory
        runs out. */
    Additive::PartialStructs recordsFor (const Additive::PartialStructs& records, double rate, Additive::NoiseBands bands)
    {
        try
        {
            return Additive::RealTimeSynthesizer::buildPartialStructs (*records, 1.0 / rate, bands);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("Murvane could not prepare its voices: ") + e.what());
            return nullptr;
        }
    }
}

namespace
{
    /** The side locked to the mid, which held notes play; none when memory
        runs out, which the host must not see. */
    std::optional<Additive::PartialList> lockedSideFor (const Additive::PartialList& mid, const Additive::PartialList& side)
    {
        try
        {
            return StereoPartials::sideLockedToMid (mid, side);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("Murvane could not lock the side for held notes: ") + e.what());
            return std::nullopt;
        }
    }

    /** The held side viewing the side's breakpoints wherever it is the side
        (every partial the mid does not lock): what they share is kept once.
        As it was when memory runs out. */
    Additive::PartialStructs sharingWithSide (const Additive::PartialStructs& heldSide, const Additive::PartialStructs& side)
    {
        try
        {
            return Additive::RealTimeSynthesizer::sharingBreakpoints (heldSide, side);
        }
        catch (const std::exception&)
        {
            return heldSide;
        }
    }
}

namespace
{
    /** The envelope the Formant follows; none when memory runs out, which
        plays the partials as analysed. */
    std::shared_ptr<const Additive::SpectralEnvelope> envelopeFor (const Additive::PartialList& partials)
    {
        try
        {
            return Additive::SpectralEnvelope::build (partials);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog (juce::String ("Murvane could not measure the sound's formants: ") + e.what());
            return nullptr;
        }
    }
}

std::shared_ptr<const InstalledSound> MurvaneAudioProcessor::install (InstalledSound next, Additive::PartialList partials,
                                                                      Additive::PartialList sidePartials, bool keepsCopy)
{
    const std::lock_guard<std::mutex> guard (installLock);
    const double rate = playbackRate.load();
    const auto bands = next.noiseBands();

    // The envelope the Formant follows and the side locked to the mid are
    // made first, side by side, from the partials read only; then each set
    // of partials goes as its records are made, the side's two beside the
    // mid's: a stereo sound installs in little more than a mono one's time,
    // and its partials and records never both hold memory whole.
    auto envelope = runBeside ([&partials, &sidePartials] { return envelopeFor (partials.empty() ? sidePartials : partials); });
    auto lockedSide = sidePartials.empty() ? std::nullopt : lockedSideFor (partials, sidePartials);
    next.envelope = envelope.get();
    std::future<Additive::PartialStructs> side, held;

    if (! sidePartials.empty())
        side = runBeside ([&sidePartials, rate, bands] { return recordsFor (std::move (sidePartials), rate, bands); });

    if (lockedSide)
        held = runBeside ([&lockedSide, rate, bands] { return recordsFor (std::move (*lockedSide), rate, bands); });

    next.records = recordsFor (std::move (partials), rate, bands);
    next.sideRecords = side.valid() ? side.get() : std::make_shared<const std::vector<Additive::PartialStruct>>();
    const auto locked = held.valid() ? held.get() : nullptr;

    // A side that could not be locked plays as analysed.
    next.heldSideRecords = locked != nullptr ? sharingWithSide (locked, next.sideRecords) : next.sideRecords;
    next.recordsRate = next.hasPartials() ? rate : 0.0;
    next.installNumber = ++installs;

    // The records are the sound's one copy of its breakpoints.
    returnFreedMemory();

    const auto records = next.records;
    const auto sideRecords = next.sideRecords;
    const auto heldSideRecords = next.heldSideRecords;
    const auto soundEnvelope = next.envelope;
    const double pitch = next.pitch;
    auto replaced = publish ([this, &next, keepsCopy] (InstalledSound& published)
    {
        auto copy = std::move (published.copy);
        published = std::move (next);

        if (keepsCopy)
            published.copy = std::move (copy);

        // What plays now is what a state saved from now on names.
        restoredSettings.reset();
    });
    synthesiser.setup (records, sideRecords, heldSideRecords, pitch, rate, soundEnvelope);
    return replaced;
}

void MurvaneAudioProcessor::installPartials (Additive::PartialList& partials, double pitch)
{
    // The sound plays at the pitch shown, so the pitch shown is its own.
    parameters.set (parameters.get (ParameterNames::samplePitch), pitch, nullptr);
    playingSettings.setSamplePitch (pitch);

    InstalledSound next;
    next.pitch = pitch;
    next.measuresNoiseInGaps = measuresNoiseInGaps.load();
    next.outcome = partials.empty() ? InstalledSound::Outcome::noPartials : InstalledSound::Outcome::loaded;
    install (std::move (next), std::move (partials), {}, false);
    partials.clear();
}

void MurvaneAudioProcessor::rebuildSound()
{
    const std::lock_guard<std::mutex> guard (installLock);
    const double rate = playbackRate.load();

    // A sound built for this rate is already installed or on its way.
    if (rate == synthesiser.getInstalledRate())
        return;

    const auto installed = getInstalledSound();
    const InstalledSound none;
    const auto& current = installed != nullptr ? *installed : none;
    auto records = current.records;
    auto sideRecords = current.sideRecords;
    auto heldSideRecords = current.heldSideRecords;

    if (rate > 0.0 && current.recordsRate != rate && current.hasPartials())
    {
        // The mid's, the side's and the held side's, each on the new grid,
        // the side's two beside the mid's. A held side that is the side
        // itself stays one set.
        const auto bands = current.noiseBands();
        const bool heldIsSide = heldSideRecords == sideRecords;
        const auto resampledBeside = [rate, bands] (const Additive::PartialStructs& set)
        {
            return runBeside ([set, rate, bands] { return set->empty() ? set : recordsFor (set, rate, bands); });
        };

        auto side = resampledBeside (sideRecords);
        auto held = heldIsSide ? std::future<Additive::PartialStructs>() : resampledBeside (heldSideRecords);

        if (! records->empty())
            records = recordsFor (records, rate, bands);

        sideRecords = side.get();
        heldSideRecords = heldIsSide ? sideRecords : held.get();

        if (! heldIsSide && heldSideRecords != nullptr && sideRecords != nullptr)
            heldSideRecords = sharingWithSide (heldSideRecords, sideRecords);

        if (records == nullptr || sideRecords == nullptr || heldSideRecords == nullptr)
        {
            synthesiser.setup (nullptr, nullptr, nullptr, current.pitch, 0.0);
            return;
        }

        publish ([&, rate] (InstalledSound& next)
        {
            next.records = records;
            next.sideRecords = sideRecords;
            next.heldSideRecords = heldSideRecords;
            next.recordsRate = rate;
        });
    }

    synthesiser.setup (records, sideRecords, heldSideRecords, current.pitch, rate, current.envelope);
}

void MurvaneAudioProcessor::freeRetiredSounds()
{
    std::shared_ptr<const InstalledSound> replaced;

    {
        const std::lock_guard<std::mutex> guard (installLock);
        replaced.swap (replacedSound);
    }

    // Freed without the lock: tens of thousands of partials take a while.
    replaced.reset();
    synthesiser.freeRetiredSounds();
}

void MurvaneAudioProcessor::requestPartialsOverview()
{
    const auto installed = getInstalledSound();

    if (installed == nullptr || installed->overview != nullptr)
        return;

    // The mid is what the sound is at any width; a sound without one (a
    // sample whose channels cancel) shows its side.
    const auto& shown = installed->records->empty() ? installed->sideRecords : installed->records;

    backgroundJobs.add ([this, records = shown, installNumber = installed->installNumber]
    {
        // Twice the view's size, so that it stays sharp at 200 %.
        const int width = EditorLayout::partialsView.getWidth() * 2, height = EditorLayout::partialsView.getHeight() * 2;
        auto drawn = std::make_shared<const PartialsOverview> (PartialsOverview::build (*records, width, height));

        if (pictureHook)
            pictureHook();

        // A picture of a sound replaced meanwhile is dropped: the window
        // asks again for the new one.
        const std::lock_guard<std::mutex> guard (installLock);
        const auto current = getInstalledSound();

        if (current != nullptr && current->installNumber == installNumber && current->overview == nullptr)
            publish ([&drawn] (InstalledSound& next) { next.overview = std::move (drawn); });
    });
}

bool MurvaneAudioProcessor::soundMatchesSettings() const
{
    const auto installed = getInstalledSound();

    return installed != nullptr && installed->hasPartials()
           && installed->isMadeFrom (currentSamplePath(), parameters.get (ParameterNames::resolution)->getValue(),
                                     parameters.get (ParameterNames::reverse)->getValue() != 0.0);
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
    synthesiser.getModulationInputs().restartClock();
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

    // JUCE's rate change stops the notes; the voices' sound for the new
    // rate is built on the loader's thread, so that this call never waits
    // behind a load, an install or the window's picture.
    synthesiser.setCurrentPlaybackSampleRate (sampleRate);
    synthesiser.getModulationInputs().restartClock();

    // A rate that is not positive (or not a number) keeps the current one.
    if (! (sampleRate > 0.0))
        return;

    playbackRate = sampleRate;
    const bool loading = loader.isBusy();
    loader.requestRebuild();

    // A host that restored a project before preparing plays it from its
    // first block: a rebuild alone is quick, and waited for a little.
    if (! loading)
        loader.waitUntilIdle (rebuildWaitMs);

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
    settleIfOffline();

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

    // Voices add left into channel 0 and right into channel 1 (a mono
    // output gets the mid); the keyboard strip's notes join the host's at
    // the block's start.
    beginModulationBlock();
    synthesiser.renderNextBlock (buffer, keyboard.mergeInto (midiMessages), 0, numSamples);
    synthesiser.getModulationInputs().endBlock (numSamples);
    applyLevel (buffer);
    applyBypassFade (buffer, false);
}

void MurvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    processing = true;
    waitForLoadIfOffline();

    parameters.processRealtimeEvents();
    settleIfOffline();
    buffer.clear();
    synthesiser.installPendingSound();

    // While the output fades out, the voices play on under it. The free
    // LFOs' clock runs on meanwhile, as the host's does.
    beginModulationBlock();

    if (! voicesMuted && buffer.getNumChannels() > 0)
    {
        synthesiser.renderNextBlock (buffer, juce::MidiBuffer(), 0, buffer.getNumSamples());
        applyLevel (buffer);
        applyBypassFade (buffer, true);
    }

    synthesiser.getModulationInputs().endBlock (buffer.getNumSamples());

    if (bypassFadePosition >= QuickFade::length (synthesiser.getSampleRate()) && ! voicesMuted)
    {
        synthesiser.setMuted (true);
        voicesMuted = true;
    }

    // No note starts; released keys and pedals end theirs.
    for (const auto metadata : keyboard.mergeInto (midiMessages))
        synthesiser.handleEventWithoutStartingNotes (metadata.getMessage());
}

void MurvaneAudioProcessor::beginModulationBlock() noexcept
{
    // The host's tempo, when it gives one, for the LFOs synced to it.
    double bpm = 0.0;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto tempo = position->getBpm())
                bpm = *tempo;

    synthesiser.getModulationInputs().beginBlock (playingSettings.getModulation(), bpm, synthesiser.getSampleRate());
}

void MurvaneAudioProcessor::applyLevel (juce::AudioBuffer<float>& buffer) noexcept
{
    level.setTargetValue (levelTarget.load());

    // At 0 dB the output is exactly what the voices made.
    if (! level.isSmoothing() && level.getCurrentValue() == 1.0f)
        return;

    level.applyGain (buffer, buffer.getNumSamples());
}

void MurvaneAudioProcessor::applyBypassFade (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const int length = QuickFade::length (synthesiser.getSampleRate());

    if (! bypassed && bypassFadePosition == 0)
        return;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        bypassFadePosition = juce::jlimit (0, length, bypassFadePosition + (bypassed ? 1 : -1));
        const float gain = QuickFade::gain (bypassFadePosition, length);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.getWritePointer (channel)[i] *= gain;
    }
}

void MurvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tovrin::TovrinPluginBase::setStateInformation (data, sizeInBytes);

    // Opening a project: the host has not started playing, and its first
    // note must sound. While it plays, nothing holds it up; nor, for longer
    // than a host bears, does a file that does not come (a stalled mount):
    // its load goes on in the background.
    const bool callerWaits = ! processing.load();
    requestLoad (callerWaits);

    if (callerWaits)
        loader.waitUntilIdle (restoreWaitMs);
}

void MurvaneAudioProcessor::analyzeSample()
{
    requestLoad (false);
}

void MurvaneAudioProcessor::requestLoad (bool callerWaits)
{
    // Changes queued while the host is not processing count too.
    parameters.flushRealtimeEvents();

    // Changes from now on settle again; those so far are in this request.
    loader.settingsTaken();
    auto request = requestOfSettings();
    request.asksUser = ! callerWaits && showsLoadingWindows.load() && SampleLoader::canAskUser();
    loader.request (request);
}

SampleLoader::Request MurvaneAudioProcessor::settledRequest()
{
    return requestOfSettings();
}

SampleLoader::Request MurvaneAudioProcessor::requestOfSettings() const
{
    SampleLoader::Request request;
    request.path = currentSamplePath();
    request.resolution = parameters.get (ParameterNames::resolution)->getValue();
    request.reverse = parameters.get (ParameterNames::reverse)->getValue() != 0.0;
    request.restoresAttacks = restoresAttacks.load();
    request.measuresNoiseInGaps = measuresNoiseInGaps.load();

    if (const auto installed = getInstalledSound(); installed != nullptr && installed->copy != nullptr
                                                    && installed->copy->path == request.path)
        request.fallbackCopy = installed->copy;

    return request;
}

juce::String MurvaneAudioProcessor::currentSamplePath() const
{
    return juce::String::fromUTF8 (parameters.get (ParameterNames::samplePath)->getDisplayText().c_str());
}

MurvaneAudioProcessor::SampleSettings MurvaneAudioProcessor::settingsOfParameters() const
{
    return { currentSamplePath(), parameters.get (ParameterNames::resolution)->getValue(),
             parameters.get (ParameterNames::reverse)->getValue() != 0.0 };
}

std::pair<MurvaneAudioProcessor::SampleSettings, std::shared_ptr<const SampleCopy>> MurvaneAudioProcessor::savedSample() const
{
    // Read together, so that the copy is of the same moment as the settings.
    std::optional<SampleSettings> settings;
    std::shared_ptr<const SampleCopy> copy;

    {
        const std::lock_guard<std::mutex> guard (soundLock);
        settings = restoredSettings;

        // Silence sounds the same at any settings: those written since stay.
        if (! settings && sound != nullptr && sound->hasSettings() && sound->hasPartials())
            settings = SampleSettings { sound->path, sound->resolution, sound->reverse };

        if (sound != nullptr)
            copy = sound->copy;
    }

    if (! settings)
        settings = settingsOfParameters();

    // A copy of another file than the one saved would play the wrong sound.
    if (copy != nullptr && copy->path != settings->path)
        copy.reset();

    return { *settings, copy };
}

void MurvaneAudioProcessor::addStateSections (tovrin::StateChunk& chunk)
{
    chunk.setAttribute (restoresAttacksAttribute, restoresAttacks.load() ? "1" : "0");
    chunk.setAttribute (measuresNoiseInGapsAttribute, measuresNoiseInGaps.load() ? "1" : "0");
    chunk.setAttribute (releasesEachSampleAttribute, playingSettings.rampsReleaseByCall() ? "0" : "1");

    // The parameters may already hold the settings of a load under way;
    // the state names those of what plays. Values that agree stay as the
    // parameters wrote them.
    const auto [saved, copy] = savedSample();
    const auto current = settingsOfParameters();
    const auto attribute = [] (const std::string& name) { return tovrin::Parameter::makeSafeName (name); };

    if (saved.path != current.path)
        chunk.replaceAttribute (attribute (ParameterNames::samplePath), saved.path.toStdString());

    if (saved.resolution != current.resolution)
        chunk.replaceAttribute (attribute (ParameterNames::resolution), tovrin::StateChunk::formatNumber (saved.resolution));

    if (saved.reverse != current.reverse)
        chunk.replaceAttribute (attribute (ParameterNames::reverse), saved.reverse ? "1" : "0");

    if (copy != nullptr)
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

    const auto* attacks = chunk.getAttribute (restoresAttacksAttribute);
    const auto restores = attacks != nullptr ? tovrin::StateChunk::findNumber (*attacks) : std::nullopt;
    restoresAttacks.store (restores.has_value() && *restores != 0.0);

    const auto* noise = chunk.getAttribute (measuresNoiseInGapsAttribute);
    const auto inGaps = noise != nullptr ? tovrin::StateChunk::findNumber (*noise) : std::nullopt;
    measuresNoiseInGaps.store (inGaps.has_value() && *inGaps != 0.0);

    const auto* release = chunk.getAttribute (releasesEachSampleAttribute);
    const auto eachSample = release != nullptr ? tovrin::StateChunk::findNumber (*release) : std::nullopt;
    playingSettings.setRampsReleaseByCall (! (eachSample.has_value() && *eachSample != 0.0));

    std::shared_ptr<SampleCopy> copy;

    if (const auto* section = chunk.getSection (SampleCopy::sectionId))
    {
        copy = std::make_shared<SampleCopy>();
        copy->path = currentSamplePath();
        copy->flac.append (section->data(), section->size());
    }

    // A project without a sample has no sound to keep.
    std::optional<SampleSettings> restored;

    if (const auto settings = settingsOfParameters(); settings.path.isNotEmpty())
        restored = settings;

    publish ([this, &copy, &restored] (InstalledSound& next)
    {
        next.copy = std::move (copy);
        restoredSettings = restored;
    });
}

void MurvaneAudioProcessor::loadFinished (const SampleLoader::Request& request, SampleAnalyzer::Result& result)
{
    using Outcome = InstalledSound::Outcome;
    const bool failed = result.outcome == SampleAnalyzer::Outcome::failed;

    InstalledSound next;
    next.path = request.path;
    next.resolution = request.resolution;
    next.reverse = request.reverse;
    next.measuresNoiseInGaps = request.measuresNoiseInGaps;

    // The pitch as it is now, which the voices play from; a later change
    // scales the partials' frequencies as it comes (PlayingSettings).
    next.pitch = parameters.get (ParameterNames::samplePitch)->getValue();
    next.outcome = failed ? (result.sampleMissing ? Outcome::missing : Outcome::failed)
                 : result.fromCopy ? Outcome::fromCopy
                 : result.partials.empty() && result.sidePartials.empty() ? Outcome::noPartials
                                                                          : Outcome::loaded;
    next.reason = failed ? result.failure : juce::String();
    next.framesRead = result.framesRead;
    next.sampleRate = result.sampleRate;

    next.copy = result.copy;

    // A failed load leaves the copy as it was: one of another file is never
    // saved, and one this build could not read is kept for a build that can.
    auto replaced = install (std::move (next), std::move (result.partials), std::move (result.sidePartials), failed);

    const std::lock_guard<std::mutex> guard (installLock);
    replacedSound = std::move (replaced);
}

void MurvaneAudioProcessor::waitForLoadIfOffline()
{
    if (isNonRealtime() && loader.isBusy())
        loader.waitUntilIdle();
}

void MurvaneAudioProcessor::settleIfOffline()
{
    // Rendering offline, no time passes between blocks: a block after a
    // change of the analysis settings hears the sound made from them.
    if (isNonRealtime() && loader.settleNow())
        loader.waitUntilIdle();
}

juce::AudioProcessorEditor* MurvaneAudioProcessor::createEditor()
{
    return new MurvaneAudioProcessorEditor (this, parameters, Resources::getCache());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvaneAudioProcessor();
}
