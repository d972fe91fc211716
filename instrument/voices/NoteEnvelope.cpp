/*
 * Keeps a note's place as a stage and a current gain, and moves both on as samples are rendered.
 * The setters turn times and the sample rate into a gain step per sample, start and release choose
 * the stage, and addTo works through attack, sustain and release in that order, so one call can
 * cross from the attack into the sustain. The gain left by one call is where the next goes on.
 */
#include "instrument/voices/NoteEnvelope.h"

#include <algorithm>
#include <cmath>

void NoteEnvelope::setSampleRate (double rate) noexcept
{
    if (rate > 0.0)
        sampleRate = rate;

    updateAttackStep();
    updateReleaseStep();
}

double NoteEnvelope::rampSamples (double seconds) const noexcept
{
    // Whole samples, as the release always counted them.
    return (double) (std::int64_t) (seconds * sampleRate);
}

void NoteEnvelope::setAttackTime (double seconds) noexcept
{
    if (seconds == attackTime)
        return;

    attackTime = seconds;
    updateAttackStep();
}

void NoteEnvelope::setReleaseTime (double seconds) noexcept
{
    // The voice passes the time before every piece it renders, so an unchanged one must leave the
    // step alone: derived again from the shrinking gain, it would get smaller each time and
    // stretch the release.
    if (seconds == releaseTime)
        return;

    releaseTime = seconds;

    // A release under way takes the new time from where it stands.
    if (stage == Stage::release)
        updateReleaseStep();
}

void NoteEnvelope::updateAttackStep() noexcept
{
    const double samples = rampSamples (attackTime);
    // Derived from the whole peak, not from what is left to climb: halfway up, a new attack time
    // of 1 s reaches the peak in about 0.5 s.
    attackStep = samples > 0.0 ? peak / samples : peak;
}

void NoteEnvelope::updateReleaseStep() noexcept
{
    const double samples = rampSamples (releaseTime);
    releaseStep = samples > 0.0 ? gain / samples : gain;
}

void NoteEnvelope::start (double noteGain) noexcept
{
    peak = noteGain;
    updateAttackStep();

    if (rampSamples (attackTime) > 0.0 && peak > 0.0)
    {
        gain = 0.0;
        stage = Stage::attack;
    }
    else
    {
        gain = peak;
        stage = Stage::sustain;
    }
}

void NoteEnvelope::release() noexcept
{
    if (stage != Stage::attack && stage != Stage::sustain)
        return;

    stage = Stage::release;
    updateReleaseStep();
}

double NoteEnvelope::gainAhead (int i) const noexcept
{
    switch (stage)
    {
        case Stage::attack:  return std::min (peak, gain + i * attackStep);
        case Stage::sustain: return gain;
        case Stage::release: return std::max (0.0, gain - i * releaseStep);
        case Stage::over:    break;
    }

    return 0.0;
}

int NoteEnvelope::addTo (float* destination, const float* source, int numSamples) noexcept
{
    int i = 0;

    while (i < numSamples && stage == Stage::attack)
    {
        destination[i] += source[i] * (float) gain;
        ++i;
        gain += attackStep;

        if (gain >= peak)
        {
            gain = peak;
            stage = Stage::sustain;
        }
    }

    if (stage == Stage::sustain)
    {
        const auto g = (float) gain;

        for (; i < numSamples; ++i)
            destination[i] += source[i] * g;
    }

    // Sample k of the release sounds at its start gain - k * releaseStep
    // while that is above 0, ramped in single precision across each call
    // as the release always was.
    if (i < numSamples && stage == Stage::release)
    {
        const double samplesLeft = releaseStep > 0.0 ? gain / releaseStep : 0.0;
        // A release from 0.8 over 441 samples steps by 0.8 / 441, so 441 samples are left; the
        // 1e-9 keeps a rounding error just above a whole number from adding one more.
        const int sounding = (int) std::min<double> (numSamples - i, std::ceil (samplesLeft - 1e-9));
        const double end = gain - sounding * releaseStep;

        if (sounding > 0)
        {
            auto g = (float) gain;
            const auto increment = ((float) end - g) / (float) sounding;

            for (int k = 0; k < sounding; ++k)
            {
                destination[i + k] += source[i + k] * g;
                g += increment;
            }
        }

        gain = end;
        i += sounding;

        if (i < numSamples || gain <= 0.0)
        {
            gain = 0.0;
            stage = Stage::over;
        }
    }

    // A release that ends on the block's last sample also returns numSamples, so a caller has to
    // ask isOver as well.
    return stage == Stage::over ? i : numSamples;
}
