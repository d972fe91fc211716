#pragma once

#include <memory>

namespace Additive
{

/** A function of time (seconds, or whatever unit its owner uses). The
    analyzer keeps its frequency resolution as one, and partial formation
    divides frequencies by a reference envelope before matching them. */
class Envelope
{
public:
    virtual ~Envelope() = default;

    /** A newly allocated exact copy, owned by the caller. */
    virtual std::unique_ptr<Envelope> clone() const = 0;

    /** The envelope's value at time x. */
    virtual double valueAt (double x) const = 0;

protected:
    Envelope() = default;
    Envelope (const Envelope&) = default;
    Envelope& operator= (const Envelope&) = default;
};

} // namespace Additive
