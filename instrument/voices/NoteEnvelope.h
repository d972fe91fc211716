#pragma once

#include <cstdint>

/** The gain of one note over its life: from 0 up to the note's gain over the
    attack time, held while the key is down, and from where it stands down to
    exactly 0 over the release time.

    Both ramps are linear in amplitude. A linear attack is heard from its
    first sample and never clicks at lengths of a millisecond or more; a
    linear release ends at exactly 0 at the time the user set, and is the
    release this instrument always had, so projects made before these times
    could be set sound as they did. Changing a time while its ramp runs
    changes the ramp's slope from where it stands: the gain never steps.

    Advanced sample by sample on absolute sample counts, so it does not
    depend on where the host's blocks or MIDI events split a note. */
class NoteEnvelope
{
public:
    void setSampleRate (double rate) noexcept;

    /** Times in seconds; they apply to a ramp under way from the next sample. */
    void setAttackTime (double seconds) noexcept;
    void setReleaseTime (double seconds) noexcept;

    /** Starts a note that rises to gain. */
    void start (double gain) noexcept;

    /** Starts the release from the current gain; a second call changes nothing. */
    void release() noexcept;

    /** The release has reached 0 (or no note was started). */
    bool isOver() const noexcept { return stage == Stage::over; }

    /** The gain now, before the next sample. */
    double getGain() const noexcept { return gain; }

    /** The gain i samples ahead, without moving. */
    double gainAhead (int i) const noexcept;

    /** Adds source times the gain into destination for up to numSamples
        samples, moving on; returns how many sounded before the release
        reached 0 (numSamples unless it ended here). */
    int addTo (float* destination, const float* source, int numSamples) noexcept;

private:
    enum class Stage
    {
        attack,
        sustain,
        release,
        over
    };

    double rampSamples (double seconds) const noexcept;
    void updateAttackStep() noexcept;
    void updateReleaseStep() noexcept;

    double sampleRate = 44100.0;
    double attackTime = 0.0;
    double releaseTime = 0.01;
    Stage stage = Stage::over;
    double peak = 0.0;
    double gain = 0.0;
    double attackStep = 0.0;    // added every sample of the attack
    double releaseStep = 0.0;   // taken off every sample of the release
};
