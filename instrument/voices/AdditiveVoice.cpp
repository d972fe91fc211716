#include "instrument/voices/AdditiveVoice.h"

#include "instrument/voices/AdditiveSound.h"
#include "instrument/voices/QuickFade.h"
#include "instrument/zones/ZoneMorph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
    // The tail has room for the quick fade at rates up to this.
    constexpr double highestRate = 768000.0;

    // The bend moves every this many samples of a note (the grid its
    // modulation moves on), by a share of the way left each time: a step of
    // the wheel glides over about 5 ms at 44.1 kHz instead of jumping.
    constexpr int bendStep = NoteModulation::step;
    constexpr double bendShare = 0.2;

    /** Semitones of bend for a 14-bit wheel position: the ends are exactly
        the range up and down, the centre (8192) none. */
    double bendFor (int wheel, double range)
    {
        const int offset = wheel - 8192;
        return range * (offset >= 0 ? offset / 8191.0 : offset / 8192.0);
    }

    /** Semitones that play a sound set up for installedPitch as if the
        sample had livePitch: exactly none when they agree (or either is
        unknown), so that a sound plays as installed until the pitch moves. */
    double shiftForSamplePitch (double installedPitch, double livePitch)
    {
        if (! (installedPitch > 0.0 && livePitch > 0.0) || installedPitch == livePitch)
            return 0.0;

        return 12.0 * std::log2 (installedPitch / livePitch);
    }

    // The side's noise is seeded apart from the mid's, so that the two are
    // not one noise in both channels.
    constexpr std::uint32_t sideSeed = 0x85ebca6bu;
}

AdditiveVoice::AdditiveVoice (const PlayingSettings& sharedSettings, const ModulationInputs& sharedInputs,
                              const MpeInputs& sharedMpe)
    : settings (sharedSettings), inputs (sharedInputs), mpe (sharedMpe)
{
    envelope.setSampleRate (getSampleRate());

    for (auto& channel : tail)
        channel.resize ((size_t) QuickFade::length (highestRate));

    midBuffer.resize (reservedBlockSize);
    sideBuffer.resize (reservedBlockSize);
    widthBuffer.resize (reservedBlockSize);
    levelBuffer.resize (reservedBlockSize);

    for (auto& pair : pairs)
        for (auto* synth : { &pair.mid, &pair.side })
            synth->prepare (synth->getSampleRate(), reservedBlockSize);
}

bool AdditiveVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<AdditiveSound*> (sound) != nullptr;
}

void AdditiveVoice::install (SoundPart midPart, SoundPart sidePart, VoiceZones& zones) noexcept
{
    if (waitingMid != nullptr)
        completeFade();

    playing->mid.install (midPart.sound);
    playing->side.install (sidePart.sound);

    // The zones wait in the voice; what it held before goes back with the
    // installed sound, to be freed elsewhere.
    zoneSounds.zones.swap (zones.zones);
    std::swap (zoneSounds.map, zones.map);
    zoneNow = 0;

    // The note fading out keeps its sound to the end of the fade.
    if (isFading())
    {
        waitingMid = &midPart.fader;
        waitingSide = &sidePart.fader;
    }
    else
    {
        fading->mid.install (midPart.fader);
        fading->side.install (sidePart.fader);
    }
}

int AdditiveVoice::zoneFor (int key, float velocity) const noexcept
{
    if (zoneSounds.map.isEmpty())
        return 0;

    const int midiVelocity = std::clamp ((int) std::lround (velocity * 127.0f), Zone::softestVelocity, Zone::loudestVelocity);

    // Morphing is not played yet: the heaviest of the blend's zones plays
    // alone, which without morphing is the one covering the note.
    const auto blend = ZoneMorph::blendFor (zoneSounds.map, key, midiVelocity, false);

    if (! blend.plays())
        return -1;

    const double lower = 1.0 - blend.weight, upper = blend.weight;
    const std::pair<double, int> parts[] = { { lower * (1.0 - blend.lower.weight), blend.lower.softer },
                                             { lower * blend.lower.weight, blend.lower.louder },
                                             { upper * (1.0 - blend.upper.weight), blend.upper.softer },
                                             { upper * blend.upper.weight, blend.upper.louder } };
    const auto heaviest = std::max_element (std::begin (parts), std::end (parts),
                                            [] (const auto& a, const auto& b) { return a.first < b.first; });
    return std::clamp (heaviest->second, 0, ZoneMap::maxZones - 1);
}

