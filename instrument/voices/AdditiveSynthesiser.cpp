#include "instrument/voices/AdditiveSynthesiser.h"

#include "additive/synthesis/RealTimeSynthesizer.h"
#include "instrument/voices/AdditiveVoice.h"
#include "instrument/RunBeside.h"

#include <algorithm>

AdditiveSynthesiser::AdditiveSynthesiser()
{
    // JUCE groups events closer than 32 samples by default; notes must start
    // and stop at their own sample.
    setMinimumRenderingSubdivisionSize (1, true);
}

AdditiveSynthesiser::~AdditiveSynthesiser()
{
    // The voices go after this; the hand-over frees what it is given back.
    handOver.giveBack (installing);
}

std::unique_ptr<Additive::PoolSound>
    AdditiveSynthesiser::buildPoolSound (Additive::PartialStructs records, double pitch, double rate,
                                         std::shared_ptr<const Additive::SpectralEnvelope> envelope,
                                         const Additive::PartialStructs& alsoRoomFor) const
{
    // Without a playback rate there is no grid yet: the voices go silent
    // until the sound is installed for the host's rate.
    if (! (rate > 0.0))
        records = nullptr;

    const double window = rate > 0.0 ? Additive::RealTimeSynthesizer::admissionWindow (rate) : 0.0;
    return Additive::PoolSound::build (std::move (records), pitch, (size_t) getNumVoices(), window,
                                       rate > 0.0 ? alsoRoomFor : nullptr, std::move (envelope));
}

void AdditiveSynthesiser::setup (Additive::PartialStructs mid, Additive::PartialStructs sideRecords,
                                 Additive::PartialStructs heldSideRecords, double pitch, double rate,
                                 std::shared_ptr<const Additive::SpectralEnvelope> envelope)
{
    try
    {
        // The side's two sounds are built beside the mid's, each with its
        // own sounding spans. A voice plays the side or the held side, by
        // turns, in one room made for both.
        auto side = runBeside ([this, sideRecords, heldSideRecords, pitch, rate, envelope]
                               { return buildPoolSound (sideRecords, pitch, rate, envelope, heldSideRecords); });
        auto heldSide = runBeside ([this, heldSideRecords, pitch, rate, envelope]
        {
            return Additive::PoolSound::buildWithoutRoom (rate > 0.0 ? heldSideRecords : nullptr, pitch,
                                                          (size_t) getNumVoices(), envelope);
        });

        auto sound = std::make_unique<StereoSound>();
        sound->mid = buildPoolSound (std::move (mid), pitch, rate, envelope);

        if (installHook)
            installHook();

        sound->side = side.get();
        sound->heldSide = heldSide.get();

        const std::lock_guard<std::mutex> guard (handOverLock);
        handOver.publish (std::move (sound));
        installedRate = rate;
    }
    catch (const std::exception& e)
    {
        // Out of memory, most likely: the host must not see it. The voices
        // go silent rather than keep a sound for another rate.
        juce::Logger::writeToLog (juce::String ("Murvane could not prepare its voices: ") + e.what());
        const std::lock_guard<std::mutex> guard (handOverLock);
        publishSilence (pitch);
    }
}

double AdditiveSynthesiser::getInstalledRate() const
{
    const std::lock_guard<std::mutex> guard (handOverLock);
    return installedRate;
}

void AdditiveSynthesiser::publishSilence (double pitch) noexcept
{
    try
    {
        auto silence = std::make_unique<StereoSound>();
        silence->mid = Additive::PoolSound::build (nullptr, pitch, (size_t) getNumVoices(), 0.0);
        silence->side = Additive::PoolSound::build (nullptr, pitch, (size_t) getNumVoices(), 0.0);
        silence->heldSide = Additive::PoolSound::build (nullptr, pitch, (size_t) getNumVoices(), 0.0);
        handOver.publish (std::move (silence));
    }
    catch (const std::exception&)
    {
        // Not even that much memory: the voices keep what they have.
    }

    installedRate = 0.0;
}

