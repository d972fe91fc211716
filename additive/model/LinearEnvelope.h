#pragma once

#include "additive/model/Envelope.h"

#include <map>

namespace Additive
{

/** A breakpoint function: points sorted by time, at most one per time,
    linear interpolation between them and constant extension beyond the first
    and the last. With no points its value is 0 everywhere. Copies are deep.
*/
class LinearEnvelope : public Envelope, private std::map<double, double>
{
public:
    LinearEnvelope() = default;

    /** One point at time 0: the envelope is `value` at every time. */
    explicit LinearEnvelope (double value);

    /** Adds a point, replacing the value of a point at exactly that time.
        Throws InvalidArgument for a NaN time, which has no place in the
        ordering. */
    void insert (double time, double value);

    std::unique_ptr<Envelope> clone() const override;

    double valueAt (double x) const override;

    /** The number of points. */
    using std::map<double, double>::size;
};

} // namespace Additive