void AdditiveVoice::playZone (int zone, bool holds) noexcept
{
    const auto& sounds = zoneSounds.zones[(size_t) zone];
    playing->mid.shareRecords (sounds.mid);
    playing->side.shareRecords (holds ? sounds.heldSide : sounds.side);
    zoneNow = zone;
}

bool AdditiveVoice::hasSide() const noexcept
{
    const auto& records = playing->side.getPartialStructs();
    return records != nullptr && ! records->empty();
}

const Additive::RealTimeSynthesizer& AdditiveVoice::timeKeeper() const noexcept
{
    const auto& records = playing->mid.getPartialStructs();
    return records != nullptr && ! records->empty() ? playing->mid : playing->side;
}

bool AdditiveVoice::isSoundOver() const noexcept
{
    return playing->mid.isFinished() && (! sidePlays || playing->side.isFinished());
}

void AdditiveVoice::continueWithNextNote (bool retrigger) noexcept
{
    continues = isPlaying;
    retriggers = retrigger;
    continuedLevel = envelope.getGain();
    continuedPitch = noteFrequency * std::pow (2.0, glideNow / 12.0);
}

void AdditiveVoice::startGlide() noexcept
{
    const double seconds = settings.getGlideSeconds();
    glideLength = seconds * getSampleRate();
    glideStart = noteSamples;
    glideFrom = continuedPitch > 0.0 && glideLength >= 1.0 ? 12.0 * std::log2 (continuedPitch / noteFrequency) : 0.0;
    glideNow = glideFrom;
}

void AdditiveVoice::advanceGlide() noexcept
{
    const double done = (double) (noteSamples - glideStart) / glideLength;
    glideNow = done >= 1.0 ? 0.0 : glideFrom * (1.0 - done);
}

void AdditiveVoice::moveNote (int midiNoteNumber, int currentPitchWheelPosition) noexcept
{
    noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    pitchWheel = currentPitchWheelPosition;
    modulation.setKey (midiNoteNumber);
    startGlide();
    applyBend();
}

int AdditiveVoice::playingChannel() const noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
        if (isPlayingChannel (channel))
            return channel;

    return 1;
}

void AdditiveVoice::controllerMoved (int controllerNumber, int newControllerValue)
{
    constexpr int resetAllControllers = 121;

    if (controllerNumber == MpeInputs::slideController)
        modulation.setSlide (newControllerValue);
    else if (controllerNumber == resetAllControllers)
        modulation.setExpression (0.0, 0.0);
}

void AdditiveVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    const bool continued = continues;
    continues = false;

    // A key taken over on one voice may come on another channel (an MPE
    // controller gives each key one): the note is expressed by that one's.
    noteChannel = playingChannel();
    const double channelPressure = mpe.getPressure (noteChannel), channelSlide = mpe.getSlide (noteChannel);

    // Legato: the note sounds on, at the new key's pitch.
    if (continued && ! retriggers)
    {
        modulation.setExpression (channelPressure, channelSlide);
        moveNote (midiNoteNumber, currentPitchWheelPosition);
        return;
    }

    // A key and velocity that no zone covers play nothing.
    const int zone = zoneFor (midiNoteNumber, velocity);

    if (zone < 0)
    {
        endNote();
        return;
    }

    // The zone's records; the side for a held note, or the side as analysed.
    playZone (zone, settings.getHoldPercent() >= 0.0);

    // The modulation from rest (its first step takes it where it is at the
    // note's first sample), and the noise amount: a reset starts the note
    // at it, with no ramp.
    modulation.start (midiNoteNumber, (double) velocity, ++notesStarted * 0x9e3779b9u + (std::uint32_t) midiNoteNumber);
    modulation.setExpression (channelPressure, channelSlide);
    hostStartKnown = false;
    noteSamples = 0;
    noteGain = settings.gainForVelocity ((double) velocity);
    modulating = settings.getModulation().anyRouted();
    followSettings();
    playing->mid.reset();
    playing->side.reset();
    const std::uint32_t seed = notesStarted * 0x9e3779b9u + (std::uint32_t) midiNoteNumber;
    playing->mid.setNoiseSeed (seed);
    playing->side.setNoiseSeed (seed ^ sideSeed);

    // At width 0 the note is the mean alone, at the mid's cost.
    widthNow = std::clamp (settings.getWidth() + modulated (NoteModulation::Target::width), 0.0, 2.0);
    sidePlays = (widthNow > 0.0 || (modulating && settings.getModulation().routes (NoteModulation::Target::width)))
                && hasSide();

    // While the key is down the sound stops at the hold point, the same
    // moment of the sample for the mid and the side.
    if (const double hold = settings.getHoldPercent(); hold >= 0.0)
    {
        const double seconds = hold / 100.0 * timeKeeper().getSoundLength();
        playing->mid.setHoldPoint (seconds);
        playing->side.setHoldPoint (seconds);
    }
    else
    {
        // Without a hold, the loop (if on) plays round while the key is down.
        followLoop();
    }

    // Equal temperament, A4 = note 69 = 440 Hz.
    noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    pitchWheel = currentPitchWheelPosition;
    bendNow = targetShift();
    noteSamples = 0;
    glideNow = 0.0;

    if (continued)
        startGlide();

    applyBend();

    if (continued)
        envelope.startFrom (noteGain, continuedLevel);
    else
        envelope.start (noteGain);

    isPlaying = true;
}

void AdditiveVoice::pitchWheelMoved (int newPitchWheelValue)
{
    pitchWheel = newPitchWheelValue;
}

double AdditiveVoice::targetShift() const noexcept
{
    // On an MPE controller's zone the wheels bend by the ranges it set.
    const double wheelBend = mpe.isMemberChannel (noteChannel) || mpe.isMasterChannel (noteChannel)
                                 ? mpe.bendFor (noteChannel, pitchWheel)
                                 : bendFor (pitchWheel, settings.getBendRange());
    return wheelBend + settings.getTuningSemitones()
           + shiftForSamplePitch (playing->mid.getSamplePitch(), settings.getSamplePitch (zoneNow));
}

double AdditiveVoice::pitchedFrequency() const noexcept
{
    const double shift = bendNow + glideNow + modulated (NoteModulation::Target::pitch);
    return shift == 0.0 ? noteFrequency : noteFrequency * std::pow (2.0, shift / 12.0);
}

AdditiveVoice::Played AdditiveVoice::playedFor (double frequency) const noexcept
{
    using Target = NoteModulation::Target;
    const double speedOctaves = modulated (Target::speed);
    return { frequency, settings.getNoiseAmount() + modulated (Target::noise),
             speedOctaves == 0.0 ? settings.getSpeed() : settings.getSpeed() * std::exp2 (speedOctaves),
             settings.getFormantAmount() + modulated (Target::formant) };
}

void AdditiveVoice::applyBend() noexcept
{
    const double pitchModulation = modulated (NoteModulation::Target::pitch);
    const double frequency = pitchedFrequency();
    played.frequency = frequency;

    // A modulated pitch moves within the partials' segments, as a vibrato
    // must, up to its return to none, and so does an MPE note's own bend;
    // otherwise (a vibrato's mod wheel at rest) the bend and the glide take
    // effect at each partial's next breakpoint, as they always have.
    const bool pitchMoves = pitchModulation != 0.0 || pitchModulated || bendsAtOnce();
    pitchModulated = pitchModulation != 0.0;

    if (pitchMoves)
    {
        playing->mid.setPitchNow (frequency);
        playing->side.setPitchNow (frequency);
    }
    else
    {
        playing->mid.setPitch (frequency);
        playing->side.setPitch (frequency);
    }
}

