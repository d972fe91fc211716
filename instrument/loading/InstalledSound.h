#pragma once

#include "additive/model/SpectralEnvelope.h"
#include "additive/synthesis/PartialStruct.h"
#include "instrument/loading/SampleCopy.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

struct PartialsOverview;

/** The sound the instrument plays, as one load made it: the settings it was
    made from, its partials as the voices play them, the window's picture of them once
    drawn, the copy a saved project carries and how the load ended. Never
    changed once published: a change (a new load, the picture, a restored
    copy) publishes a new one with the next version, so that a reader holding
    one sees a consistent whole and a window redraws only when the version
    moves on.
*/
struct InstalledSound
{
    enum class Outcome
    {
        noPartials,   ///< nothing loaded yet, or an empty path
        loaded,
        failed,
        missing,      ///< failed for want of the file, with no copy to read instead
        fromCopy      ///< the file could not be read: the sound came from the project's copy
    };

    std::uint64_t version = 0;

    /** Which install made the sound: a rebuild for another playback rate,
        the picture and a restored copy keep it, as the sound is the same. */
    std::uint64_t installNumber = 0;

    // The settings it was made from.
    juce::String path;
    double resolution = 0.0;
    bool reverse = false;

    /** Whether the analysis measured the noise in the gaps between partials
        (SampleAnalyzer::Request::measuresNoiseInGaps), and so whether the
        records, rebuilt for a new rate too, play it in their spacing or in
        the fixed band. */
    bool measuresNoiseInGaps = true;

    // The sample pitch the voices' sound was set up with; they play it at
    // the live "Sample Pitch", so the pitch is not one of its settings.
    double pitch = 0.0;

    /** The mid's partials (the mean of the channels) as the voices play
        them, sorted by start time; never null. They are the only copy of
        the sound's breakpoints: the analysis' partials are freed once these
        are made, and a new playback rate resamples these. */
    Additive::PartialStructs records = std::make_shared<const std::vector<Additive::PartialStruct>>();

    /** The side's (half the difference of a stereo sample's channels; none
        for a mono one), the same way; never null. */
    Additive::PartialStructs sideRecords = std::make_shared<const std::vector<Additive::PartialStruct>>();

    /** The side locked to the mid, which a held note plays
        (StereoPartials::sideLockedToMid); never null. */
    Additive::PartialStructs heldSideRecords = std::make_shared<const std::vector<Additive::PartialStruct>>();

    /** The mid's spectral envelope (the side's, for a sound without a
        mid), which the Formant moves the partials toward: made with the
        records, kept when they are resampled for a new rate (its times are
        the sound's); null for a sound without partials. */
    std::shared_ptr<const Additive::SpectralEnvelope> envelope;

    /** The rate on whose sample grid the records lie; 0: none, they keep
        the analysed times (no rate was known when they were made). */
    double recordsRate = 0.0;

    /** The window's picture of the mid's partials (the side's, when there
        is no mid); null until drawn. */
    std::shared_ptr<const PartialsOverview> overview;

    /** The copy a saved project carries (null: none). It may belong to
        another path than this sound's: a failed load keeps the one before. */
    std::shared_ptr<const SampleCopy> copy;

    Outcome outcome = Outcome::noPartials;
    juce::String reason;   ///< why the load failed; empty unless it did

    /** The frames read and their rate (0 when no file was read). */
    std::int64_t framesRead = 0;
    double sampleRate = 0.0;

    Additive::NoiseBands noiseBands() const noexcept
    {
        return measuresNoiseInGaps ? Additive::NoiseBands::spacing : Additive::NoiseBands::fixed;
    }

    /** A sound with no mid but a side (channels that cancel in the mean)
        is a sound. */
    bool hasPartials() const noexcept { return ! records->empty() || ! sideRecords->empty(); }
    bool hasFailed() const noexcept { return outcome == Outcome::failed || outcome == Outcome::missing; }

    /** Made by a load, from the settings it holds: a sound installed from
        partials directly, or the empty one before any load, has none (a
        load's resolution is never 0). */
    bool hasSettings() const noexcept { return resolution > 0.0; }

    /** Made from these settings. */
    bool isMadeFrom (const juce::String& otherPath, double otherResolution, bool otherReverse) const noexcept
    {
        return path == otherPath && resolution == otherResolution && reverse == otherReverse;
    }
};
