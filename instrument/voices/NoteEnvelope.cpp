/*
 * Shapes a note's samples with a gain that passes through attack, decay, sustain and release, and
 * adds them to a destination. The time and level setters derive a linear step or an exponential
 * ratio per sample ahead of time, and start() derives again those that depend on the peak. In
 * addTo() a sample sounds at the current gain before the gain advances, and a stage that ends
 * hands over within the same call. gainAhead() works out the gain a number of samples on in closed
 * form, changing nothing and staying within the current stage.
 */
#include "instrument/voices/NoteEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{
// A ratio's products carry rounding: an exponential ramp has reached its
// end within this share of it.
constexpr double rounding = 1e-12;

/** The factor that takes a gain by ratio in samples steps; 0 (at once)
    when there are none. */
double factorPerSample (double ratio, double samples) noexcept
{
    // A ratio of 0.01 over 2 samples gives 0.1, and two multiplications by it make 0.01.
    return samples > 0.0 ? std::pow (ratio, 1.0 / samples) : 0.0;
}
} // namespace

void NoteEnvelope::setSampleRate (double rate) noexcept
{
    // A rate of 0 or less leaves the former one in place.
    if (rate > 0.0)
        sampleRate = rate;

    updateAttackStep();
    updateDecayStep();
    updateSustainStep();
    updateReleaseStep();
}

double NoteEnvelope::rampSamples (double seconds) const noexcept
{
    // Whole samples, as the release always counted them.
    return (double) (std::int64_t) (seconds * sampleRate);
}

double NoteEnvelope::decayEnd() const noexcept
{
    // Multiplying never brings a gain to 0, so an exponential decay towards a very low level stops
    // at this share of the peak, and advanceDecay() then sets the level itself.
    return std::max (sustainTarget(), peak * exponentialSpan);
}

void NoteEnvelope::setAttackTime (double seconds) noexcept
{
    // An unchanged time returns early, which spares the pow in the update when the setter is
    // called again and again.
    if (seconds == attackTime)
        return;

    attackTime = seconds;
    updateAttackStep();
}

void NoteEnvelope::setDecayTime (double seconds) noexcept
{
    if (seconds == decayTime)
        return;

    decayTime = seconds;
    updateDecayStep();
}

void NoteEnvelope::setReleaseTime (double seconds) noexcept
{
    if (seconds == releaseTime)
        return;

    releaseTime = seconds;

    // A release under way takes the new time from where it stands.
    if (stage == Stage::release)
        updateReleaseStep();
}

void NoteEnvelope::setSustainLevel (double share) noexcept
{
    if (share == sustainLevel)
        return;

    // A decay under way falls to the new level; a sustain glides to it.
    sustainLevel = share;
    updateDecayStep();
}

void NoteEnvelope::setAttackCurve (Curve curve) noexcept
{
    // Nothing is derived again, because the step and the ratio are both kept up to date; an attack
    // under way goes on from its gain along the new curve.
    attackCurve = curve;
}

void NoteEnvelope::setDecayCurve (Curve curve) noexcept
{
    decayCurve = curve;
}

void NoteEnvelope::setReleaseCurve (Curve curve) noexcept
{
    if (curve == releaseCurve)
        return;

    // The linear step depends on the gain it was derived from, so a switch during a release has to
    // take the present gain, not the one the release began with.
    releaseCurve = curve;

    if (stage == Stage::release)
        updateReleaseStep();
}

void NoteEnvelope::updateAttackStep() noexcept
{
    const double samples = rampSamples (attackTime);
    // Without an attack time, a single step of either curve covers the whole rise, so an attack
    // under way whose time is set to 0 ends at the next sample.
    attackStep = samples > 0.0 ? peak / samples : peak;
    attackRatio = samples > 0.0 ? std::pow (1.0 / exponentialSpan, 1.0 / samples) : 1.0 / exponentialSpan;
}

void NoteEnvelope::updateDecayStep() noexcept
{
    const double samples = rampSamples (decayTime);
    // A sustain level above the peak counts as no fall, which keeps the step from turning negative
    // and raising the gain.
    const double fall = std::max (0.0, peak - sustainTarget());
    decayStep = samples > 0.0 ? fall / samples : fall;
    decayRatio = peak > 0.0 ? factorPerSample (decayEnd() / peak, samples) : 0.0;
}

