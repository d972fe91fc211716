#pragma once

#include "instrument/voices/ModulationSettings.h"
#include "instrument/voices/NoteEnvelope.h"
#include "instrument/zones/ZoneMap.h"

#include <array>
#include <atomic>

/** How notes play, as the host parameters set it: read by the voices on the
    audio thread, written by whichever thread applies the parameters (the
    audio thread, or a host's thread restoring a state), so every value is an
    atomic of its own.

    The parameters (ParameterTable) keep the values within their ranges and
    set every one before a voice reads it, so nothing is checked here. */
class PlayingSettings
{
public:
    /** How many notes sound at once, and whether a key played while
        another is held starts its note again. */
    enum class VoiceMode
    {
        poly,   // every key its own voice
        mono,   // one voice; each key starts the note again at its pitch
        legato  // one voice; a key played while another is held only moves the pitch
    };

    void setAttackSeconds (double s) noexcept { attack = s; }
    void setReleaseSeconds (double s) noexcept { release = s; }
    void setBendRange (double semitones) noexcept { bendRange = semitones; }
    void setVelocityAmount (double amount) noexcept { velocityAmount = amount; }
    void setNoiseAmount (double amount) noexcept { noiseAmount = amount; }
    void setSpeed (double s) noexcept { speed = s; }
    void setHoldPercent (double percent) noexcept { hold = percent; }
    void setSamplePitch (int zone, double hertz) noexcept { samplePitches[(size_t) zone] = hertz; }
    void setWidth (double w) noexcept { width = w; }
    void setTranspose (double semitones) noexcept { transpose = semitones; }
    void setFineCents (double cents) noexcept { fine = cents; }
    void setDecaySeconds (double s) noexcept { decay = s; }
    void setSustainLevel (double share) noexcept { sustain = share; }
    void setAttackCurve (NoteEnvelope::Curve curve) noexcept { attackCurve = curve; }
    void setDecayCurve (NoteEnvelope::Curve curve) noexcept { decayCurve = curve; }
    void setReleaseCurve (NoteEnvelope::Curve curve) noexcept { releaseCurve = curve; }
    void setRampsReleaseByCall (bool byCall) noexcept { releasesByCall = byCall; }
    void setFormantAmount (double amount) noexcept { formantAmount = amount; }
    void setMorphs (bool shouldMorph) noexcept { morphs = shouldMorph; }
    /** Whether a held note's sound plays a region of the sample round and
        round. */
    enum class LoopMode
    {
        off,         // it plays through, as the sample does
        forward,     // from the region's end back to its start, again and again
        backAndForth // from the start to the end and back, time running backwards
    };

    void setVoiceMode (VoiceMode mode) noexcept { voiceMode = mode; }
    void setLoopMode (LoopMode mode) noexcept { loopMode = mode; }
    void setLoopStartPercent (double percent) noexcept { loopStart = percent; }
    void setLoopEndPercent (double percent) noexcept { loopEnd = percent; }
    void setLoopCrossfadeSeconds (double s) noexcept { loopCrossfade = s; }
    void setGlideSeconds (double s) noexcept { glide = s; }

    double getAttackSeconds() const noexcept { return attack.load (std::memory_order_relaxed); }
    double getReleaseSeconds() const noexcept { return release.load (std::memory_order_relaxed); }
    double getBendRange() const noexcept { return bendRange.load (std::memory_order_relaxed); }

    /** How much of the partials' analysed noise plays (0 to 1). */
    double getNoiseAmount() const noexcept { return noiseAmount.load (std::memory_order_relaxed); }

    /** How fast the partials' time axis plays; pitch stays. */
    double getSpeed() const noexcept { return speed.load (std::memory_order_relaxed); }

    /** Where a held key holds the sound, in percent of the sample's length;
        negative: no hold. */
    double getHoldPercent() const noexcept { return hold.load (std::memory_order_relaxed); }

    /** The pitch a zone's sample is taken to have, in Hz (0: not set): a
        note of the zone plays at its own frequency over this times the
        partials' frequencies, whatever pitch its sound was installed with.
        Zones are 0 to ZoneMap::maxZones - 1. */
    double getSamplePitch (int zone) const noexcept { return samplePitches[(size_t) zone].load (std::memory_order_relaxed); }

    /** How much of a stereo sample's side plays (0 to 2): left is the mid
        plus this times the side, right the mid minus it; 0 plays the mean
        of the channels, 1 the sample as recorded. */
    double getWidth() const noexcept { return width.load (std::memory_order_relaxed); }

