/*
 * Prepares the zones' partial records for every voice of the pool, swaps them in between notes,
 * and decides which voice plays which note. A new sound is built by setup, published through
 * handOver, and taken by installPendingSound, which deals it out to the voices; it stays in
 * installing until no voice is still waiting for it, and is then given back for freeRetiredSounds
 * to collect. MIDI events go through JUCE's dispatch into the overrides here, which also feed
 * mpeInputs and modulationInputs. In poly mode JUCE places the notes, with findFreeVoice and
 * findVoiceToSteal choosing; in the other modes one voice follows the keys in heldKeys.
 */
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

// Makes two synthesizer sounds without records for each voice, one to play and one as its fader,
// with room for maxSounding partials. The zones' records are built without room of their own, so a
// voice needs this room to play them.
std::unique_ptr<Additive::PoolSound> AdditiveSynthesiser::buildRoom (std::size_t maxSounding) const
{
    auto room = std::make_unique<Additive::PoolSound>();
    const auto numVoices = (size_t) getNumVoices();
    room->voices.reserve (numVoices);
    room->faders.reserve (numVoices);

    for (size_t i = 0; i < numVoices; ++i)
    {
        room->voices.push_back (Additive::SynthesizerSound::prepareWithRoom (nullptr, 0.0, maxSounding, nullptr));
        room->faders.push_back (Additive::SynthesizerSound::prepareWithRoom (nullptr, 0.0, maxSounding, nullptr));
    }

    return room;
}

namespace
{
    /** A zone's part for each voice, records alone, and the most of its
        partials a synthesizer holds at once. */
    struct ZonePart
    {
        std::unique_ptr<Additive::PoolSound> sound;
        std::size_t maxSounding = 0;
    };

    ZonePart zonePartFor (const Additive::PartialStructs& records, double pitch, std::size_t numVoices, double window,
                          const std::shared_ptr<const Additive::SpectralEnvelope>& envelope)
    {
        ZonePart part;
        part.sound = Additive::PoolSound::buildWithoutRoom (records, pitch, numVoices, envelope);
        // Null records count as 0 and so add nothing to the room that setup reserves.
        part.maxSounding = records != nullptr ? Additive::SynthesizerSound::countMaxSoundingAtOnce (*records, window) : 0;
        return part;
    }
}

