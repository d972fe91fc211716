#pragma once

#include <vector>

namespace Additive
{

/** Finds where sounds begin out of quiet: the struck, plucked and spoken
    attacks that an analysis window, many periods long at a fine resolution,
    smears over tens of milliseconds before and after them.

    An onset is a rise of the signal's energy, over 1 ms, at least 20 dB
    above its mean over the quiet span before it, to within 50 dB of the
    loudest millisecond of the whole signal. Its start is the first sample
    whose power comes within 20 dB of the mean power of the rise's loudest
    millisecond (within the quiet span after it); its rise ends where the
    energy of the millisecond around a sample first comes within 3 dB of
    that millisecond's. Each onset tells the energy the signal has in each
    quarter of its rise, which is all that tells a rise apart when it is
    shorter than the note's period. A signal that starts loud has an onset
    at its start. Onsets are at least a quiet span apart.
*/
class OnsetFinder
{
public:
    static constexpr int riseQuarters = 4;

    struct Quarter
    {
        double end = 0.0;    // seconds; the quarter begins where the one before it ends, the first at the start
        double energy = 0.0; // sum of the squared samples in it
    };

    struct Onset
    {
        double start = 0.0; // seconds
        std::vector<Quarter> rise; // in time order, at least one

        double riseEnd() const noexcept { return rise.back().end; }
    };

    /** The onsets of the samples in [begin, end) at sampleRate, in time
        order; quietSpan (seconds) is how long the signal must have been quiet
        before one. */
    static std::vector<Onset> find (const double* begin, const double* end, double sampleRate, double quietSpan);
};

} // namespace Additive
