#pragma once

#include <cstddef>

/** The process's resident memory as the system counts it (on Linux; 0
    elsewhere): what a user sees a load take, the pages handed back to the
    system while their blocks stay allocated not counted, unlike
    HeapPeakMeter's. */
namespace ResidentMemory
{
    /** Starts the peak again from what is resident now (where the system
        does not let it, the peak stays the process's so far: an upper
        bound). */
    void resetPeak();

    /** The most bytes resident at once since the last resetPeak (or the
        process's start). */
    std::size_t peakBytes();

    /** The bytes resident now. */
    std::size_t currentBytes();
}
