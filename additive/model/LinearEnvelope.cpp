/*
 * Evaluates a piecewise linear function kept in a time-ordered map, which insert fills and valueAt
 * searches for the points around x.
 */
#include "additive/model/LinearEnvelope.h"

#include "additive/model/Exception.h"

#include <cmath>
#include <iterator>

namespace Additive
{

LinearEnvelope::LinearEnvelope (double value)
{
    insert (0.0, value);
}

void LinearEnvelope::insert (double time, double value)
{
    if (std::isnan (time))
        throw InvalidArgument ("LinearEnvelope point time must be a number.", ADDITIVE_WHERE);

    (*this)[time] = value;
}

std::unique_ptr<Envelope> LinearEnvelope::clone() const
{
    return std::make_unique<LinearEnvelope> (*this);
}

double LinearEnvelope::valueAt (double x) const
{
    if (empty())
        return 0.0;

    const auto above = lower_bound (x);

    // Covers x before or exactly on the first point, which has no predecessor to interpolate from.
    if (above == begin())
        return above->second;

    if (above == end())
        return rbegin()->second;

    const auto below = std::prev (above);
    // Points (0, 10) and (2, 20) at x = 0.5 give alpha 0.25 and the value 12.5. Map keys are
    // unique, so the two times differ.
    const double alpha = (x - below->first) / (above->first - below->first);
    return (1.0 - alpha) * below->second + alpha * above->second;
}

} // namespace Additive