void AdditiveSynthesiser::installPendingSound() noexcept
{
    finishInstalling (false);
    auto* sound = handOver.take();

    if (sound == nullptr)
        return;

    // A sound still waiting for fades is installed now, so that the voices
    // play the newest.
    finishInstalling (true);
    cutAllNotes();

    const int count = std::min ({ getNumVoices(), (int) sound->mid->voices.size(), (int) sound->side->voices.size(),
                                  (int) sound->heldSide->voices.size(), (int) sound->mid->faders.size(),
                                  (int) sound->side->faders.size(), (int) sound->heldSide->faders.size() });

    for (int i = 0; i < count; ++i)
        if (auto* voice = dynamic_cast<AdditiveVoice*> (getVoice (i)))
            voice->install ({ sound->mid->voices[(size_t) i], sound->mid->faders[(size_t) i] },
                            { sound->side->voices[(size_t) i], sound->side->faders[(size_t) i] },
                            { sound->heldSide->voices[(size_t) i], sound->heldSide->faders[(size_t) i] });

    installing = sound;
    finishInstalling (false);
}

void AdditiveSynthesiser::finishInstalling (bool force) noexcept
{
    if (installing == nullptr)
        return;

    for (auto* voice : voices)
    {
        if (auto* additive = dynamic_cast<AdditiveVoice*> (voice); additive != nullptr && additive->hasSoundWaiting())
        {
            if (! force)
                return;

            additive->completeFade();
        }
    }

    handOver.giveBack (installing);
    installing = nullptr;
}

juce::SynthesiserVoice* AdditiveSynthesiser::findFreeVoice (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                                          int midiNoteNumber, bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (lock);
    juce::SynthesiserVoice* fading = nullptr;

    for (auto* voice : voices)
    {
        if (voice->isVoiceActive() || ! voice->canPlaySound (soundToPlay))
            continue;

        const auto* additive = dynamic_cast<AdditiveVoice*> (voice);

        if (additive == nullptr || ! additive->isFading())
            return voice;

        if (fading == nullptr)
            fading = voice;
    }

    if (fading != nullptr)
        return fading;

    return stealIfNoneAvailable ? findVoiceToSteal (soundToPlay, midiChannel, midiNoteNumber) : nullptr;
}

void AdditiveSynthesiser::cutAllNotes() noexcept
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (voice->isVoiceActive())
            stopVoice (voice, 0.0f, false);
}

void AdditiveSynthesiser::silenceAllNotes() noexcept
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* additive = dynamic_cast<AdditiveVoice*> (voice))
            additive->silence();
}

void AdditiveSynthesiser::setMuted (bool shouldBeMuted) noexcept
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        if (auto* additive = dynamic_cast<AdditiveVoice*> (voice))
            additive->setMuted (shouldBeMuted);
}

void AdditiveSynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    if (message.isAllSoundOff())
        allNotesOff (message.getChannel(), false);
    else
        juce::Synthesiser::handleMidiEvent (message);
}

void AdditiveSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    constexpr int modWheel = 1, resetAllControllers = 121;

    if (controllerNumber == modWheel)
        modulationInputs.setModWheel (controllerValue);
    else if (controllerNumber == resetAllControllers)
    {
        modulationInputs.setModWheel (0);
        modulationInputs.setChannelPressure (0);
    }

    juce::Synthesiser::handleController (midiChannel, controllerNumber, controllerValue);
}

void AdditiveSynthesiser::handleChannelPressure (int midiChannel, int channelPressureValue)
{
    modulationInputs.setChannelPressure (channelPressureValue);
    juce::Synthesiser::handleChannelPressure (midiChannel, channelPressureValue);
}

PlayingSettings::VoiceMode AdditiveSynthesiser::voiceMode() const noexcept
{
    const auto* voice = voices.isEmpty() ? nullptr : dynamic_cast<const AdditiveVoice*> (voices.getFirst());
    return voice != nullptr ? voice->getSettings().getVoiceMode() : PlayingSettings::VoiceMode::poly;
}

bool AdditiveSynthesiser::playsOneVoice() const noexcept
{
    return voiceMode() != PlayingSettings::VoiceMode::poly;
}

void AdditiveSynthesiser::forgetKey (int midiChannel, int midiNoteNumber) noexcept
{
    const auto end = heldKeys.begin() + (std::ptrdiff_t) heldCount;
    const auto kept = std::remove_if (heldKeys.begin(), end, [=] (const HeldKey& key)
                                      { return key.channel == midiChannel && key.note == midiNoteNumber; });
    heldCount = (size_t) (kept - heldKeys.begin());
}

juce::SynthesiserVoice* AdditiveSynthesiser::soundingVoice() const noexcept
{
    for (auto* voice : voices)
        if (voice->isVoiceActive())
            return voice;

    return nullptr;
}

