#pragma once

#include <juce_core/juce_core.h>

/** What a zone's sound is made from: its sample's path, the analysis'
    frequency resolution and reverse switch, and the pitch (Hz) its sample
    is taken to have, which sets the zone's root and plays at once. */
struct ZoneSettings
{
    juce::String path;
    double resolution = 0.0;
    bool reverse = false;
    double pitch = 0.0;

    /** The same sample made the same way; the pitch is not part of it. */
    bool analysesAs (const ZoneSettings& other) const noexcept
    {
        return path == other.path && resolution == other.resolution && reverse == other.reverse;
    }
};
