#include "additive/model/SpectralEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace Additive
{

namespace
{
    const double log2Lowest = std::log2 (SpectralEnvelope::lowestHz);

    // Partials further below a frame's strongest than this (60 dB) are the
    // analysis' floor, not the envelope.
    constexpr float floorBelowStrongest = 10.0f;

    constexpr float none = -std::numeric_limits<float>::infinity();

    /** A band's strongest partial in one frame: where it is and its level,
        both log2. */
    struct Peak
    {
        float position = 0.0f;
        float level = none;
    };

    /** Whether partials come by start time, those without breakpoints
        aside. */
    bool sortedByStart (const PartialList& partials)
    {
        double last = -std::numeric_limits<double>::infinity();

        for (const Partial& partial : partials)
        {
            if (partial.numBreakpoints() == 0)
                continue;

            if (partial.startTime() < last)
                return false;

            last = partial.startTime();
        }

        return true;
    }

    /** Every frame's strongest partial per band, sampling each partial's
        breakpoints, linear between them, at the frames' times; of equal
        ones, the first in the list. Found a chunk of frames at a time, in
        rising order, so that a long sound holds the peaks of one chunk, not
        of every frame, beside its partials: partials sorted by start time
        (as a sample's analysis leaves them) are swept once, each that goes
        on past a chunk carried into the next, ahead of those starting
        there, in list order; any others are all taken in one chunk. */
    class FramePeaks
    {
    public:
        FramePeaks (const PartialList& list, int frameCount)
            : partials (list),
              next (list.begin()),
              frames (frameCount),
              chunk (sortedByStart (list) ? std::min (frameCount, chunkFrames) : frameCount)
        {
            fill (0);
        }

        /** Frame's peaks, one per band; frames come in rising order. */
        const Peak* row (int frame)
        {
            while (frame >= from + chunk)
                fill (from + chunk);

            return peaks.data() + static_cast<std::size_t> (frame - from) * SpectralEnvelope::bands;
        }

    private:
        static constexpr int chunkFrames = 1024;   // 10 s of frames, 1 MiB of peaks

        struct Carried
        {
            const Partial* partial;
            Partial::const_iterator segment;
        };

        void fill (int start)
        {
            from = start;
            const int end = std::min (from + chunk, frames);
            peaks.assign (static_cast<std::size_t> (chunk) * SpectralEnvelope::bands, Peak {});

            carrying.clear();
            carried.swap (carrying);

            for (const Carried& c : carrying)
                take (*c.partial, c.segment, end);

            // Sorted, the partials starting a frame past the chunk or later
            // have no frame in it.
            const double due = (end + 1) * SpectralEnvelope::frameSeconds;

            for (; next != partials.end(); ++next)
            {
                if (next->numBreakpoints() == 0)
                    continue;

                if (next->startTime() >= due)
                    break;

                take (*next, next->begin(), end);
            }
        }

        /** Notes partial's frames of this chunk from segment at on, and
            carries it into the next chunk if it has frames there. */
        void take (const Partial& partial, Partial::const_iterator at, int end)
        {
            if (partial.numBreakpoints() == 1)
            {
                const int frame = static_cast<int> (std::lround (at.time() / SpectralEnvelope::frameSeconds));

                if (frame >= end)
                    carried.push_back ({ &partial, at });
                else
                    note (frame, at->frequency, at->amplitude);

                return;
            }

            for (auto after = std::next (at); after != partial.end(); at = after++)
            {
                const double t0 = at.time(), t1 = after.time();
                const int first = static_cast<int> (std::ceil (t0 / SpectralEnvelope::frameSeconds));

                for (int frame = std::max (first, from); frame * SpectralEnvelope::frameSeconds < t1; ++frame)
                {
                    if (frame >= end)
                    {
                        carried.push_back ({ &partial, at });
                        return;
                    }

                    const double w = (frame * SpectralEnvelope::frameSeconds - t0) / (t1 - t0);
                    note (frame, at->frequency + w * (after->frequency - at->frequency),
                          at->amplitude + w * (after->amplitude - at->amplitude));
                }
            }
        }

        void note (int frame, double hertz, double amplitude)
        {
            if (! (hertz > 0.0) || ! (amplitude > 0.0) || frame < from || frame >= frames)
                return;

            const double position = std::log2 (hertz);
            const long band = std::lround ((position - log2Lowest) * SpectralEnvelope::bandsPerOctave);

            if (band < 0 || band >= SpectralEnvelope::bands)
                return;

            Peak& peak = peaks[static_cast<std::size_t> (frame - from) * SpectralEnvelope::bands + static_cast<std::size_t> (band)];
            const auto level = static_cast<float> (std::log2 (amplitude));

            if (level > peak.level)
                peak = { static_cast<float> (position), level };
        }

        const PartialList& partials;
        PartialList::const_iterator next;
        const int frames;
        const int chunk;
        int from = 0;
        std::vector<Peak> peaks;
        std::vector<Carried> carried, carrying;
    };

    /** The points one frame's envelope is drawn through, in rising
        frequency: its bands' peaks above the floor. */
    std::vector<Peak> envelopePoints (const Peak* peaks)
    {
        std::vector<Peak> points;
        float strongest = none;

        for (int band = 0; band < SpectralEnvelope::bands; ++band)
            strongest = std::max (strongest, peaks[band].level);

        for (int band = 0; band < SpectralEnvelope::bands; ++band)
            if (peaks[band].level > none && peaks[band].level >= strongest - floorBelowStrongest)
                points.push_back (peaks[band]);

        return points;
    }

    /** The envelope through points at every band's centre, held below the
        first and falling off above the last. */
    void drawEnvelope (const std::vector<Peak>& points, float* row)
    {
        std::size_t next = 0;

        for (int band = 0; band < SpectralEnvelope::bands; ++band)
        {
            const auto x = static_cast<float> (log2Lowest + static_cast<double> (band) / SpectralEnvelope::bandsPerOctave);

            while (next < points.size() && points[next].position < x)
                ++next;

            if (next == 0)
                row[band] = points.front().level;
            else if (next == points.size())
                row[band] = points.back().level
                    - static_cast<float> (SpectralEnvelope::fallOffPerOctave) * (x - points.back().position);
            else
            {
                const Peak& a = points[next - 1];
                const Peak& b = points[next];
                const float w = b.position > a.position ? (x - a.position) / (b.position - a.position) : 0.0f;
                row[band] = a.level + w * (b.level - a.level);
            }
        }
    }

    /** Draws frame's envelope from its peaks into row (bands long); false,
        leaving row as it was, when the frame has no partials. */
    bool drawRow (FramePeaks& peaks, int frame, std::vector<float>& row)
    {
        const auto points = envelopePoints (peaks.row (frame));

        if (points.empty())
            return false;

        drawEnvelope (points, row.data());
        return true;
    }

    /** A level in the table's 16-bit steps. */
    std::int16_t inSteps (float level) noexcept
    {
        constexpr float lowest = std::numeric_limits<std::int16_t>::min();
        constexpr float highest = std::numeric_limits<std::int16_t>::max();
        return static_cast<std::int16_t> (std::clamp (std::nearbyint (level / SpectralEnvelope::levelStep), lowest, highest));
    }

    /** The table in steps, drawn from the peaks one frame at a time (three
        rows held, no table of every frame): a frame
        without partials takes the envelope of the one before it, or (before
        the first drawn, first) of that one; then each frame is averaged with
        the frames beside it (a quarter each), as the partials' levels
        wander from frame to frame more than a voice's resonances move in
        10 ms. */
    std::vector<std::int16_t> smoothedInSteps (FramePeaks& peaks, int frames, int first,
                                               std::vector<float> firstRow)
    {
        std::vector<float> held = std::move (firstRow);
        const auto rowOf = [&] (int frame) -> const std::vector<float>&
        {
            if (frame > first)
                drawRow (peaks, frame, held);

            return held;
        };

        std::vector<std::int16_t> levels (static_cast<std::size_t> (frames) * SpectralEnvelope::bands);
        std::vector<float> before = rowOf (0), now = before, after;

        for (int frame = 0; frame < frames; ++frame)
        {
            after = frame + 1 < frames ? rowOf (frame + 1) : now;
            std::int16_t* out = levels.data() + static_cast<std::ptrdiff_t> (frame) * SpectralEnvelope::bands;

            for (std::size_t band = 0; band < static_cast<std::size_t> (SpectralEnvelope::bands); ++band)
                out[band] = inSteps (0.25f * before[band] + 0.5f * now[band] + 0.25f * after[band]);

            before.swap (now);
            now.swap (after);
        }

        return levels;
    }

    double endOf (const PartialList& partials)
    {
        double end = -1.0;

        for (const Partial& partial : partials)
            if (partial.numBreakpoints() > 0)
                end = std::max (end, partial.endTime());

        return end;
    }
}

SpectralEnvelope::SpectralEnvelope (int numFrames, std::vector<std::int16_t> steps)
    : frames (numFrames), levels (std::move (steps))
{
}

std::shared_ptr<const SpectralEnvelope> SpectralEnvelope::build (const PartialList& partials)
{
    const double end = endOf (partials);

    if (end < 0.0)
        return nullptr;

    const int frames = static_cast<int> (end / frameSeconds) + 1;
    FramePeaks peaks (partials, frames);
    std::vector<float> firstRow (static_cast<std::size_t> (bands));
    int first = 0;

    while (first < frames && ! drawRow (peaks, first, firstRow))
        ++first;

    if (first == frames)
        return nullptr;

    return std::shared_ptr<const SpectralEnvelope> (
        new SpectralEnvelope (frames, smoothedInSteps (peaks, frames, first, std::move (firstRow))));
}

double SpectralEnvelope::bandHz (int band) noexcept
{
    return lowestHz * std::exp2 (static_cast<double> (band) / bandsPerOctave);
}

namespace
{
    /** log2 of a positive, finite x, within 0.001: the exponent's bits and a
        cubic through the mantissa's ends, so that it is continuous from one
        octave to the next. A partial's gain takes two at each of its
        segment changes on the audio thread, where std::log2 would cost a
        fifth of the synthesis. */
    float fastLog2 (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        const auto exponent = static_cast<float> (static_cast<int> ((bits >> 23) & 0xffu) - 127);
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float mantissa;
        std::memcpy (&mantissa, &bits, sizeof mantissa);
        const float t = mantissa - 1.0f;
        return exponent + t * (1.42086454f + t * (-0.577250651f + t * 0.156386113f));
    }

    /** 2 to the power of y (|y| well within the float exponent's range),
        within 0.00015 of itself: the exponent's bits and a cubic through the
        fraction's ends. */
    float fastExp2 (float y) noexcept
    {
        const float whole = std::floor (y);
        const float t = y - whole;
        const float fraction = 1.0f + t * (0.69592847f + t * (0.224946311f + t * 0.0791252185f));
        std::uint32_t bits;
        std::memcpy (&bits, &fraction, sizeof bits);
        bits += static_cast<std::uint32_t> (static_cast<int> (whole)) << 23;
        float result;
        std::memcpy (&result, &bits, sizeof result);
        return result;
    }
}

SpectralEnvelope::Frame SpectralEnvelope::frameAt (double seconds) const noexcept
{
    const float row = std::clamp (static_cast<float> (seconds * (1.0 / frameSeconds)), 0.0f, static_cast<float> (frames - 1));
    const int r0 = static_cast<int> (row);
    const int r1 = std::min (r0 + 1, frames - 1);
    return { levels.data() + static_cast<std::ptrdiff_t> (r0) * bands, levels.data() + static_cast<std::ptrdiff_t> (r1) * bands,
             row - static_cast<float> (r0) };
}

float SpectralEnvelope::Frame::level (float log2Hz) const noexcept
{
    const float column = std::clamp ((log2Hz - static_cast<float> (log2Lowest)) * bandsPerOctave, 0.0f,
                                     static_cast<float> (bands - 1));
    const int c0 = static_cast<int> (column);
    const int c1 = std::min (c0 + 1, bands - 1);
    const float wc = column - static_cast<float> (c0);
    const float b0 = before[c0], b1 = before[c1], a0 = after[c0], a1 = after[c1];
    const float low = b0 + wc * (b1 - b0);
    const float high = a0 + wc * (a1 - a0);
    return (low + weight * (high - low)) * levelStep;
}

float SpectralEnvelope::level (double seconds, double log2Hz) const noexcept
{
    return frameAt (seconds).level (static_cast<float> (log2Hz));
}

double SpectralEnvelope::gain (double seconds, double hertz, double log2Ratio, double amount) const noexcept
{
    if (! (hertz > 0.0) || ! std::isfinite (hertz) || ! std::isfinite (log2Ratio))
        return 1.0;

    const Frame frame = frameAt (seconds);
    const float position = fastLog2 (static_cast<float> (hertz));
    const float change = frame.level (position + static_cast<float> (log2Ratio)) - frame.level (position);
    const auto limit = static_cast<float> (maxChange);
    return fastExp2 (std::clamp (static_cast<float> (amount) * change, -limit, limit));
}

} // namespace Additive
