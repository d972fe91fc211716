#pragma once

#include "additive/model/Breakpoint.h"

namespace Additive
{
namespace BreakpointUtils
{
    /** A silent breakpoint to place fadeTime seconds before bp, at bp's
        frequency, whose phase runs into bp's phase: a fade in through it keeps
        the phase continuous. The phase is the fmod remainder, not wrapped. */
    Breakpoint makeNullBefore (const Breakpoint& bp, double fadeTime);

    /** The silent breakpoint to place fadeTime seconds after bp, for a fade
        out. */
    Breakpoint makeNullAfter (const Breakpoint& bp, double fadeTime);
}
} // namespace Additive
