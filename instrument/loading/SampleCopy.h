#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** A sample as a saved project carries it, so that the project keeps its
    sound when the file is moved, renamed or on another machine: the path it
    was loaded from and its audio as FLAC, lossless for integer samples up to
    24 bits (float samples are kept at 24 bits). It holds the channels the
    analysis reads (both of a stereo file, the first of any other), so a
    sound made from the copy is the sound made from the file.

    Made once, while the analysis job reads the file, and never changed
    afterwards: the processor, the state and the next job share it. */
struct SampleCopy
{
    juce::String path;
    juce::MemoryBlock flac;

    /** Files longer than this (about 3 minutes at 44.1 kHz, 87 s at 96 kHz)
        get no copy: a project would grow by tens of megabytes. */
    static constexpr std::int64_t maxFrames = std::int64_t { 1 } << 23;

    /** The state section that holds the FLAC bytes. */
    static constexpr const char* sectionId = "SMPL";
};
