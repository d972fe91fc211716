#pragma once

#include "additive/model/Partial.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Additive
{

/** The spectral envelope of a sound over time, as its partials sample it: a
    small table of levels, one row every frameSeconds of the partials' time,
    one column every twelfth of an octave from lowestHz up, each the log2 of an
    amplitude kept in 16-bit steps of levelStep (levels beyond the steps'
    range, far below any partial, are held at its edge). Built once from a sound's partials; read on the audio thread
    (level, gain), which neither allocates nor waits.

    Each frame's envelope is drawn through the strongest partial of each band
    (of those within 60 dB of the frame's strongest: below is the analysis'
    floor), joined by straight lines on the log-frequency axis: a sung note's
    harmonics sample its resonances every f0, and the envelope is the shape
    through them, not the comb of the harmonics. It passes through the
    partials themselves (smoothing across bands would fill the dip of a
    resonance that a single harmonic shows, and move the partials played
    there by decibels), and is smoothed over time instead, each frame with
    the two beside it (30 ms), where the partials' levels wander more than
    a voice's resonances move. Below the lowest partial it holds that
    partial's level: the source says nothing of what lies below its
    fundamental, and a note played lower keeps its body. Above the highest
    it falls off at fallOffPerOctave: the source's spectrum ends there, and
    a note played higher gains no brightness the source never had. Frames
    without partials take the nearest frame's envelope, so a partial
    starting after a gap meets the envelope it starts into. */
class SpectralEnvelope
{
public:
    static constexpr double frameSeconds = 0.01;
    static constexpr int bandsPerOctave = 12;
    static constexpr double lowestHz = 20.0;
    static constexpr int bands = 10 * bandsPerOctave + 1;   // 20 Hz to 20.48 kHz
    static constexpr double fallOffPerOctave = 2.0;         // in log2 of amplitude: 12 dB

    /** The envelope of partials; null when they have no breakpoints.
        Allocates: not for the audio thread. */
    static std::shared_ptr<const SpectralEnvelope> build (const PartialList& partials);

    /** log2 of the envelope's amplitude at seconds of the partials' time
        and a frequency given as its log2 in Hz; linear between frames and
        bands, the edge rows and columns beyond the table. */
    float level (double seconds, double log2Hz) const noexcept;

    /** What a partial at hertz in the source is multiplied by when it plays
        at ratio times its frequency (log2Ratio: the log2 of that ratio),
        by amount (0 to 1) of the way in level: the envelope's amplitude at
        its new frequency over that at its own, raised to amount, and kept
        within maxChange of log2 each way (48 dB), so that a partial of the
        source's floor never comes out louder than the loudest. The log2 of
        hertz and the power are close approximations (within 0.001 octave
        and 0.002 dB), cheap enough for every segment change of every
        partial on the audio thread. */
    double gain (double seconds, double hertz, double log2Ratio, double amount) const noexcept;

    static constexpr double maxChange = 8.0;

    /** The table's step in log2 of amplitude: 0.006 dB, a small fraction of
        what a listener tells apart, in half the room of a float. */
    static constexpr float levelStep = 1.0f / 1024.0f;

    int numFrames() const noexcept { return frames; }

    /** What the table holds: bytes per second of the sound's time. */
    static constexpr std::size_t bytesPerSecond() noexcept
    {
        return static_cast<std::size_t> (bands * sizeof (std::int16_t) / frameSeconds + 0.5);
    }

    /** The table's level at frame and band, for tests and measures. */
    float at (int frame, int band) const noexcept
    {
        return static_cast<float> (levels[static_cast<std::size_t> (frame * bands + band)]) * levelStep;
    }

    /** The frequency of band's centre in Hz. */
    static double bandHz (int band) noexcept;

private:
    SpectralEnvelope (int numFrames, std::vector<std::int16_t> steps);

    /** The two rows about a moment and how far it lies from the first. */
    struct Frame
    {
        const std::int16_t* before;
        const std::int16_t* after;
        float weight;

        float level (float log2Hz) const noexcept;
    };

    Frame frameAt (double seconds) const noexcept;

    int frames = 0;
    std::vector<std::int16_t> levels;   // frames rows of bands, in levelSteps
};

} // namespace Additive