void NoteEnvelope::updateSustainStep() noexcept
{
    // The step is sized for a glide over the whole peak, so a change of half the peak takes half
    // the glide time. At least one sample is counted, to avoid dividing by 0.
    sustainStep = peak / std::max (1.0, rampSamples (sustainGlideSeconds));
}

void NoteEnvelope::updateReleaseStep() noexcept
{
    const double samples = rampSamples (releaseTime);
    // Spreads the current gain over the whole time, so the gain must be settled before this runs.
    // The ratio does not depend on the gain: it heads for releaseEnd, which stays where release()
    // put it.
    releaseStep = samples > 0.0 ? gain / samples : gain;
    releaseRatio = factorPerSample (exponentialSpan, samples);
}

void NoteEnvelope::start (double noteGain) noexcept
{
    peak = noteGain;
    updateAttackStep();
    updateDecayStep();
    updateSustainStep();

    if (rampSamples (attackTime) > 0.0 && peak > 0.0)
    {
        // An exponential attack can't start at 0, where multiplying would leave it.
        gain = attackCurve == Curve::exponential ? peak * exponentialSpan : 0.0;
        stage = Stage::attack;
    }
    else
    {
        gain = peak;
        endAttack();
    }
}

void NoteEnvelope::startFrom (double noteGain, double level) noexcept
{
    // start() comes first, since it sets the peak, the stage and the gain that level is compared
    // with. With a peak of 0.8 and a level of 0.5, a linear attack has 0.3 left to climb and takes
    // 3/8 of its time.
    start (noteGain);

    if (stage == Stage::attack && level > gain)
    {
        gain = std::min (level, peak);

        if (gain >= peak)
            endAttack();
    }
}

void NoteEnvelope::release() noexcept
{
    // A second release would lower releaseEnd and stretch a linear fall over the full time again.
    if (stage == Stage::release || stage == Stage::over)
        return;

    stage = Stage::release;
    // The end is a share of the gain at this moment, not of the peak, so a note let go early in
    // its attack still fades over the full release time.
    releaseEnd = gain * exponentialSpan;
    updateReleaseStep();
}

void NoteEnvelope::endAttack() noexcept
{
    // Removes what the last step overshot or rounding left short.
    gain = peak;
    stage = sustainTarget() < peak ? Stage::decay : Stage::sustain;
}

void NoteEnvelope::advanceAttack() noexcept
{
    if (attackCurve == Curve::linear)
        gain += attackStep;
    else
        gain = std::max (gain, peak * exponentialSpan) * attackRatio;

    // The product can land a hair below the peak, which without the margin would cost one more
    // sample. The linear sum is compared with the peak itself.
    if (gain >= peak * (attackCurve == Curve::linear ? 1.0 : 1.0 - rounding))
        endAttack();
}

void NoteEnvelope::advanceDecay() noexcept
{
    const double target = sustainTarget();

    // The level raised above the gain: the sustain glides up to it.
    if (gain <= target)
    {
        stage = Stage::sustain;
        return;
    }

    if (decayCurve == Curve::linear)
    {
        gain -= decayStep;

        if (gain <= target)
        {
            gain = target;
            stage = Stage::sustain;
        }
    }
    else
    {
        gain *= decayRatio;

        if (gain <= decayEnd() * (1.0 + rounding))
        {
            gain = target;
            stage = Stage::sustain;
        }
    }
}

void NoteEnvelope::advanceSustainGlide() noexcept
{
    const double target = sustainTarget();
    // The clamp makes the gain land exactly on the target, which the comparison in addTo() relies
    // on to end its glide.
    gain = gain < target ? std::min (target, gain + sustainStep) : std::max (target, gain - sustainStep);
}

void NoteEnvelope::advanceExponentialRelease() noexcept
{
    gain *= releaseRatio;

    if (gain <= releaseEnd * (1.0 + rounding))
    {
        gain = 0.0;
        stage = Stage::over;
    }
}