void AdditiveVoice::applyTargets() noexcept
{
    const Played now = playedFor (played.frequency);
    played = now;

    for (auto* synth : { &playing->mid, &playing->side })
    {
        synth->setNoiseAmount (now.noise);
        synth->setSpeed (now.speed);
        synth->setFormantAmount (now.formant);
    }
}

void AdditiveVoice::rampModulatedLevel (int offset, int n) noexcept
{
    const double from = modulation.getLastLevel(), to = modulation.get (NoteModulation::Target::level);
    const auto first = (int) (noteSamples % bendStep);

    for (int i = 0; i < n; ++i)
        levelBuffer[(size_t) (offset + i)] = (float) (from + (to - from) * (first + i + 1) / bendStep);
}

void AdditiveVoice::rampModulatedWidth (int offset, int n) noexcept
{
    const double target = std::clamp (settings.getWidth() + modulation.get (NoteModulation::Target::width), 0.0, 2.0);
    const auto first = (int) (noteSamples % bendStep);
    const double step = (target - widthNow) / (bendStep - first);

    for (int i = 0; i < n; ++i)
        widthBuffer[(size_t) (offset + i)] = (float) (widthNow + step * (i + 1));

    widthNow += step * n;
}

void AdditiveVoice::followSettings() noexcept
{
    envelope.setAttackTime (settings.getAttackSeconds());
    envelope.setReleaseTime (settings.getReleaseSeconds());
    envelope.setDecayTime (settings.getDecaySeconds());
    envelope.setSustainLevel (settings.getSustainLevel());
    envelope.setAttackCurve (settings.getAttackCurve());
    envelope.setDecayCurve (settings.getDecayCurve());
    envelope.setReleaseCurve (settings.getReleaseCurve());
    envelope.setRampsReleaseByCall (settings.rampsReleaseByCall());
    applyTargets();

    // Hold switched off while a note holds: the sound moves on.
    for (auto* synth : { &playing->mid, &playing->side })
        if (settings.getHoldPercent() < 0.0 && synth->isHoldSet())
            synth->releaseHold();

    // The loop's region follows its settings while it plays.
    if (timeKeeper().isLoopSet())
        followLoop();
}

void AdditiveVoice::followLoop() noexcept
{
    if (settings.getLoopMode() == PlayingSettings::LoopMode::off)
    {
        playing->mid.releaseLoop();
        playing->side.releaseLoop();
        return;
    }

    const bool midKeepsTime = &timeKeeper() == &playing->mid;
    auto& keeper = midKeepsTime ? playing->mid : playing->side;
    auto& other = midKeepsTime ? playing->side : playing->mid;
    const double length = keeper.getSoundLength();
    const double crossfade = settings.getLoopCrossfadeSeconds();
    using Kind = Additive::RealTimeSynthesizer::LoopKind;
    const Kind kind = settings.getLoopMode() == PlayingSettings::LoopMode::backAndForth ? Kind::backAndForth : Kind::forward;
    keeper.setLoop (settings.getLoopStartPercent() / 100.0 * length, settings.getLoopEndPercent() / 100.0 * length,
                    crossfade, kind);

    if (keeper.isLoopSet())
        other.setLoopExactly (keeper.getLoopStart(), keeper.getLoopEnd(), crossfade, kind);
    else
        other.releaseLoop();
}

void AdditiveVoice::stopNote (float, bool allowTailOff)
{
    // Legato: the pool stops the note only to start the next on this voice.
    if (continues && ! retriggers && ! allowTailOff)
        return;

    if (allowTailOff && ! muted)
    {
        // A second release request changes nothing. The sound moves on from
        // the hold point, or past the loop's end, under the release.
        followSettings();
        envelope.release();
        playing->mid.releaseHold();
        playing->side.releaseHold();
        playing->mid.releaseLoop();
        playing->side.releaseLoop();
    }
    else
    {
        if (isPlaying && ! muted)
            startFade();

        endNote();
    }
}