    /** Semitones every note plays away from its key: the transpose and the
        fine tuning together. */
    double getTuningSemitones() const noexcept
    {
        return transpose.load (std::memory_order_relaxed) + fine.load (std::memory_order_relaxed) / 100.0;
    }
    double getDecaySeconds() const noexcept { return decay.load (std::memory_order_relaxed); }

    /** The level a held note decays to, as a share of its gain (0 to 1). */
    double getSustainLevel() const noexcept { return sustain.load (std::memory_order_relaxed); }

    NoteEnvelope::Curve getAttackCurve() const noexcept { return attackCurve.load (std::memory_order_relaxed); }
    NoteEnvelope::Curve getDecayCurve() const noexcept { return decayCurve.load (std::memory_order_relaxed); }
    NoteEnvelope::Curve getReleaseCurve() const noexcept { return releaseCurve.load (std::memory_order_relaxed); }

    /** A linear release ramps across each rendered piece, as in projects
        saved before the envelope's other phases (NoteEnvelope::setRampsReleaseByCall);
        not a parameter, but the state's word for how that project plays. */
    bool rampsReleaseByCall() const noexcept { return releasesByCall.load (std::memory_order_relaxed); }
    /** How far the partials follow the source's spectral envelope at the
        pitch they play at (0 to 1): 0 plays them as analysed. */
    double getFormantAmount() const noexcept { return formantAmount.load (std::memory_order_relaxed); }

    /** Whether a note between two zones' roots plays their partials
        interpolated (ZoneMorph), or the nearest zone alone. */
    bool morphsZones() const noexcept { return morphs.load (std::memory_order_relaxed); }

    VoiceMode getVoiceMode() const noexcept { return voiceMode.load (std::memory_order_relaxed); }

    /** Time a mono or legato note takes to move from the last note's pitch
        to its own. */
    double getGlideSeconds() const noexcept { return glide.load (std::memory_order_relaxed); }

    LoopMode getLoopMode() const noexcept { return loopMode.load (std::memory_order_relaxed); }

    /** The loop's region, in percent of the sample's length. */
    double getLoopStartPercent() const noexcept { return loopStart.load (std::memory_order_relaxed); }
    double getLoopEndPercent() const noexcept { return loopEnd.load (std::memory_order_relaxed); }

    /** Time the partials take to move from the loop's end to its start. */
    double getLoopCrossfadeSeconds() const noexcept { return loopCrossfade.load (std::memory_order_relaxed); }

    /** A note's gain for a MIDI velocity (0 to 1): the velocity itself at an
        amount of 1, full gain at 0, and in between a straight mix of the two. */
    double gainForVelocity (double velocity) const noexcept
    {
        const double amount = velocityAmount.load (std::memory_order_relaxed);
        return (1.0 - amount) + amount * velocity;
    }

    /** The LFOs and the slots that route them and the controllers. */
    ModulationSettings& modulation() noexcept { return modulationSettings; }
    const ModulationSettings& getModulation() const noexcept { return modulationSettings; }

private:
    ModulationSettings modulationSettings;
    std::atomic<double> attack {};
    std::atomic<double> release {};
    std::atomic<double> bendRange {};
    std::atomic<double> velocityAmount {};
    std::atomic<double> noiseAmount {};
    std::atomic<double> speed {};
    std::atomic<double> hold {};
    std::array<std::atomic<double>, ZoneMap::maxZones> samplePitches {};
    std::atomic<double> width {};
    std::atomic<double> transpose {};
    std::atomic<double> fine {};
    std::atomic<double> decay {};
    std::atomic<double> sustain { 1.0 };
    std::atomic<NoteEnvelope::Curve> attackCurve { NoteEnvelope::Curve::linear };
    std::atomic<NoteEnvelope::Curve> decayCurve { NoteEnvelope::Curve::linear };
    std::atomic<NoteEnvelope::Curve> releaseCurve { NoteEnvelope::Curve::linear };
    std::atomic<bool> releasesByCall { false };
    std::atomic<double> formantAmount {};
    std::atomic<bool> morphs { false };
    std::atomic<VoiceMode> voiceMode { VoiceMode::poly };
    std::atomic<double> glide {};
    std::atomic<LoopMode> loopMode { LoopMode::off };
    std::atomic<double> loopStart {};
    std::atomic<double> loopEnd { 100.0 };
    std::atomic<double> loopCrossfade {};
};