double NoteEnvelope::gainAhead (int i) const noexcept
{
    switch (stage)
    {
        case Stage::attack:
            // Each stage is clamped at its own end: an attack holds the peak here and does not go
            // on into the decay.
            if (attackCurve == Curve::linear)
                return std::min (peak, gain + i * attackStep);
            return std::min (peak, std::max (gain, peak * exponentialSpan) * std::pow (attackRatio, i));

        case Stage::decay:
        {
            const double target = sustainTarget();
            if (gain <= target)
                return gain;
            if (decayCurve == Curve::linear)
                return std::max (target, gain - i * decayStep);
            const double ahead = gain * std::pow (decayRatio, i);
            return ahead <= decayEnd() ? target : ahead;
        }

        case Stage::sustain:
        {
            const double target = sustainTarget();
            return gain < target ? std::min (target, gain + i * sustainStep) : std::max (target, gain - i * sustainStep);
        }

        case Stage::release:
        {
            if (releaseCurve == Curve::linear)
                return std::max (0.0, gain - i * releaseStep);
            const double ahead = gain * std::pow (releaseRatio, i);
            return ahead <= releaseEnd ? 0.0 : ahead;
        }

        case Stage::over:
            break;
    }

    return 0.0;
}

// Returns how many samples were handled: fewer than numSamples when the release ends before the
// last, and 0 if the note was over already. The destination beyond that count is left untouched.
int NoteEnvelope::addTo (float* destination, const float* source, int numSamples) noexcept
{
    int i = 0;

    while (i < numSamples && stage == Stage::attack)
    {
        destination[i] += source[i] * (float) gain;
        ++i;
        advanceAttack();
    }

    while (i < numSamples && stage == Stage::decay)
    {
        destination[i] += source[i] * (float) gain;
        ++i;
        advanceDecay();
    }

    if (stage == Stage::sustain)
    {
        for (; i < numSamples && gain != sustainTarget(); ++i)
        {
            destination[i] += source[i] * (float) gain;
            advanceSustainGlide();
        }

        // From here the gain is constant for the rest of the call, so it is converted to float
        // once.
        const auto g = (float) gain;

        for (; i < numSamples; ++i)
            destination[i] += source[i] * g;
    }

    if (stage == Stage::release && releaseCurve == Curve::linear && releasesByCall)
        i += addReleaseByCall (destination + i, source + i, numSamples - i);

    while (i < numSamples && stage == Stage::release)
    {
        destination[i] += source[i] * (float) gain;
        ++i;

        if (releaseCurve == Curve::linear)
            advanceLinearRelease();
        else
            advanceExponentialRelease();
    }

    return stage == Stage::over ? i : numSamples;
}

void NoteEnvelope::advanceLinearRelease() noexcept
{
    // Sample k sounds at the start gain - k * releaseStep while that is
    // above 0 (rounding aside), as the release ramped by call does.
    gain -= releaseStep;

    // Rounding can leave a tiny rest where the gain should be 0; the margin keeps it from sounding
    // as an extra sample.
    if (gain <= releaseStep * 1e-9)
    {
        gain = 0.0;
        stage = Stage::over;
    }
}

int NoteEnvelope::addReleaseByCall (float* destination, const float* source, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0;

    // Sample k of the release sounds at its start gain - k * releaseStep
    // while that is above 0, ramped in single precision across each call.
    const double samplesLeft = releaseStep > 0.0 ? gain / releaseStep : 0.0;
    // A gain of 1 with a step of 0.3 has 3.33 samples left, so 4 sound, at 1, 0.7, 0.4 and 0.1.
    // The small subtraction keeps a quotient just above 4 from becoming 5.
    const int sounding = (int) std::min<double> (numSamples, std::ceil (samplesLeft - 1e-9));
    const double end = gain - sounding * releaseStep;

    if (sounding > 0)
    {
        auto g = (float) gain;
        const auto increment = ((float) end - g) / (float) sounding;

        for (int k = 0; k < sounding; ++k)
        {
            destination[k] += source[k] * g;
            g += increment;
        }
    }

    // The end worked out in double precision is carried over, not g, so the float ramp's rounding
    // does not pass from call to call.
    gain = end;

    if (sounding < numSamples || gain <= 0.0)
    {
        gain = 0.0;
        stage = Stage::over;
    }

    return sounding;
}
