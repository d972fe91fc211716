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
#include "instrument/presets/FactoryPresets.h"
#include "instrument/editor/PartialsOverview.h"
#include "instrument/zones/NoteName.h"
#include "tovrin/core/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

MurvaneAudioProcessor::MurvaneAudioProcessor()
    : tovrin::TovrinPluginBase (BusLayout::forCurrentWrapper())
{
    registerTableParameters();

    for (auto& voice : voices)
        synthesiser.addVoice (voice = new AdditiveVoice (playingSettings, synthesiser.getModulationInputs(), synthesiser.getMpeInputs()));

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

    playingSettings.setSamplePitch (0, parameters.get (ParameterNames::samplePitch)->getValue());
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
            // The selected zone's: a new pitch plays at once, a new analysis
            // setting once it has settled.
            const int zone = selectedZone.load();

            if (row->sampleRole != ParameterTable::SampleRole::pitch)
            {
                loaders[zone].settingsChanged();
                return;
            }

            playingSettings.setSamplePitch (zone, parameter->getValue());

            // Among other zones a new root moves the keys' layout once it
            // has settled; one zone covers every key wherever its root is.
            if (zonesLaidOut.load() > 1)
                loaders[zone].settingsChanged();

            return;
        }
    }
}

MurvaneAudioProcessor::~MurvaneAudioProcessor()
{
    // Nothing they call may go before their threads have stopped, and the
    // parameter set's dispatcher has told the host's adapters of the last
    // changes while this is still whole.
    loaders.stop();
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

std::shared_ptr<const InstalledInstrument> MurvaneAudioProcessor::getInstalledInstrument() const
{
    const std::lock_guard<std::mutex> guard (soundLock);
    return instrument;
}

std::shared_ptr<const InstalledSound> MurvaneAudioProcessor::getInstalledSound() const
{
    const std::lock_guard<std::mutex> guard (soundLock);

    if (instrument == nullptr || instrument->sounds.empty())
        return nullptr;

    const auto zone = std::clamp (selectedZone.load(), 0, (int) instrument->sounds.size() - 1);
    return instrument->sounds[(size_t) zone];
}

int MurvaneAudioProcessor::getZoneCount() const
{
    const std::lock_guard<std::mutex> guard (zonesLock);
    return (int) zoneSettings.size();
}

MurvaneAudioProcessor::LoadStatus MurvaneAudioProcessor::getLoadStatus() const
{
    const auto loads = loaders[selectedZone.load()].getStatus();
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

std::shared_ptr<const InstalledInstrument> MurvaneAudioProcessor::publish (const std::function<void (InstalledInstrument&)>& change)
{
    const std::lock_guard<std::mutex> guard (soundLock);
    auto next = std::make_shared<InstalledInstrument>();

    if (instrument != nullptr)
        *next = *instrument;
    else
        next->map.add (Zone::rootedAt (60.0));

    change (*next);
    next->version = instrument != nullptr ? instrument->version + 1 : 1;
    zonesLaidOut = next->map.size();

    // Every zone has a sound; those that change carry the version.
    next->sounds.resize ((size_t) next->map.size());

    for (size_t i = 0; i < next->sounds.size(); ++i)
    {
        const bool same = instrument != nullptr && i < instrument->sounds.size() && next->sounds[i] == instrument->sounds[i];

        if (same)
            continue;

        auto changed = next->sounds[i] != nullptr ? std::make_shared<InstalledSound> (*next->sounds[i])
                                                  : std::make_shared<InstalledSound>();
        changed->version = next->version;
        next->sounds[i] = std::move (changed);
    }

    std::shared_ptr<const InstalledInstrument> published (std::move (next));
    instrument.swap (published);
    return published;
}

std::shared_ptr<const InstalledInstrument> MurvaneAudioProcessor::publishZone (int zone, const std::function<void (InstalledSound&)>& change)
{
    return publish ([zone, &change] (InstalledInstrument& next)
    {
        if (zone < 0 || zone >= next.map.size())
            return;

        next.sounds.resize ((size_t) next.map.size());
        auto& current = next.sounds[(size_t) zone];
        auto changed = current != nullptr ? std::make_shared<InstalledSound> (*current) : std::make_shared<InstalledSound>();
        change (*changed);
        current = std::move (changed);
    });
}

ZoneMap MurvaneAudioProcessor::mapRootedAtPitches (const ZoneMap& map) const
{
    auto rooted = map;

    for (int i = 0; i < rooted.size(); ++i)
    {
        const double pitch = settingsOfZone (i).pitch;
        const double root = pitch > 0.0 ? NoteName::noteOf (pitch) : rooted[i].root;

        if (root != rooted[i].root)
            rooted.setRoot (i, root);
    }

    return rooted;
}

void MurvaneAudioProcessor::setupVoices (const InstalledInstrument& installed, double rate)
{
    std::vector<ZoneRecords> zones;
    zones.reserve (installed.sounds.size());

    for (const auto& zone : installed.sounds)
        zones.push_back ({ zone->records, zone->sideRecords, zone->heldSideRecords, zone->pitch, zone->envelope });

    synthesiser.setup (std::move (zones), installed.map, rate);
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

std::shared_ptr<const InstalledInstrument> MurvaneAudioProcessor::install (int zone, InstalledSound next,
                                                                           Additive::PartialList partials,
                                                                           Additive::PartialList sidePartials, bool keepsCopy,
                                                                           std::optional<double> loudness,
                                                                           std::optional<std::uint64_t> numbering)
{
    const std::lock_guard<std::mutex> guard (installLock);

    // A load asked for before a removal renumbered the zones is another
    // zone's now: its restarted load installs instead.
    if (numbering && *numbering != zoneNumbering.load())
        return nullptr;

    // Checked here, one install at a time, so that zones loaded side by side
    // cannot pass the bound together.
    if (refusedBeyondBound (zone, next))
    {
        partials.clear();
        sidePartials.clear();
        keepsCopy = true;
        loudness.reset();
    }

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

    auto replaced = publish ([this, zone, &next, loudness, keepsCopy] (InstalledInstrument& published)
    {
        // The map as it is now (a restore may have replaced it meanwhile),
        // each zone at its pitch.
        published.map = mapRootedAtPitches (published.map);

        if (loudness)
            published.map.setLoudness (zone, *loudness);

        // A zone removed meanwhile takes nothing.
        if (zone >= published.map.size())
            return;

        published.sounds.resize ((size_t) published.map.size());
        auto& current = published.sounds[(size_t) zone];
        auto copy = current != nullptr ? current->copy : nullptr;
        auto sound = std::make_shared<InstalledSound> (std::move (next));

        if (keepsCopy)
            sound->copy = std::move (copy);

        current = std::move (sound);

        // What plays now is what a state saved from now on names.
        if ((size_t) zone < restoredSettings.size())
            restoredSettings[(size_t) zone].reset();
    });
    setupVoices (*getInstalledInstrument(), rate);
    return replaced;
}

void MurvaneAudioProcessor::installPartials (Additive::PartialList& partials, double pitch)
{
    // The sound plays at the pitch shown, so the pitch shown is its own.
    const int zone = selectedZone.load();
    parameters.set (parameters.get (ParameterNames::samplePitch), pitch, nullptr);
    playingSettings.setSamplePitch (zone, pitch);

    InstalledSound next;
    next.pitch = pitch;
    next.measuresNoiseInGaps = measuresNoiseInGaps.load();
    next.outcome = partials.empty() ? InstalledSound::Outcome::noPartials : InstalledSound::Outcome::loaded;
    install (zone, std::move (next), std::move (partials), {}, false);
    partials.clear();
}

namespace
{
    /** A zone's records on the grid of rate: the mid's, the side's and the
        held side's, the side's two beside the mid's (a held side that is
        the side itself stays one set); none when memory runs out. */
    std::optional<InstalledSound> resampledFor (const InstalledSound& current, double rate)
    {
        auto records = current.records;
        auto sideRecords = current.sideRecords;
        auto heldSideRecords = current.heldSideRecords;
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
            return std::nullopt;

        auto resampled = current;
        resampled.records = records;
        resampled.sideRecords = sideRecords;
        resampled.heldSideRecords = heldSideRecords;
        resampled.recordsRate = rate;
        return resampled;
    }
}

void MurvaneAudioProcessor::rebuildSound()
{
    const std::lock_guard<std::mutex> guard (installLock);
    const double rate = playbackRate.load();

    // A sound built for this rate is already installed or on its way.
    if (rate == synthesiser.getInstalledRate())
        return;

    auto installed = getInstalledInstrument();

    if (installed == nullptr)
    {
        InstalledInstrument none;
        none.map = ZoneMap::wholeKeyboard (60.0);
        none.sounds.push_back (std::make_shared<const InstalledSound>());
        setupVoices (none, rate);
        return;
    }

    // Each zone's sound on the new grid, one after another.
    for (size_t zone = 0; zone < installed->sounds.size(); ++zone)
    {
        const auto& current = *installed->sounds[zone];

        if (! (rate > 0.0 && current.recordsRate != rate && current.hasPartials()))
            continue;

        auto resampled = resampledFor (current, rate);

        if (! resampled)
        {
            synthesiser.setup ({}, {}, 0.0);
            return;
        }

        publishZone ((int) zone, [&resampled] (InstalledSound& next) { next = std::move (*resampled); });
    }

    setupVoices (*getInstalledInstrument(), rate);
}

void MurvaneAudioProcessor::freeRetiredSounds()
{
    std::shared_ptr<const InstalledInstrument> replaced;

    {
        const std::lock_guard<std::mutex> guard (installLock);
        replaced.swap (replacedInstrument);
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
        const auto current = getInstalledInstrument();

        for (size_t zone = 0; current != nullptr && zone < current->sounds.size(); ++zone)
            if (current->sounds[zone]->installNumber == installNumber && current->sounds[zone]->overview == nullptr)
                publishZone ((int) zone, [&drawn] (InstalledSound& next) { next.overview = std::move (drawn); });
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
    const bool loading = loaders.isBusy();
    loaders.requestRebuild();

    // A host that restored a project before preparing plays it from its
    // first block: a rebuild alone is quick, and waited for a little.
    if (! loading)
        loaders[0].waitUntilIdle (rebuildWaitMs);

    // A new level glides over 20 ms.
    level.reset (sampleRate, 0.02);
    level.setCurrentAndTargetValue (levelTarget.load());
}

void MurvaneAudioProcessor::releaseResources()
{
    // With rendering stopped, a state restored from now on waits for its sample again.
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
    // A project is no preset, even one saved while a preset played.
    currentPreset.cleared();

    // Opening a project: the host has not started playing, and its first
    // note must sound. While it plays, nothing holds it up; nor, for longer
    // than a host bears, does a file that does not come (a stalled mount):
    // its load goes on in the background.
    restoreState (data, sizeInBytes, ! processing.load());
}

void MurvaneAudioProcessor::restoreState (const void* data, int sizeInBytes, bool callerWaits)
{
    tovrin::TovrinPluginBase::setStateInformation (data, sizeInBytes);

    // The zones load side by side.
    for (int zone = 0; zone < getZoneCount(); ++zone)
        requestLoad (zone, callerWaits);

    if (callerWaits)
        loaders.waitUntilIdle (restoreWaitMs);
}

int MurvaneAudioProcessor::getNumPrograms()
{
    return (int) FactoryPresets::all().size();
}

int MurvaneAudioProcessor::getCurrentProgram()
{
    return currentPreset.getProgram();
}

void MurvaneAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = FactoryPresets::all();

    if (index < 0 || index >= (int) presets.size())
        return;

    const auto& preset = presets[(size_t) index];
    loadPreset (preset.data, (size_t) preset.size, preset.name, index);
}

const juce::String MurvaneAudioProcessor::getProgramName (int index)
{
    const auto& presets = FactoryPresets::all();
    return index >= 0 && index < (int) presets.size() ? presets[(size_t) index].name : juce::String();
}

juce::String MurvaneAudioProcessor::loadPreset (const void* data, size_t size, const juce::String& name, int program)
{
    // setStateInformation ignores a state that does not fit; a preset the
    // user chose says why it was not taken.
    auto refusal = tovrin::StateChunk::Refusal::none;
    const auto chunk = tovrin::StateChunk::read (data, size, parameters.size() + extraAttributes, refusal);

    if (size > (size_t) std::numeric_limits<int>::max() || refusal == tovrin::StateChunk::Refusal::tooManyAttributes)
        return name + " is not a preset of this instrument: it holds too much";

    if (! chunk || chunk->getTag() != getName().toStdString())
        return name + " is not a preset of this instrument";

    restoreState (data, (int) size, false);
    currentPreset.chosen (name, program, parameters);
    return {};
}

void MurvaneAudioProcessor::analyzeSample()
{
    requestLoad (selectedZone.load(), false);
}

void MurvaneAudioProcessor::requestLoad (int zone, bool callerWaits)
{
    // Changes queued while the host is not processing count too.
    parameters.flushRealtimeEvents();

    // Changes from now on settle again; those so far are in this request.
    loaders[zone].settingsTaken();
    auto request = requestOfSettings (zone);
    request.asksUser = ! callerWaits && showsLoadingWindows.load() && SampleLoader::canAskUser();
    loaders[zone].request (request);
}

SampleLoader::Request MurvaneAudioProcessor::settledRequest (int zone)
{
    layOutAtPitches();
    return requestOfSettings (zone);
}

void MurvaneAudioProcessor::layOutAtPitches()
{
    const std::lock_guard<std::mutex> guard (installLock);
    const auto installed = getInstalledInstrument();

    if (installed == nullptr || installed->map.size() < 2)
        return;

    const auto rooted = mapRootedAtPitches (installed->map);
    bool moved = false;

    for (int i = 0; i < rooted.size(); ++i)
        moved = moved || rooted[i].root != installed->map[i].root;

    if (! moved)
        return;

    publish ([this] (InstalledInstrument& next) { next.map = mapRootedAtPitches (next.map); });
    setupVoices (*getInstalledInstrument(), playbackRate.load());
}

SampleLoader::Request MurvaneAudioProcessor::requestOfSettings (int zone) const
{
    const auto settings = settingsOfZone (zone);
    SampleLoader::Request request;
    request.path = settings.path;
    request.resolution = settings.resolution;
    request.reverse = settings.reverse;
    request.restoresAttacks = restoresAttacks.load();
    request.measuresNoiseInGaps = measuresNoiseInGaps.load();
    request.numbering = zoneNumbering.load();

    if (const auto installed = getInstalledInstrument(); installed != nullptr && zone < (int) installed->sounds.size())
        if (const auto& copy = installed->sounds[(size_t) zone]->copy; copy != nullptr && copy->path == request.path)
            request.fallbackCopy = copy;

    return request;
}

juce::String MurvaneAudioProcessor::currentSamplePath() const
{
    // The text is decoded as UTF-8 explicitly, because juce::String takes a plain char pointer to
    // be ASCII and would garble accented file names.
    return juce::String::fromUTF8 (parameters.get (ParameterNames::samplePath)->getDisplayText().c_str());
}

ZoneSettings MurvaneAudioProcessor::settingsOfParameters() const
{
    return { currentSamplePath(), parameters.get (ParameterNames::resolution)->getValue(),
             parameters.get (ParameterNames::reverse)->getValue() != 0.0,
             parameters.get (ParameterNames::samplePitch)->getValue() };
}

ZoneSettings MurvaneAudioProcessor::settingsOfZone (int zone) const
{
    if (zone == selectedZone.load())
        return settingsOfParameters();

    const std::lock_guard<std::mutex> guard (zonesLock);
    return zone >= 0 && zone < (int) zoneSettings.size() ? zoneSettings[(size_t) zone] : ZoneSettings();
}

std::pair<ZoneSettings, std::shared_ptr<const SampleCopy>> MurvaneAudioProcessor::savedSample (int zone) const
{
    // Read together, so that the copy is of the same moment as the settings.
    std::optional<ZoneSettings> settings;
    std::shared_ptr<const SampleCopy> copy;

    {
        const std::lock_guard<std::mutex> guard (soundLock);

        if (zone < (int) restoredSettings.size())
            settings = restoredSettings[(size_t) zone];

        const auto* sound = instrument != nullptr && zone < (int) instrument->sounds.size()
                                ? instrument->sounds[(size_t) zone].get()
                                : nullptr;

        // Silence sounds the same at any settings: those written since stay.
        if (! settings && sound != nullptr && sound->hasSettings() && sound->hasPartials())
            settings = ZoneSettings { sound->path, sound->resolution, sound->reverse, 0.0 };

        if (sound != nullptr)
            copy = sound->copy;
    }

    // The pitch is not the sound's: it plays as it stands.
    const auto current = settingsOfZone (zone);

    if (! settings)
        settings = current;

    settings->pitch = current.pitch;

    // A copy of another file than the one saved would play the wrong sound.
    if (copy != nullptr && copy->path != settings->path)
        copy.reset();

    return { *settings, copy };
}

namespace
{
    // The state's words for the zones: how many, which one the sample
    // parameters show, and for each its place ("Zone3") and, but for the
    // selected one, whose settings are the parameters', its sample.
    const std::string zonesAttribute = "Zones";
    const std::string selectedZoneAttribute = "SelectedZone";

    std::string zoneAttribute (int zone, const char* what = "")
    {
        return "Zone" + std::to_string (zone) + what;
    }

    /** The state section of a zone's copy (four characters); the selected
        zone's is the single sample's of old. */
    std::string zoneCopySection (int zone, int selected)
    {
        if (zone == selected)
            return SampleCopy::sectionId;

        char id[8];
        std::snprintf (id, sizeof (id), "ZC%02d", zone % 100);
        return id;
    }

    std::string formatNumbers (std::initializer_list<double> numbers)
    {
        std::string text;

        for (const double number : numbers)
            text += (text.empty() ? "" : " ") + tovrin::StateChunk::formatNumber (number);

        return text;
    }

    /** The numbers of an attribute written by formatNumbers; a word that
        is no number is NaN. */
    std::vector<double> readNumbers (const std::string* text, size_t count)
    {
        std::vector<double> numbers (count, std::numeric_limits<double>::quiet_NaN());
        std::istringstream words (text != nullptr ? *text : std::string());
        std::string word;

        for (size_t i = 0; i < count && words >> word; ++i)
            numbers[i] = tovrin::StateChunk::findNumber (word).value_or (numbers[i]);

        return numbers;
    }

    /** A whole number of a state within its bounds, or the fallback. */
    int wholeWithin (double number, int lowest, int highest, int fallback)
    {
        return std::isfinite (number) ? std::clamp ((int) number, lowest, highest) : fallback;
    }
}

void MurvaneAudioProcessor::addStateSections (tovrin::StateChunk& chunk)
{
    chunk.setAttribute (restoresAttacksAttribute, restoresAttacks.load() ? "1" : "0");
    chunk.setAttribute (measuresNoiseInGapsAttribute, measuresNoiseInGaps.load() ? "1" : "0");
    chunk.setAttribute (releasesEachSampleAttribute, playingSettings.rampsReleaseByCall() ? "0" : "1");

    // The parameters may already hold the settings of a load under way;
    // the state names those of what plays. Values that agree stay as the
    // parameters wrote them.
    const int selected = selectedZone.load();
    const auto [saved, copy] = savedSample (selected);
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

    addZoneSections (chunk);
}

void MurvaneAudioProcessor::addZoneSections (tovrin::StateChunk& chunk) const
{
    const int selected = selectedZone.load();
    const int count = getZoneCount();
    const auto installed = getInstalledInstrument();

    // One zone laid out over every key and velocity is what a state
    // without zones restores: such a state stays as it always was.
    if (count == 1 && (installed == nullptr || (! installed->map[0].keysByHand && ! installed->map[0].velocitiesByHand)))
        return;

    chunk.setAttribute (zonesAttribute, std::to_string (count));
    chunk.setAttribute (selectedZoneAttribute, std::to_string (selected));

    for (int i = 0; i < count; ++i)
    {
        const auto zone = installed != nullptr && i < installed->map.size() ? installed->map[i] : Zone();
        chunk.setAttribute (zoneAttribute (i),
                            formatNumbers ({ (double) zone.lowKey, (double) zone.highKey, (double) zone.lowVelocity,
                                             (double) zone.highVelocity, zone.keysByHand ? 1.0 : 0.0,
                                             zone.velocitiesByHand ? 1.0 : 0.0, zone.loudness }));

        if (i == selected)
            continue;

        const auto sample = savedSample (i);
        chunk.setAttribute (zoneAttribute (i, "Path"), sample.first.path.toStdString());
        chunk.setAttribute (zoneAttribute (i, "Sample"),
                            formatNumbers ({ sample.first.pitch, sample.first.resolution, sample.first.reverse ? 1.0 : 0.0 }));

        if (const auto& zoneCopy = sample.second; zoneCopy != nullptr)
        {
            const auto* bytes = static_cast<const char*> (zoneCopy->flac.getData());
            chunk.addSection (zoneCopySection (i, selected), std::vector<char> (bytes, bytes + zoneCopy->flac.getSize()));
        }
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

    restoreZones (chunk);
}

void MurvaneAudioProcessor::restoreZones (const tovrin::StateChunk& chunk)
{
    // Untrusted: a count beyond the bound, a selection of no zone and
    // numbers that are none restore the nearest that is whole.
    const auto count = wholeWithin (readNumbers (chunk.getAttribute (zonesAttribute), 1)[0], 1, ZoneMap::maxZones, 1);
    const auto selected = wholeWithin (readNumbers (chunk.getAttribute (selectedZoneAttribute), 1)[0], 0, count - 1, 0);
    const auto shown = settingsOfParameters();
    const auto& pitchParameter = *parameters.get (ParameterNames::samplePitch);
    const auto& resolutionParameter = *parameters.get (ParameterNames::resolution);

    // Within a parameter's range, as it would keep the value; its default
    // for what is none.
    const auto within = [] (const tovrin::Parameter& parameter, double value)
    {
        return std::isfinite (value) ? std::clamp (value, parameter.getMinValue(), parameter.getMaxValue())
                                     : parameter.getDefaultValue();
    };

    std::vector<ZoneSettings> settings;
    std::vector<std::shared_ptr<const SampleCopy>> copies;
    ZoneMap map;

    for (int i = 0; i < count; ++i)
    {
        auto zone = shown;

        if (i != selected)
        {
            const auto* path = chunk.getAttribute (zoneAttribute (i, "Path"));
            const auto sample = readNumbers (chunk.getAttribute (zoneAttribute (i, "Sample")), 3);
            zone.path = path != nullptr ? juce::String::fromUTF8 (path->c_str()) : juce::String();
            zone.pitch = within (pitchParameter, sample[0]);
            zone.resolution = within (resolutionParameter, sample[1]);
            zone.reverse = sample[2] == 1.0;
        }

        const auto layout = readNumbers (chunk.getAttribute (zoneAttribute (i)), 7);
        auto placed = Zone::rootedAt (NoteName::noteOf (zone.pitch), std::isfinite (layout[6]) ? layout[6] : 0.0);
        placed.keysByHand = layout[4] == 1.0;
        placed.velocitiesByHand = layout[5] == 1.0;
        placed.lowKey = wholeWithin (layout[0], Zone::lowestKey, Zone::highestKey, Zone::lowestKey);
        placed.highKey = wholeWithin (layout[1], Zone::lowestKey, Zone::highestKey, Zone::highestKey);
        placed.lowVelocity = wholeWithin (layout[2], Zone::softestVelocity, Zone::loudestVelocity, Zone::softestVelocity);
        placed.highVelocity = wholeWithin (layout[3], Zone::softestVelocity, Zone::loudestVelocity, Zone::loudestVelocity);

        if (! std::isfinite (placed.root))
            placed.root = 60.0;

        map.add (placed);

        std::shared_ptr<SampleCopy> copy;

        if (const auto* section = chunk.getSection (zoneCopySection (i, selected)))
        {
            copy = std::make_shared<SampleCopy>();
            copy->path = zone.path;
            copy->flac.append (section->data(), section->size());
        }

        copies.push_back (std::move (copy));
        settings.push_back (zone);
    }

    // The loads of zones the project does not have change nothing.
    for (int i = count; i < ZoneMap::maxZones; ++i)
        loaders[i].cancel();

    for (int i = 0; i < count; ++i)
        playingSettings.setSamplePitch (i, settings[(size_t) i].pitch);

    {
        const std::lock_guard<std::mutex> guard (zonesLock);
        zoneSettings = settings;
        selectedZone = selected;
    }

    // Until its load installs, each zone keeps the sound it had (the
    // previous project's plays on) with the restored copy, and a state
    // saved meanwhile names the restored settings; a zone without a sample
    // has no sound to keep.
    publish ([this, &map, &copies, &settings] (InstalledInstrument& next)
    {
        next.map = map;
        next.sounds.resize ((size_t) map.size());
        restoredSettings.assign ((size_t) map.size(), std::nullopt);

        for (size_t i = 0; i < next.sounds.size(); ++i)
        {
            auto sound = next.sounds[i] != nullptr ? std::make_shared<InstalledSound> (*next.sounds[i])
                                                   : std::make_shared<InstalledSound>();
            sound->copy = std::move (copies[i]);
            next.sounds[i] = std::move (sound);

            if (settings[i].path.isNotEmpty())
                restoredSettings[i] = settings[i];
        }
    });
}

bool MurvaneAudioProcessor::selectZone (int zone)
{
    const int previous = selectedZone.load();

    if (zone < 0 || zone >= getZoneCount())
        return false;

    if (zone == previous)
        return true;

    // The parameters' values stay the previous zone's, a change of them
    // still settling included: its load reads them there.
    parameters.flushRealtimeEvents();
    const auto kept = settingsOfParameters();
    ZoneSettings shown;

    {
        const std::lock_guard<std::mutex> guard (zonesLock);
        zoneSettings[(size_t) previous] = kept;
        shown = zoneSettings[(size_t) zone];
        selectedZone = zone;
    }

    playingSettings.setSamplePitch (previous, kept.pitch);

    // Shown as the zone's own, which its sound is made from: nothing to
    // analyse.
    const auto path = shown.path.toStdString();
    parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
    parameters.set (ParameterNames::resolution, shown.resolution, nullptr);
    parameters.set (ParameterNames::reverse, shown.reverse ? 1.0 : 0.0, nullptr);
    parameters.set (ParameterNames::samplePitch, shown.pitch, nullptr);
    parameters.flushRealtimeEvents();
    loaders[zone].settingsTaken();
    return true;
}

std::vector<juce::String> MurvaneAudioProcessor::addZones (const std::vector<ZoneSettings>& added)
{
    std::vector<juce::String> refusals;
    std::vector<int> loads;

    {
        // Zones are added and removed one install at a time.
        const std::lock_guard<std::mutex> guard (installLock);
        const auto installed = getInstalledInstrument();
        auto map = installed != nullptr ? installed->map : ZoneMap::wholeKeyboard (60.0);

        // A new instance's one empty zone takes the first file.
        bool fillsEmpty = map.size() == 1 && settingsOfZone (0).path.isEmpty();

        for (const auto& zone : added)
        {
            const auto name = juce::File (zone.path).getFileName();

            if (! (zone.pitch > 0.0))
            {
                refusals.push_back (name + ": no pitch was found in it, so it has no root to place it by");
                continue;
            }

            if (fillsEmpty)
            {
                fillsEmpty = false;
                setZoneSettings (0, zone);
                loads.push_back (0);
                continue;
            }

            const auto placed = map.add (Zone::rootedAt (NoteName::noteOf (zone.pitch)));

            if (! placed.index)
            {
                refusals.push_back (name + ": " + juce::String (placed.refusal));
                continue;
            }

            {
                const std::lock_guard<std::mutex> zonesGuard (zonesLock);
                zoneSettings.push_back (zone);
            }

            playingSettings.setSamplePitch (*placed.index, zone.pitch);
            loads.push_back (*placed.index);
        }

        const auto rooted = mapRootedAtPitches (map);
        publish ([this, &rooted] (InstalledInstrument& next)
        {
            next.map = rooted;
            next.sounds.resize ((size_t) rooted.size());
            restoredSettings.resize ((size_t) rooted.size());
        });
    }

    for (const int zone : loads)
        requestLoad (zone, false);

    return refusals;
}

bool MurvaneAudioProcessor::setZoneRanges (int zone, int lowKey, int highKey, int lowVelocity, int highVelocity)
{
    const std::lock_guard<std::mutex> guard (installLock);
    const auto installed = getInstalledInstrument();

    if (installed == nullptr || zone < 0 || zone >= installed->map.size())
        return false;

    const auto& current = installed->map[zone];
    auto map = installed->map;

    if (lowKey != current.lowKey || highKey != current.highKey)
        map.setKeyRange (zone, lowKey, highKey);

    if (lowVelocity != current.lowVelocity || highVelocity != current.highVelocity)
        map.setVelocityRange (zone, lowVelocity, highVelocity);

    publish ([&map] (InstalledInstrument& next) { next.map = map; });
    setupVoices (*getInstalledInstrument(), playbackRate.load());
    return true;
}

bool MurvaneAudioProcessor::removeZone (int zone)
{
    std::vector<int> restarted;

    {
        const std::lock_guard<std::mutex> guard (installLock);
        const int count = getZoneCount();

        if (zone < 0 || zone >= count || count < 2)
            return false;

        // The zones after it are renumbered: what their loaders have under
        // way (or waiting to settle) is asked for again under the new number.
        parameters.flushRealtimeEvents();
        for (int i = zone; i < count; ++i)
        {
            const auto loads = loaders[i].getStatus();

            if (i > zone && (loads.busy || loads.settling))
                restarted.push_back (i - 1);

            loaders[i].cancel();
        }

        ++zoneNumbering;
        const int selected = selectedZone.load();
        const int nowSelected = selected > zone || (selected == zone && zone == count - 1) ? selected - 1 : selected;
        std::vector<ZoneSettings> remaining;

        {
            const std::lock_guard<std::mutex> zonesGuard (zonesLock);

            // The parameters hold the selected zone's settings: kept with
            // the others unless it is the one that goes.
            zoneSettings[(size_t) selected] = settingsOfParameters();
            zoneSettings.erase (zoneSettings.begin() + zone);
            selectedZone = nowSelected;
            remaining = zoneSettings;
        }

        for (int i = zone; i < (int) remaining.size(); ++i)
            playingSettings.setSamplePitch (i, remaining[(size_t) i].pitch);

        // The zone that takes the removed selected one's place shows in the
        // parameters, as a selection shows it.
        if (selected == zone)
        {
            setZoneSettings (nowSelected, remaining[(size_t) nowSelected]);
            loaders[nowSelected].settingsTaken();
        }

        publish ([this, zone] (InstalledInstrument& next)
        {
            next.map.remove (zone);
            next.sounds.erase (next.sounds.begin() + zone);

            if ((size_t) zone < restoredSettings.size())
                restoredSettings.erase (restoredSettings.begin() + zone);
        });
        setupVoices (*getInstalledInstrument(), playbackRate.load());
    }

    for (const int renumbered : restarted)
        requestLoad (renumbered, false);

    return true;
}

void MurvaneAudioProcessor::setZoneSettings (int zone, const ZoneSettings& settings)
{
    if (zone == selectedZone.load())
    {
        const auto path = settings.path.toStdString();
        parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
        parameters.set (ParameterNames::resolution, settings.resolution, nullptr);
        parameters.set (ParameterNames::reverse, settings.reverse ? 1.0 : 0.0, nullptr);
        parameters.set (ParameterNames::samplePitch, settings.pitch, nullptr);
        parameters.flushRealtimeEvents();
    }

    playingSettings.setSamplePitch (zone, settings.pitch);
    const std::lock_guard<std::mutex> guard (zonesLock);
    zoneSettings[(size_t) zone] = settings;
}

namespace
{
    /** How loud a sample's partials are: their mean power over its length,
        measured alike on every zone, which orders velocity layers. */
    double loudnessOf (const Additive::PartialList& partials)
    {
        double energy = 0.0, end = 0.0;

        for (const auto& partial : partials)
        {
            for (const auto& point : partial)
                energy += point.amplitude * point.amplitude;

            if (partial.numBreakpoints() > 0)
                end = std::max (end, partial.endTime());
        }

        return end > 0.0 ? energy / end : 0.0;
    }
}

void MurvaneAudioProcessor::loadFinished (int zone, const SampleLoader::Request& request, SampleAnalyzer::Result& result)
{
    using Outcome = InstalledSound::Outcome;

    // A zone no longer in the instrument takes nothing.
    if (zone >= getZoneCount())
        return;

    const bool failed = result.outcome == SampleAnalyzer::Outcome::failed;

    InstalledSound next;
    next.path = request.path;
    next.resolution = request.resolution;
    next.reverse = request.reverse;
    next.measuresNoiseInGaps = request.measuresNoiseInGaps;

    // The pitch as it is now, which the voices play from; a later change
    // scales the partials' frequencies as it comes (PlayingSettings).
    next.pitch = settingsOfZone (zone).pitch;
    next.outcome = failed ? (result.sampleMissing ? Outcome::missing : Outcome::failed)
                 : result.fromCopy ? Outcome::fromCopy
                 : result.partials.empty() && result.sidePartials.empty() ? Outcome::noPartials
                                                                          : Outcome::loaded;
    next.reason = failed ? result.failure : juce::String();
    next.framesRead = result.framesRead;
    next.sampleRate = result.sampleRate;

    next.copy = result.copy;

    const auto loudness = loudnessOf (result.partials.empty() ? result.sidePartials : result.partials);

    // A failed load leaves the copy as it was: one of another file is never
    // saved, and one this build could not read is kept for a build that can.
    auto replaced = install (zone, std::move (next), std::move (result.partials), std::move (result.sidePartials), failed,
                             failed ? std::nullopt : std::optional<double> (loudness), request.numbering);

    // Nothing replaced when the zone was renumbered meanwhile.
    const std::lock_guard<std::mutex> guard (installLock);
    if (replaced != nullptr)
        replacedInstrument = std::move (replaced);
}

bool MurvaneAudioProcessor::refusedBeyondBound (int zone, InstalledSound& next) const
{
    const auto installed = getInstalledInstrument();

    if (installed == nullptr || next.sampleRate <= 0.0 || next.hasFailed())
        return false;

    double others = installed->totalSeconds();

    if (zone < (int) installed->sounds.size())
        others -= (double) installed->sounds[(size_t) zone]->framesRead
                  / std::max (1.0, installed->sounds[(size_t) zone]->sampleRate);

    const double seconds = (double) next.framesRead / next.sampleRate;

    if (others + seconds <= maxTotalSeconds)
        return false;

    next.outcome = InstalledSound::Outcome::failed;
    next.reason = "the instrument's samples would last " + juce::String ((others + seconds) / 60.0, 1)
                  + " minutes together, more than the " + juce::String (maxTotalSeconds / 60.0, 0)
                  + " it holds: use shorter samples or fewer zones";
    next.framesRead = 0;
    next.copy = nullptr;
    LoggingFeedback().loadFailed (next.path, next.reason);
    return true;
}

void MurvaneAudioProcessor::waitForLoadIfOffline()
{
    if (isNonRealtime() && loaders.isBusy())
        loaders.waitUntilIdle();
}

void MurvaneAudioProcessor::settleIfOffline()
{
    // Rendering offline, no time passes between blocks: a block after a
    // change of the analysis settings hears the sound made from them.
    if (isNonRealtime() && loaders.settleNow())
        loaders.waitUntilIdle();
}

juce::AudioProcessorEditor* MurvaneAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new MurvaneAudioProcessorEditor (this, parameters, Resources::getCache());
}

// The entry point JUCE's wrappers call for a new instance, which they then own.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MurvaneAudioProcessor();
}
