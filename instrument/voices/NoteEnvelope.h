#pragma once

#include <cstdint>

/** The gain of one note over its life: from 0 up to the note's gain (its
    peak) over the attack time, down to the sustain level (a share of the
    peak) over the decay time, held there while the key is down, and from
    where it stands down to exactly 0 over the release time.

    Each of the three ramps is linear in amplitude or exponential (a
    straight line in decibels). A linear attack is heard from its first
    sample and never clicks at lengths of a millisecond or more; a linear
    release ends at exactly 0 at the time the user set, and is the release
    this instrument always had, so projects made before these settings
    existed sound as they did (linear ramps, sustain at the peak, which
    leaves no decay). An exponential ramp spans 60 dB, the span by which
    a sound's decay time is commonly measured: an exponential attack starts
    60 dB below the peak, as no straight line in decibels starts from
    silence, and a step from silence to -60 dB is not heard; an exponential
    release falls 60 dB below where it started, and an exponential decay to
    a sustain of 0 falls 60 dB below the peak, and then ends at 0.

    Changing a time while its ramp runs changes the ramp's slope from where
    it stands, and a new sustain level is glided to: the gain never steps.
    Advanced sample by sample on absolute sample counts, so it does not
    depend on where the host's blocks or MIDI events split a note. */
class NoteEnvelope
{
public:
    enum class Curve
    {
        linear,      // straight in amplitude
        exponential  // straight in decibels, over 60 dB
    };

    void setSampleRate (double rate) noexcept;

    /** Times in seconds; they apply to a ramp under way from the next sample. */
    void setAttackTime (double seconds) noexcept;
    void setDecayTime (double seconds) noexcept;
    void setReleaseTime (double seconds) noexcept;

    /** The level the decay falls to and the key holds, as a share of the
        note's gain (0 to 1). */
    void setSustainLevel (double share) noexcept;

    /** Ramps a linear release across each call in single precision, as
        projects saved before the other curves did, where it depends a
        little on where the calls split the note; by default it moves on
        sample by sample, as the other ramps do. */
    void setRampsReleaseByCall (bool byCall) noexcept { releasesByCall = byCall; }

    void setAttackCurve (Curve curve) noexcept;
    void setDecayCurve (Curve curve) noexcept;
    void setReleaseCurve (Curve curve) noexcept;

    /** Starts a note that rises to gain. */
    void start (double gain) noexcept;

    /** Starts a note that rises to gain from the level a note it follows
        had (a single voice starting its next note), rather than from silence. */
    void startFrom (double gain, double level) noexcept;

    /** Starts the release from the current gain; a second call changes nothing. */
    void release() noexcept;

    /** The release has reached 0 (or no note was started). */
    bool isOver() const noexcept { return stage == Stage::over; }

    /** The gain now, before the next sample. */
    double getGain() const noexcept { return gain; }

    /** The gain i samples ahead, without moving, within the ramp under way
        (which it does not leave: a fade's look ahead, not a render). */
    double gainAhead (int i) const noexcept;

    /** Adds source times the gain into destination for up to numSamples
        samples, moving on; returns how many sounded before the release
        reached 0 (numSamples unless it ended here). */
    int addTo (float* destination, const float* source, int numSamples) noexcept;

    /** What an exponential ramp spans: the share of the peak an attack
        starts from, of its start a release ends at. */
    static constexpr double exponentialSpan = 0.001;

    /** A change of the sustain level glides over at most this long. */
    static constexpr double sustainGlideSeconds = 0.01;

private:
    enum class Stage
    {
        attack,
        decay,
        sustain,
        release,
        over
    };

    double rampSamples (double seconds) const noexcept;
    double sustainTarget() const noexcept { return peak * sustainLevel; }
    /** The lowest gain an exponential decay reaches before its target. */
    double decayEnd() const noexcept;
    void updateAttackStep() noexcept;
    void updateDecayStep() noexcept;
    void updateReleaseStep() noexcept;
    void updateSustainStep() noexcept;

    /** The attack has reached the peak: on to the decay, or straight to
        the sustain when there is nothing to fall to. */
    void endAttack() noexcept;
    void advanceAttack() noexcept;
    void advanceDecay() noexcept;
    void advanceSustainGlide() noexcept;
    void advanceExponentialRelease() noexcept;
    void advanceLinearRelease() noexcept;
    int addReleaseByCall (float* destination, const float* source, int numSamples) noexcept;

    double sampleRate = 44100.0;
    double attackTime = 0.0;
    double decayTime = 0.0;
    double releaseTime = 0.01;
    double sustainLevel = 1.0;
    Curve attackCurve = Curve::linear;
    Curve decayCurve = Curve::linear;
    Curve releaseCurve = Curve::linear;
    bool releasesByCall = false;
    Stage stage = Stage::over;
    double peak = 0.0;
    double gain = 0.0;
    double attackStep = 0.0;    // added every sample of a linear attack
    double attackRatio = 1.0;   // the gain's factor every sample of an exponential one
    double decayStep = 0.0;     // taken off every sample of a linear decay
    double decayRatio = 1.0;    // the gain's factor every sample of an exponential one
    double sustainStep = 0.0;   // the most the sustain's glide moves in a sample
    double releaseStep = 0.0;   // taken off every sample of a linear release
    double releaseRatio = 1.0;  // the gain's factor every sample of an exponential one
    double releaseEnd = 0.0;    // where an exponential release stops, to 0
};
