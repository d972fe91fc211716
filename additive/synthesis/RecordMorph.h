#pragma once

#include "additive/synthesis/PartialStruct.h"

#include <vector>

namespace Additive
{

/** Playback records part of the way from one sound to another: a note
    between two samples' pitches plays partials interpolated between them,
    so that its timbre moves smoothly from one to the other.

    Both sounds are read as frequency ratios to their own pitch, so that
    both land on the note's pitch, and in time proportional through each: a
    point at a share s of the first sound's length meets the second at the
    same share, the morphed sound's length lying between the two.

    Partials are matched once, for the pair (the partner table): where both
    sounds are harmonic, by harmonic number (frequency / pitch, rounded);
    otherwise by the nearest ratio within partnerRatio. Among the candidates
    a partial takes the one whose span (in shares of its sound's length)
    overlaps its own most, each partial having at most one partner. A
    matched pair morphs its frequency ratio and bandwidth linearly by the
    weight, and its amplitude so that its power moves linearly (where one
    partner is silent, the other sounds as a partial without a partner
    does), at the breakpoints of the heavier of the two
    (and where the lighter's fades begin and end), so that a morphing note
    changes segment as often as one of its zones does. A partial without a partner keeps its own values
    and fades with the weight in power (amplitude times sqrt (1 - w) for the
    first sound's, sqrt (w) for the second's): unmatched partials do not
    share a frequency, so their powers add and the level holds across the
    morph. At weight 0 the result is the first sound, at 1 the second.

    Made off the audio thread: everything here allocates. */
class RecordMorph
{
public:
    /** Matches a's records (made at pitchA) to b's (at pitchB); null
        records are a silent sound. */
    RecordMorph (PartialStructs a, double pitchA, PartialStructs b, double pitchB);

    /** The records of the sound weight (0 to 1) of the way from a to b,
        with frequencies for a sound at pitch, on the grid of sampleInterval
        seconds (0: at their own times). */
    PartialStructs at (double weight, double pitch, double sampleInterval) const;

    /** For each of a's records, the index of its partner among b's, or -1. */
    const std::vector<int>& partners() const noexcept { return partnerOfA; }

    /** Whether both sounds were matched by harmonic number. */
    bool matchesHarmonics() const noexcept { return harmonic; }

    /** Partials nearer than this ratio may be partners in sounds that are
        not harmonic: half a semitone. */
    static constexpr double partnerRatio = 1.03;

private:
    PartialStructs soundA, soundB;
    const std::vector<PartialStruct>& a;
    const std::vector<PartialStruct>& b;
    double pitchA, pitchB;
    double lengthA = 0.0, lengthB = 0.0;
    bool harmonic = false;
    std::vector<int> partnerOfA, partnerOfB;

    void match();
};

} // namespace Additive