void AdditiveVoice::endNote()
{
    isPlaying = false;
    playhead.store (-1.0f, std::memory_order_relaxed);
    envelope = NoteEnvelope();
    envelope.setSampleRate (getSampleRate());
    clearCurrentNote();
}

void AdditiveVoice::setMuted (bool shouldBeMuted) noexcept
{
    muted = shouldBeMuted;

    if (muted)
    {
        endFade();
        tailStart = tailEnd = 0;
    }
}

void AdditiveVoice::silence() noexcept
{
    if (isVoiceActive())
        endNote();

    endFade();
    tailStart = tailEnd = 0;
}

void AdditiveVoice::startFade() noexcept
{
    // Stopped at once again while the last one fades: that fade goes into
    // the tail.
    if (isFading())
        completeFade();

    // The synthesizers fade on exactly from where the note stops; the
    // envelope and the width go on from there as they would have. The
    // other pair shares the records, with its own room, for the next note.
    std::swap (playing, fading);
    playing->mid.shareSound (fading->mid);
    playing->side.shareSound (fading->side);
    fadeEnvelope = envelope;
    fadeSidePlays = sidePlays;
    fadeWidth = widthNow;
    fadeDone = 0;
    fadeLength = std::min (QuickFade::length (getSampleRate()), (int) tail[0].size());
}

void AdditiveVoice::renderFade (float* left, float* right, int numSamples) noexcept
{
    const int n = std::min (numSamples, fadeLength - fadeDone);

    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, (int) midBuffer.size());
        std::fill_n (midBuffer.begin(), piece, 0.0f);
        fading->mid.process (midBuffer.data(), piece);
        const float* rightSource = midBuffer.data();

        // On a stereo output, left and right at the width the note had.
        if (fadeSidePlays && right != nullptr)
        {
            std::fill_n (sideBuffer.begin(), piece, 0.0f);
            fading->side.process (sideBuffer.data(), piece);
            const auto w = (float) fadeWidth;

            for (int i = 0; i < piece; ++i)
            {
                const float m = midBuffer[(size_t) i];
                const float s = w * sideBuffer[(size_t) i];
                midBuffer[(size_t) i] = m + s;
                sideBuffer[(size_t) i] = m - s;
            }

            rightSource = sideBuffer.data();
        }

        for (int i = 0; i < piece; ++i)
        {
            const int k = fadeDone + i;
            const auto gain = (float) fadeEnvelope.gainAhead (k);
            const float fade = QuickFade::gain (k, fadeLength);
            left[done + i] += midBuffer[(size_t) i] * gain * fade;

            if (right != nullptr)
                right[done + i] += rightSource[i] * gain * fade;
        }

        fadeDone += piece;
        done += piece;
    }

    if (fadeDone >= fadeLength)
        endFade();
}

void AdditiveVoice::endFade() noexcept
{
    fadeDone = fadeLength = 0;

    // The note's synthesizers still hold the records the fade shared, unless
    // a new sound came meanwhile: then they go back with the faders' room.
    if (waitingMid != nullptr)
    {
        fading->mid.install (*waitingMid);
        fading->side.install (*waitingSide);
        waitingMid = waitingSide = nullptr;
    }
    else
    {
        fading->mid.dropSharedSound();
        fading->side.dropSharedSound();
    }
}

void AdditiveVoice::completeFade() noexcept
{
    if (isFading())
        fadeOutIntoTail();

    endFade();
}

void AdditiveVoice::fadeOutIntoTail() noexcept
{
    const int length = fadeLength - fadeDone;

    // What is left of an earlier tail moves to the front; the rest of the
    // fade adds to it.
    const int left = tailEnd - tailStart;

    for (auto& channel : tail)
    {
        std::copy (channel.begin() + tailStart, channel.begin() + tailEnd, channel.begin());
        std::fill (channel.begin() + left, channel.begin() + std::max (left, length), 0.0f);
    }

    tailStart = 0;
    tailEnd = std::max (left, length);
    renderFade (tail[0].data(), tail[1].data(), length);
}

