#pragma once

#include <cstddef>

/** Measures the peak of heap memory allocated through operator new while it
    lives, above what was allocated when it was made. A program that links
    HeapPeakMeter.cpp replaces the global operator new and delete to count
    every block. One meter at a time. */
class HeapPeakMeter
{
public:
    HeapPeakMeter();

    /** The most bytes allocated at once since construction, less what was
        allocated then. */
    std::size_t getPeakBytes() const;

    /** What was allocated when the meter was made. */
    std::size_t getStartBytes() const { return start; }

    /** The bytes allocated through operator new and not yet freed. */
    static std::size_t getLiveBytes();

private:
    std::size_t start;
};
