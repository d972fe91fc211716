#pragma once

namespace Additive
{

/** Settings every synthesizer starts from. One process-wide instance, made on
    first use (thread-safe local static) and kept until the process ends. */
struct DefaultSynthesisParameters
{
    /** Length of the fade in before and the fade out after every partial. */
    double fadeTime = 0.001;

    double sampleRate = 44100.0;
};

const DefaultSynthesisParameters& getDefaultSynthesisParameters();

/** What every synthesizer has: a fixed fade time and a sample rate. */
class Synthesizer
{
public:
    /** Throws InvalidArgument, and changes nothing, unless rate is a finite
        positive number of samples per second. */
    virtual void setSampleRate (double rate);

    double getSampleRate() const noexcept { return sampleRate; }
    double getFadeTime() const noexcept { return fadeTime; }

protected:
    Synthesizer();

    // Never deleted through a base pointer, so no virtual destructor.
    ~Synthesizer() = default;
    Synthesizer (const Synthesizer&) = default;
    Synthesizer& operator= (const Synthesizer&) = default;

    double fadeTime;
    double sampleRate;
};

} // namespace Additive