// Builds a complete sound before taking handOverLock, so the lock covers only the publishing and
// the rate. A rate that is zero, negative or NaN empties the zones, and what is published then is
// a sound without partials.
void AdditiveSynthesiser::setup (std::vector<ZoneRecords> zones, const ZoneMap& map, double rate)
{
    try
    {
        // Without a playback rate there is no grid yet: the voices go silent
        // until the sound is installed for the host's rate.
        if (! (rate > 0.0))
            zones.clear();

        // Zones past maxZones are dropped, which keeps z within that limit where it indexes each
        // voice's zones.
        zones.resize (std::min (zones.size(), (size_t) ZoneMap::maxZones));
        const double window = rate > 0.0 ? Additive::RealTimeSynthesizer::admissionWindow (rate) : 0.0;
        const auto numVoices = (size_t) getNumVoices();
        auto sound = std::make_unique<StereoSound>();
        sound->voices.resize (numVoices);
        std::size_t midRoom = 0, sideRoom = 0;

        for (size_t z = 0; z < zones.size(); ++z)
        {
            // Both lambdas below hold a reference to this element, so zones must not be resized or
            // moved from before their results are fetched.
            const auto& zone = zones[z];

            // The side's two parts are built beside the mid's. A voice plays
            // the side or the held side, by turns, in one room made for both.
            auto side = runBeside ([&zone, numVoices, window]
                                   { return zonePartFor (zone.side, zone.pitch, numVoices, window, zone.envelope); });
            auto heldSide = runBeside ([&zone, numVoices, window]
                                       { return zonePartFor (zone.heldSide, zone.pitch, numVoices, window, zone.envelope); });
            auto mid = zonePartFor (zone.mid, zone.pitch, numVoices, window, zone.envelope);

            // Runs once per setup, after the first zone's mid is built and before its side results
            // are fetched, and not at all without zones. A std::exception thrown from it takes the
            // same path as running out of memory.
            if (installHook && z == 0)
                installHook();

            auto sidePart = side.get();
            auto heldPart = heldSide.get();
            // A voice has one room for whichever zone it plays, so the room follows the largest
            // zone, not the sum. With mids of 300 and 500 partials midRoom ends at 500; with side
            // and held side at 100 and 160, then 200 and 120, sideRoom ends at 200.
            midRoom = std::max (midRoom, mid.maxSounding);
            sideRoom = std::max ({ sideRoom, sidePart.maxSounding, heldPart.maxSounding });

            for (size_t v = 0; v < numVoices; ++v)
            {
                auto& parts = sound->voices[v].zones[z];
                parts.mid = std::move (mid.sound->voices[v]);
                parts.side = std::move (sidePart.sound->voices[v]);
                parts.heldSide = std::move (heldPart.sound->voices[v]);
            }
        }

        for (auto& voice : sound->voices)
            voice.map = map;

        sound->mid = buildRoom (midRoom);
        sound->side = buildRoom (sideRoom);

        // The sound and its rate change under one lock, so getInstalledRate cannot return the new
        // rate before the sound is published.
        const std::lock_guard<std::mutex> guard (handOverLock);
        handOver.publish (std::move (sound));
        installedRate = rate;
    }
    catch (const std::exception& e)
    {
        // Out of memory, most likely: the host must not see it. The voices
        // go silent rather than keep a sound for another rate.
        juce::Logger::writeToLog (juce::String ("Murvane could not prepare its voices: ") + e.what());
        // The guard inside the try block was released as the exception left it, so taking the
        // mutex again cannot deadlock. publishSilence relies on its caller holding it.
        const std::lock_guard<std::mutex> guard (handOverLock);
        publishSilence();
    }
}

double AdditiveSynthesiser::getInstalledRate() const
{
    const std::lock_guard<std::mutex> guard (handOverLock);
    return installedRate;
}

// Publishes a sound with no records and room for no partials. The caller must hold handOverLock,
// since this changes both handOver and installedRate without locking.
void AdditiveSynthesiser::publishSilence() noexcept
{
    try
    {
        auto silence = std::make_unique<StereoSound>();
        silence->mid = buildRoom (0);
        silence->side = buildRoom (0);
        // The empty entries are needed: installPendingSound deals out only as many voices as the
        // shortest list has, so with this list empty no voice would be given the silence.
        silence->voices.resize ((size_t) getNumVoices());
        handOver.publish (std::move (silence));
    }
    catch (const std::exception&)
    {
        // Not even that much memory: the voices keep what they have.
    }

    // Set even when the allocation above failed, so that the rate reads as 0 whichever way this
    // ends.
    installedRate = 0.0;
}

// Takes the newest published sound, if there is one, and deals it out to the voices. The previous
// sound has to be finished before installing is overwritten, or it would never be given back.
// Called without a new sound, it still gives back an earlier one whose fades have ended since.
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

    // The pool and the sound's lists may differ in length; the shortest decides, and voices beyond
    // it keep what they have.
    const int count = std::min ({ getNumVoices(), (int) sound->mid->voices.size(), (int) sound->side->voices.size(),
                                  (int) sound->mid->faders.size(), (int) sound->side->faders.size(),
                                  (int) sound->voices.size() });

    for (int i = 0; i < count; ++i)
        if (auto* voice = dynamic_cast<AdditiveVoice*> (getVoice (i)))
            voice->install ({ sound->mid->voices[(size_t) i], sound->mid->faders[(size_t) i] },
                            { sound->side->voices[(size_t) i], sound->side->faders[(size_t) i] },
                            sound->voices[(size_t) i]);

    // The sound is kept here because voices may still be waiting for it. If none is, the call
    // below gives it back at once; otherwise a later installPendingSound does.
    installing = sound;
    finishInstalling (false);
}

