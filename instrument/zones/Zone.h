#pragma once

#include <algorithm>
#include <cmath>

/** One sample's place on the keyboard: the note its recording sounds at and
    the keys and velocities that play it.

    The root is a MIDI note and may lie between keys, as a detected pitch
    does; it may even lie beyond the keyboard (a 10 kHz sample), and is then
    played from the end key. Ranges are inclusive. A range the user set
    (dragged in the window, or restored as set) is marked by hand, so that
    adding or removing a neighbour lays out only the others. */
struct Zone
{
    static constexpr int lowestKey = 0;
    static constexpr int highestKey = 127;
    static constexpr int softestVelocity = 1;
    static constexpr int loudestVelocity = 127;

    double root = 60.0;
    int lowKey = lowestKey;
    int highKey = highestKey;
    int lowVelocity = softestVelocity;
    int highVelocity = loudestVelocity;

    /** Orders the velocity layers of one root, softest first; any level
        measured alike on every file (the RMS or peak of each) will do. */
    double loudness = 0.0;

    bool keysByHand = false;
    bool velocitiesByHand = false;

    /** A new zone at a root, with every range left to the layout. */
    static Zone rootedAt (double root, double loudness = 0.0) noexcept
    {
        Zone zone;
        zone.root = root;
        zone.loudness = loudness;
        return zone;
    }

    /** The key the root sounds at, which zones of the same root share:
        roots that round to the same key are played from it alike, so they
        are layers of one note rather than neighbours. */
    int rootKey() const noexcept { return std::clamp ((int) std::lround (root), lowestKey, highestKey); }

    bool covers (int key, int velocity) const noexcept
    {
        return key >= lowKey && key <= highKey && velocity >= lowVelocity && velocity <= highVelocity;
    }
};
