#pragma once

#include <ostream>

namespace Additive
{

/** The stream that diagnostic lines of the sound model, the analysis and the
    synthesizer are written to. It discards everything and never raises.

    Each thread gets its own instance: a std::ostream keeps formatting state
    (width, error bits) that every insertion writes, so one object shared by
    two analyses running on two threads would be a data race even though
    nothing is ever printed.
*/
std::ostream& getDebuggerStream();

} // namespace Additive