// Gives the installed sound back once no voice has it waiting. Unforced, the first waiting voice
// ends the attempt and nothing changes; forced, each waiting voice completes its fade on the spot,
// so the sound is given back in this call.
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

// Prefers an idle voice that is not fading, then the first idle one that still fades, and only
// then steals. A voice can be inactive and yet fading, so isVoiceActive alone does not tell them
// apart. JUCE's noteOn already holds the lock, which is re-entrant.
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

// Stops the active voices without a tail. heldKeys stays as it is, so in the one-voice modes a key
// held through the cut can sound again when a later one is released.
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

    // Inactive voices are included on purpose: one may still be fading after its note has ended.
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

// JUCE's own handler treats all-sound-off like all-notes-off and lets the notes ring out; here
// they are cut without a tail.
void AdditiveSynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    if (message.isAllSoundOff())
        allNotesOff (message.getChannel(), false);
    else
        juce::Synthesiser::handleMidiEvent (message);
}

// The mod wheel acts on the shared inputs whatever its channel. JUCE's handler is called for every
// controller, because it turns the pedal controllers into calls such as handleSustainPedal, with
// values from 64 up meaning down.
void AdditiveSynthesiser::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    constexpr int modWheel = 1, resetAllControllers = 121;
    mpeInputs.handleController (midiChannel, controllerNumber, controllerValue);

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
    mpeInputs.handleChannelPressure (midiChannel, channelPressureValue);

    // Pressure on a member channel belongs to that channel's notes, so it reaches mpeInputs and
    // the voices but leaves the shared pressure alone.
    if (! mpeInputs.isMemberChannel (midiChannel))
        modulationInputs.setChannelPressure (channelPressureValue);

    juce::Synthesiser::handleChannelPressure (midiChannel, channelPressureValue);
}

void AdditiveSynthesiser::handlePitchWheel (int midiChannel, int wheelValue)
{
    // The zone's notes read the master wheel at their next step.
    mpeInputs.handlePitchWheel (midiChannel, wheelValue);
    juce::Synthesiser::handlePitchWheel (midiChannel, wheelValue);
}

void AdditiveSynthesiser::handleSustainPedal (int midiChannel, bool isDown)
{
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);
    // JUCE tracks the pedal per channel, so a pedal on the master channel would not hold notes on
    // the member channels by itself. The end is exclusive: a range from 2 to 16 covers channels 2
    // to 15, and an empty one adds nothing.
    const auto members = mpeInputs.memberChannelsOf (midiChannel);

    for (int channel = members.getStart(); channel < members.getEnd(); ++channel)
        juce::Synthesiser::handleSustainPedal (channel, isDown);
}

// The first voice's settings stand for the whole pool. An empty pool, or a first voice of another
// type, counts as poly.
PlayingSettings::VoiceMode AdditiveSynthesiser::voiceMode() const noexcept
{
    const auto* voice = voices.isEmpty() ? nullptr : dynamic_cast<const AdditiveVoice*> (voices.getFirst());
    return voice != nullptr ? voice->getSettings().getVoiceMode() : PlayingSettings::VoiceMode::poly;
}

bool AdditiveSynthesiser::playsOneVoice() const noexcept
{
    return voiceMode() != PlayingSettings::VoiceMode::poly;
}

// Closes the gap and keeps the order of the rest, so the last entry is still the latest key: 60,
// 64, 67 without 64 becomes 60, 67 with heldCount 2. A key that is not in the list changes
// nothing.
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