void AdditiveVoice::playTail (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const int n = std::min (numSamples, tailEnd - tailStart);

    if (n <= 0)
        return;

    if (buffer.getNumChannels() >= 2)
    {
        buffer.addFrom (0, startSample, tail[0].data() + tailStart, n);
        buffer.addFrom (1, startSample, tail[1].data() + tailStart, n);
    }
    else
    {
        // A mono output gets the mean of left and right: the mid.
        float* out = buffer.getWritePointer (0, startSample);

        for (int i = 0; i < n; ++i)
            out[i] += 0.5f * (tail[0][(size_t) (tailStart + i)] + tail[1][(size_t) (tailStart + i)]);
    }

    tailStart += n;

    if (tailStart == tailEnd)
        tailStart = tailEnd = 0;
}

void AdditiveVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (muted)
        return;

    playTail (buffer, startSample, numSamples);

    // A note's free-running LFOs read the host's clock from its first sample.
    if (isPlaying && ! hostStartKnown)
    {
        modulation.setHostStart (inputs.getBlockStart() + startSample - noteSamples);
        hostStartKnown = true;
    }

    if (isFading())
        renderFade (buffer.getWritePointer (0, startSample),
                    buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1, startSample) : nullptr, numSamples);

    // In pieces that fit the render buffer, which never grows here: a host
    // may pass a longer block than it announced.
    const int piece = std::max (1, (int) std::min<size_t> (midBuffer.size(), (size_t) std::numeric_limits<int>::max()));

    for (int done = 0; done < numSamples && isPlaying;)
    {
        const int n = std::min (piece, numSamples - done);
        renderPiece (buffer, startSample + done, n);
        done += n;
    }

    if (isPlaying)
        playhead.store ((float) timeKeeper().getPlayTime(), std::memory_order_relaxed);
}

void AdditiveVoice::renderPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    followSettings();
    std::fill_n (midBuffer.begin(), numSamples, 0.0f);

    if (sidePlays)
        std::fill_n (sideBuffer.begin(), numSamples, 0.0f);

    renderSynthesizers (numSamples);
    const int sounded = addToOutput (buffer, startSample, numSamples);

    // The release has reached 0: the rest is silent.
    if (sounded < numSamples || envelope.isOver())
    {
        endNote();
        return;
    }

    // Nothing more will sound: the voice is free for another note, even
    // while its key or the sustain pedal is still down.
    if (isSoundOver())
        endNote();
}

int AdditiveVoice::addToOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return envelope.addTo (buffer.getWritePointer (0, startSample), midBuffer.data(), numSamples);

    const float* right = midBuffer.data();

    if (sidePlays)
    {
        mixSide (numSamples);
        right = sideBuffer.data();
    }

    // Both channels under the same envelope: a copy of it moves on as the
    // envelope itself does.
    auto rightEnvelope = envelope;
    rightEnvelope.addTo (buffer.getWritePointer (1, startSample), right, numSamples);
    return envelope.addTo (buffer.getWritePointer (0, startSample), midBuffer.data(), numSamples);
}

void AdditiveVoice::mixSide (int numSamples) noexcept
{
    // A modulated width moved on the note's grid (rampModulatedWidth).
    if (widthModulated)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float m = midBuffer[(size_t) i];
            const float s = widthBuffer[(size_t) i] * sideBuffer[(size_t) i];
            midBuffer[(size_t) i] = m + s;
            sideBuffer[(size_t) i] = m - s;
        }

        return;
    }

    const double target = settings.getWidth();
    const double step = (target - widthNow) / numSamples;

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = midBuffer[(size_t) i];
        const float s = (float) (widthNow + step * (i + 1)) * sideBuffer[(size_t) i];
        midBuffer[(size_t) i] = m + s;
        sideBuffer[(size_t) i] = m - s;
    }

    widthNow = target;
}

