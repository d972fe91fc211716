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

private:
    std::size_t start;
};