// Reuses the sounding voice, or finds one when none sounds, and starts the key on the first sound
// that accepts it.
void AdditiveSynthesiser::playOnSingleVoice (const HeldKey& key, bool legato)
{
    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (key.note) || ! sound->appliesToChannel (key.channel))
            continue;

        auto* voice = soundingVoice();

        // Must come before startVoice, which in JUCE first stops the note a voice is still
        // playing; the voice has to know by then that another note follows.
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
    // Read before the new key is stored or started. A note that only rings on, released or held by
    // a pedal, has its key up, so the next note is not legato.
    const bool keyHeld = voice != nullptr && voice->isKeyDown();
    const bool legato = keyHeld && voiceMode() == PlayingSettings::VoiceMode::legato;

    // A key pressed again moves to the end of the list instead of being in it twice.
    forgetKey (midiChannel, midiNoteNumber);

    // With the list full the key still plays, but it is not remembered and cannot be returned to.
    if (heldCount < heldKeys.size())
        heldKeys[heldCount++] = { midiChannel, midiNoteNumber, velocity };

    playOnSingleVoice ({ midiChannel, midiNoteNumber, velocity }, legato);
}

void AdditiveSynthesiser::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);
    // Comes first so that the last entry below is another key, never the one released. It also
    // runs in poly, which clears out keys remembered before a change of mode.
    forgetKey (midiChannel, midiNoteNumber);

    // The sounding key released while others are held: the latest of them
    // sounds again (moved back to, in legato). Any other key ends as JUCE
    // ends it, which also ends a note left from poly.
    if (const auto* voice = soundingVoice(); playsOneVoice() && heldCount > 0 && voice != nullptr
                                             && voice->isKeyDown() && voice->getCurrentlyPlayingNote() == midiNoteNumber
                                             && voice->isPlayingChannel (midiChannel))
    {
        // The key returns with the velocity it was first played with. Holding 60, then 64, and
        // releasing 64 plays 60 again; releasing 60 instead only drops it from the list, and 64
        // sounds on.
        playOnSingleVoice (heldKeys[heldCount - 1], voiceMode() == PlayingSettings::VoiceMode::legato);
        return;
    }

    juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
}

void AdditiveSynthesiser::allNotesOff (int midiChannel, bool allowTailOff)
{
    const juce::ScopedLock sl (lock);

    // A channel of 0 or below means every channel, as in JUCE. The remembered keys must go too, or
    // a later release could bring back a note that was ended here.
    if (midiChannel <= 0)
        heldCount = 0;

    for (int note = 0; note < 128 && midiChannel > 0; ++note)
        forgetKey (midiChannel, note);

    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);
}

void AdditiveSynthesiser::handleEventWithoutStartingNotes (const juce::MidiMessage& message)
{
    // Pedals, controllers and note-offs still take effect, so the state stays current while no
    // note starts. JUCE does not count a note-on with velocity 0 as a note-on, so it passes and
    // ends its note.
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
    // Shares the lock with publishing, so collecting and publishing never overlap.
    const std::lock_guard<std::mutex> guard (handOverLock);
    handOver.collect();
}

void AdditiveSynthesiser::setCurrentPlaybackSampleRate (double newRate)
{
    // A rate of 0 or below is ignored and the last one stays. When the rate does change, JUCE ends
    // the notes through allNotesOff with channel 0, which also empties heldKeys.
    if (newRate > 0.0)
        juce::Synthesiser::setCurrentPlaybackSampleRate (newRate);
}

// Chooses which playing voice gives way; findFreeVoice asks only when no playable voice is idle.
// With 40, 55 and 67 held, 40 and 67 are protected and 55 goes first, unless the new note is
// itself one of those sounding.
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

    // The same note is replaced first, even a protected one, so a repeated key does not take a
    // second voice.
    if (auto* v = oldest ([&] (auto* voice) { return voice->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;

    // Next come notes already released and ringing out, then those whose key is up but which a
    // pedal still holds, and last those with the key down; within each group the oldest goes.
    if (auto* v = oldest ([&] (auto* voice) { return unprotected (voice) && voice->isPlayingButReleased(); }))
        return v;

    if (auto* v = oldest ([&] (auto* voice) { return unprotected (voice) && ! voice->isKeyDown(); }))
        return v;

    if (auto* v = oldest (unprotected))
        return v;

    // Only protected voices are left: the bass note is kept.
    return top != nullptr ? top : low;
}
