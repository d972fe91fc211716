#include "additive/synthesis/Synthesizer.h"

#include "additive/model/Exception.h"

#include <cmath>

namespace Additive
{

const DefaultSynthesisParameters& getDefaultSynthesisParameters()
{
    static const DefaultSynthesisParameters defaults;
    return defaults;
}

Synthesizer::Synthesizer()
    : fadeTime (getDefaultSynthesisParameters().fadeTime),
      sampleRate (getDefaultSynthesisParameters().sampleRate)
{
}

void Synthesizer::setSampleRate (double rate)
{
    // Written so that NaN fails too; an infinite rate would turn every time
    // into an infinite sample index.
    if (! (rate > 0.0 && std::isfinite (rate)))
        throw InvalidArgument ("Synthesizer sample rate must be positive.", ADDITIVE_WHERE);

    sampleRate = rate;
}

} // namespace Additive