void AdditiveVoice::processSynthesizers (int offset, int numSamples) noexcept
{
    playing->mid.process (midBuffer.data() + offset, numSamples);

    if (sidePlays)
        playing->side.process (sideBuffer.data() + offset, numSamples);
}

void AdditiveVoice::renderSynthesizers (int numSamples) noexcept
{
    modulating = settings.getModulation().anyRouted();
    widthModulated = false;

    if (modulating)
    {
        renderModulated (numSamples);
        return;
    }

    // The slots emptied while the pitch was moved: back to the note's own.
    if (pitchModulated)
        applyBend();

    for (int done = 0; done < numSamples;)
    {
        const double target = targetShift();

        if (target == bendNow && glideNow == 0.0)
        {
            processSynthesizers (done, numSamples - done);
            noteSamples += numSamples - done;
            return;
        }

        // The bend moves on the note's own grid of bendStep samples.
        const int toStep = bendStep - (int) (noteSamples % bendStep);
        const int n = std::min (toStep, numSamples - done);

        if (noteSamples % bendStep == 0)
        {
            moveBendAndGlide (target);
            applyBend();
        }

        processSynthesizers (done, n);
        noteSamples += n;
        done += n;
    }
}

void AdditiveVoice::moveBendAndGlide (double target) noexcept
{
    const double left = target - bendNow;
    bendNow = std::abs (left) < 1e-4 ? target : bendNow + bendShare * left;

    if (glideNow != 0.0)
        advanceGlide();
}

void AdditiveVoice::renderModulated (int numSamples) noexcept
{
    const auto& routing = settings.getModulation();
    const bool rampsLevel = routing.routes (NoteModulation::Target::level);
    const bool rampsWidth = sidePlays && routing.routes (NoteModulation::Target::width);
    widthModulated = rampsWidth;

    // The modulation moves on at every grid point; the synthesizers render
    // in one run up to the next point where what they play by changes (at
    // rest, as with the mod wheel down, the whole piece). The level and the
    // width ramp across every step all the same.
    int runStart = 0;

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (bendStep - (int) (noteSamples % bendStep), numSamples - done);

        if (noteSamples % bendStep == 0)
        {
            moveBendAndGlide (targetShift());
            const double level = noteGain > 0.0 ? envelope.gainAhead (done) / noteGain : 0.0;
            modulation.update (routing, inputs, noteSamples, level, getSampleRate());

            if (playedFor (pitchedFrequency()) != played)
            {
                processSynthesizers (runStart, done - runStart);
                runStart = done;
                applyBend();
                applyTargets();
            }
        }

        if (rampsLevel)
            rampModulatedLevel (done, n);

        if (rampsWidth)
            rampModulatedWidth (done, n);

        noteSamples += n;
        done += n;
    }

    processSynthesizers (runStart, numSamples - runStart);

    if (rampsLevel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            midBuffer[(size_t) i] *= levelBuffer[(size_t) i];
            sideBuffer[(size_t) i] *= levelBuffer[(size_t) i];
        }
    }
}

void AdditiveVoice::setCurrentPlaybackSampleRate (double newRate)
{
    // Hosts only pass real rates; anything else keeps the current one.
    if (! (newRate > 0.0))
        return;

    endFade();
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

    for (auto& pair : pairs)
        for (auto* synth : { &pair.mid, &pair.side })
            synth->setSampleRate (newRate);

    envelope.setSampleRate (newRate);
    tailStart = tailEnd = 0;
}

void AdditiveVoice::reserveBlockSize (int numSamples)
{
    const int size = std::max (numSamples, reservedBlockSize);
    midBuffer.resize ((size_t) size);
    sideBuffer.resize ((size_t) size);
    widthBuffer.resize ((size_t) size);
    levelBuffer.resize ((size_t) size);

    for (auto& pair : pairs)
        for (auto* synth : { &pair.mid, &pair.side })
            synth->prepare (synth->getSampleRate(), size);
}