void AdditiveSynthesiser::playOnSingleVoice (const HeldKey& key, bool legato)
{
    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (key.note) || ! sound->appliesToChannel (key.channel))
            continue;

        auto* voice = soundingVoice();

        if (auto* additive = dynamic_cast<AdditiveVoice*> (voice))
            additive->continueWithNextNote (! legato);
        else
            voice = findFreeVoice (sound, key.channel, key.note, true);

        startVoice (voice, sound, key.channel, key.note, key.velocity);
        return;
    }
}

void AdditiveSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (! playsOneVoice())
    {
        juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
        return;
    }

    const juce::ScopedLock sl (lock);
    const auto* voice = soundingVoice();
    const bool keyHeld = voice != nullptr && voice->isKeyDown();
    const bool legato = keyHeld && voiceMode() == PlayingSettings::VoiceMode::legato;

    forgetKey (midiChannel, midiNoteNumber);

    if (heldCount < heldKeys.size())
        heldKeys[heldCount++] = { midiChannel, midiNoteNumber, velocity };

    playOnSingleVoice ({ midiChannel, midiNoteNumber, velocity }, legato);
}

void AdditiveSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    forgetKey (midiChannel, midiNoteNumber);

    // The sounding key released while others are held: the latest of them
    // sounds again (moved back to, in legato). Any other key ends as JUCE
    // ends it, which also ends a note left from poly.
    if (const auto* voice = soundingVoice(); playsOneVoice() && heldCount > 0 && voice != nullptr
                                             && voice->isKeyDown() && voice->getCurrentlyPlayingNote() == midiNoteNumber
                                             && voice->isPlayingChannel (midiChannel))
    {
        playOnSingleVoice (heldKeys[heldCount - 1], voiceMode() == PlayingSettings::VoiceMode::legato);
        return;
    }

    juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
}

void AdditiveSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    if (midiChannel <= 0)
        heldCount = 0;

    for (int note = 0; note < 128 && midiChannel > 0; ++note)
        forgetKey (midiChannel, note);

    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);
}

void AdditiveSynthesiser::handleEventWithoutStartingNotes (const juce::MidiMessage& message)
{
    if (! message.isNoteOn())
        handleMidiEvent (message);
}

std::int64_t AdditiveSynthesiser::getSkippedPartials() const noexcept
{
    std::int64_t skipped = 0;

    for (auto* voice : voices)
        if (auto* additive = dynamic_cast<AdditiveVoice*> (voice))
            skipped += additive->getSkippedPartials();

    return skipped;
}

void AdditiveSynthesiser::freeRetiredSounds()
{
    const std::lock_guard<std::mutex> guard (handOverLock);
    handOver.collect();
}

void AdditiveSynthesiser::setCurrentPlaybackSampleRate (double newRate)
{
    if (newRate > 0.0)
        juce::Synthesiser::setCurrentPlaybackSampleRate (newRate);
}

juce::SynthesiserVoice* AdditiveSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int,
                                                             int midiNoteNumber) const
{
    // The lowest and highest notes still held (not released) are protected.
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        if (! voice->canPlaySound (soundToPlay) || voice->isPlayingButReleased())
            continue;

        const int note = voice->getCurrentlyPlayingNote();

        if (low == nullptr || note < low->getCurrentlyPlayingNote())
            low = voice;

        if (top == nullptr || note > top->getCurrentlyPlayingNote())
            top = voice;
    }

    // With a single held note, only the lowest is protected.
    if (top == low)
        top = nullptr;

    // The oldest usable voice that passes a test.
    auto oldest = [&] (auto&& accept) -> juce::SynthesiserVoice*
    {
        juce::SynthesiserVoice* found = nullptr;

        for (auto* voice : voices)
            if (voice->canPlaySound (soundToPlay) && accept (voice)
                && (found == nullptr || voice->wasStartedBefore (*found)))
                found = voice;

        return found;
    };

    auto unprotected = [&] (juce::SynthesiserVoice* v) { return v != low && v != top; };

    if (auto* v = oldest ([&] (auto* voice) { return voice->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;

    if (auto* v = oldest ([&] (auto* voice) { return unprotected (voice) && voice->isPlayingButReleased(); }))
        return v;

    if (auto* v = oldest ([&] (auto* voice) { return unprotected (voice) && ! voice->isKeyDown(); }))
        return v;

    if (auto* v = oldest (unprotected))
        return v;

    // Only protected voices are left: the bass note is kept.
    return top != nullptr ? top : low;
}
