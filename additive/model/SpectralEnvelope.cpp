#include "additive/model/SpectralEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    /** Every frame's strongest partial per band, sampling each partial's
        breakpoints, linear between them, at the frames' times. */
    std::vector<Peak> findPeaks (const PartialList& partials, int frames)
    {
        std::vector<Peak> peaks (static_cast<std::size_t> (frames) * SpectralEnvelope::bands);

        const auto note = [&] (int frame, double hertz, double amplitude)
        {
            if (! (hertz > 0.0) || ! (amplitude > 0.0) || frame < 0 || frame >= frames)
                return;

            const double position = std::log2 (hertz);
            const long band = std::lround ((position - log2Lowest) * SpectralEnvelope::bandsPerOctave);

            if (band < 0 || band >= SpectralEnvelope::bands)
                return;

            Peak& peak = peaks[static_cast<std::size_t> (frame) * SpectralEnvelope::bands + static_cast<std::size_t> (band)];
            const auto level = static_cast<float> (std::log2 (amplitude));

            if (level > peak.level)
                peak = { static_cast<float> (position), level };
        };

        for (const Partial& partial : partials)
        {
            auto at = partial.begin();

            if (at == partial.end())
                continue;

            if (partial.numBreakpoints() == 1)
            {
                note (static_cast<int> (std::lround (at.time() / SpectralEnvelope::frameSeconds)), at->frequency, at->amplitude);
                continue;
            }

            for (auto next = std::next (at); next != partial.end(); at = next++)
            {
                const double t0 = at.time(), t1 = next.time();
                const int first = static_cast<int> (std::ceil (t0 / SpectralEnvelope::frameSeconds));

                for (int frame = first; frame * SpectralEnvelope::frameSeconds < t1; ++frame)
                {
                    const double w = (frame * SpectralEnvelope::frameSeconds - t0) / (t1 - t0);
                    note (frame, at->frequency + w * (next->frequency - at->frequency),
                          at->amplitude + w * (next->amplitude - at->amplitude));
                }
            }
        }

        return peaks;
    }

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
        first and falling off above the last, smoothed over three bands. */
    void drawEnvelope (const std::vector<Peak>& points, float* row)
    {
        std::vector<float> drawn (SpectralEnvelope::bands);
        std::size_t next = 0;

        for (int band = 0; band < SpectralEnvelope::bands; ++band)
        {
            const auto x = static_cast<float> (log2Lowest + static_cast<double> (band) / SpectralEnvelope::bandsPerOctave);

            while (next < points.size() && points[next].position < x)
                ++next;

            if (next == 0)
                drawn[static_cast<std::size_t> (band)] = points.front().level;
            else if (next == points.size())
                drawn[static_cast<std::size_t> (band)] = points.back().level
                    - static_cast<float> (SpectralEnvelope::fallOffPerOctave) * (x - points.back().position);
            else
            {
                const Peak& a = points[next - 1];
                const Peak& b = points[next];
                const float w = b.position > a.position ? (x - a.position) / (b.position - a.position) : 0.0f;
                drawn[static_cast<std::size_t> (band)] = a.level + w * (b.level - a.level);
            }
        }

        for (int band = 0; band < SpectralEnvelope::bands; ++band)
        {
            const auto below = static_cast<std::size_t> (std::max (band - 1, 0));
            const auto above = static_cast<std::size_t> (std::min (band + 1, SpectralEnvelope::bands - 1));
            row[band] = 0.25f * drawn[below] + 0.5f * drawn[static_cast<std::size_t> (band)] + 0.25f * drawn[above];
        }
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

SpectralEnvelope::SpectralEnvelope (int numFrames, std::vector<float> table) noexcept
    : frames (numFrames), levels (std::move (table))
{
}

std::shared_ptr<const SpectralEnvelope> SpectralEnvelope::build (const PartialList& partials)
{
    const double end = endOf (partials);

    if (end < 0.0)
        return nullptr;

    const int frames = static_cast<int> (end / frameSeconds) + 1;
    const auto peaks = findPeaks (partials, frames);
    std::vector<float> table (peaks.size());
    std::vector<bool> drawn (static_cast<std::size_t> (frames));

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto offset = static_cast<std::size_t> (frame) * bands;
        const auto points = envelopePoints (peaks.data() + offset);

        if (! points.empty())
        {
            drawEnvelope (points, table.data() + offset);
            drawn[static_cast<std::size_t> (frame)] = true;
        }
    }

    // A frame without partials takes the envelope of the one before it, or
    // (at the start) of the first drawn.
    const auto firstDrawn = std::find (drawn.begin(), drawn.end(), true);

    if (firstDrawn == drawn.end())
        return nullptr;

    const auto copyRow = [&table] (std::size_t from, std::size_t to)
    { std::copy_n (table.begin() + static_cast<std::ptrdiff_t> (from * bands), bands,
                   table.begin() + static_cast<std::ptrdiff_t> (to * bands)); };

    const auto first = static_cast<std::size_t> (firstDrawn - drawn.begin());

    for (std::size_t frame = 0; frame < first; ++frame)
        copyRow (first, frame);

    for (std::size_t frame = first + 1; frame < drawn.size(); ++frame)
        if (! drawn[frame])
            copyRow (frame - 1, frame);

    return std::shared_ptr<const SpectralEnvelope> (new SpectralEnvelope (frames, std::move (table)));
}

double SpectralEnvelope::bandHz (int band) noexcept
{
    return lowestHz * std::exp2 (static_cast<double> (band) / bandsPerOctave);
}

float SpectralEnvelope::level (double seconds, double log2Hz) const noexcept
{
    const double row = std::clamp (seconds / frameSeconds, 0.0, static_cast<double> (frames - 1));
    const double column = std::clamp ((log2Hz - log2Lowest) * bandsPerOctave, 0.0, static_cast<double> (bands - 1));
    const int r0 = static_cast<int> (row), c0 = static_cast<int> (column);
    const int r1 = std::min (r0 + 1, frames - 1), c1 = std::min (c0 + 1, bands - 1);
    const auto wr = static_cast<float> (row - r0), wc = static_cast<float> (column - c0);

    const float low = at (r0, c0) + wc * (at (r0, c1) - at (r0, c0));
    const float high = at (r1, c0) + wc * (at (r1, c1) - at (r1, c0));
    return low + wr * (high - low);
}

double SpectralEnvelope::gain (double seconds, double hertz, double log2Ratio, double amount) const noexcept
{
    if (! (hertz > 0.0) || ! std::isfinite (hertz) || ! std::isfinite (log2Ratio))
        return 1.0;

    const double position = std::log2 (hertz);
    const double change = static_cast<double> (level (seconds, position + log2Ratio) - level (seconds, position));
    return std::exp2 (std::clamp (amount * change, -maxChange, maxChange));
}

} // namespace Additive
