#pragma once

#include "additive/model/Breakpoint.h"
#include "additive/model/BreakpointRun.h"

#include <cstddef>
#include <iterator>
#include <list>

namespace Additive
{

class Partial;

/** Walks a partial's breakpoints in ascending time, giving each entry's time
    and a modifiable reference to its breakpoint. */
class Partial_Iterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Breakpoint;
    using difference_type = std::ptrdiff_t;
    using pointer = Breakpoint*;
    using reference = Breakpoint&;

    Partial_Iterator() = default;

    double time() const { return position->first; }
    Breakpoint& breakpoint() const { return position->second; }

    Breakpoint& operator*() const { return position->second; }
    Breakpoint* operator->() const { return &position->second; }

    Partial_Iterator& operator++() { ++position; return *this; }
    Partial_Iterator operator++ (int) { auto old = *this; ++position; return old; }
    Partial_Iterator& operator--() { --position; return *this; }
    Partial_Iterator operator-- (int) { auto old = *this; --position; return old; }

    friend bool operator== (const Partial_Iterator& a, const Partial_Iterator& b) { return a.position == b.position; }
    friend bool operator!= (const Partial_Iterator& a, const Partial_Iterator& b) { return a.position != b.position; }

private:
    friend class Partial;
    friend class Partial_ConstIterator;
    using Base = BreakpointRun::iterator;
    explicit Partial_Iterator (Base p) : position (p) {}
    Base position;
};

/** The read-only counterpart of Partial_Iterator. */
class Partial_ConstIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Breakpoint;
    using difference_type = std::ptrdiff_t;
    using pointer = const Breakpoint*;
    using reference = const Breakpoint&;

    Partial_ConstIterator() = default;
    Partial_ConstIterator (const Partial_Iterator& other) : position (other.position) {}

    double time() const { return position->first; }
    const Breakpoint& breakpoint() const { return position->second; }

    const Breakpoint& operator*() const { return position->second; }
    const Breakpoint* operator->() const { return &position->second; }

    Partial_ConstIterator& operator++() { ++position; return *this; }
    Partial_ConstIterator operator++ (int) { auto old = *this; ++position; return old; }
    Partial_ConstIterator& operator--() { --position; return *this; }
    Partial_ConstIterator operator-- (int) { auto old = *this; --position; return old; }

    friend bool operator== (const Partial_ConstIterator& a, const Partial_ConstIterator& b) { return a.position == b.position; }
    friend bool operator!= (const Partial_ConstIterator& a, const Partial_ConstIterator& b) { return a.position != b.position; }

private:
    friend class Partial;
    using Base = BreakpointRun::const_iterator;
    explicit Partial_ConstIterator (Base p) : position (p) {}
    Base position;
};

/** One sinusoidal component followed through time: breakpoints ordered by
    time in seconds from the start of the sample, at most one per time value,
    and an integer label that travels with it. A partial without breakpoints
    is a valid object, but every question about its timing or contents throws
    InvalidPartial.

    The breakpoints are held contiguously, in time order: the analysis adds
    each partial's breakpoints in ascending time, so an insert is nearly
    always an append; building, copying and freeing a partial take a few
    allocations, not one per breakpoint, and walking it chases no pointers.
    An insert invalidates iterators.
*/
class Partial
{
public:
    using iterator = Partial_Iterator;
    using const_iterator = Partial_ConstIterator;

    /** Breakpoints closer in time than this are taken as the same time. */
    static constexpr double minimumTimeSeparation = 1.0e-9;

    Partial() = default;

    iterator begin() { return iterator (breakpoints.begin()); }
    iterator end() { return iterator (breakpoints.end()); }
    const_iterator begin() const { return const_iterator (breakpoints.begin()); }
    const_iterator end() const { return const_iterator (breakpoints.end()); }

    /** Adds bp at time, replacing a breakpoint closer than
        minimumTimeSeparation to that time (the one at or after time if
        there are two); returns the new entry. Amortized constant time
        when time is after the last breakpoint. */
    iterator insert (double time, const Breakpoint& bp);

    std::size_t numBreakpoints() const noexcept { return breakpoints.size(); }

    /** Gives up the room kept for breakpoints yet to come: for a partial
        that is complete, of which a sound may hold millions. */
    void shrinkToFit() { breakpoints.shrink_to_fit(); }

    /** The breakpoints with their times, in ascending time. */
    const BreakpointRun& breakpointRun() const noexcept { return breakpoints; }

    int label() const noexcept { return partialLabel; }
    void setLabel (int newLabel) noexcept { partialLabel = newLabel; }

    const Breakpoint& first() const;
    Breakpoint& first();
    const Breakpoint& last() const;
    Breakpoint& last();

    double startTime() const;
    double endTime() const;

    /** Frequency, amplitude, bandwidth and phase at any time. Inside the
        partial they are interpolated linearly (the phase is integrated from
        the frequency); outside it the nearest end's values are used, with the
        amplitude faded linearly to zero over fadeTime and the phase run on at
        that end's frequency. The phase is wrapped to (-pi, pi]. */
    Breakpoint parametersAt (double time, double fadeTime) const;

private:
    // The first entry at or after time, found from the end first.
    BreakpointRun::iterator findInsertPosition (double time);

    int partialLabel = 0;
    BreakpointRun breakpoints;
};

/** The partials of one sound, handed between analysis, the analysis job, the
    voice pool and the voices by splicing. */
using PartialList = std::list<Partial>;

} // namespace Additive
