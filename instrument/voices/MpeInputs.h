#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

/** What an MPE controller tells the voice pool: its zones, set by the
    configuration message it sends (RPN 6 on channel 1 for the lower zone,
    on 16 for the upper, the member channels' count as its value) and the
    bend ranges it gives them (RPN 0: on a member channel the per-note
    range, 48 semitones until then; on the master channel the zone-wide
    one, 2), each master channel's wheel, and the latest pressure and slide
    (CC 74) of every channel, which a note on it starts with.

    Until a configuration message arrives no zone is active: every channel
    plays as on an ordinary controller. The layout is not part of a saved
    state: a controller sends it when it starts, and a layout left from an
    earlier session would play an ordinary controller's other channels with
    the wrong bend.

    Only the audio thread touches it while the host renders; the values it
    takes are MIDI's own, 7 bits (14 for a wheel), and a range is kept
    within 0 to 96 semitones whatever arrives. */
class MpeInputs
{
public:
    /** Takes a controller event: the RPNs above, CC 74 and a reset of all
        controllers; others pass. */
    void handleController (int midiChannel, int controllerNumber, int controllerValue) noexcept;

    /** Keeps a master channel's wheel (14 bits), which bends its zone. */
    void handlePitchWheel (int midiChannel, int wheelValue) noexcept;

    void handleChannelPressure (int midiChannel, int pressureValue) noexcept;

    /** Some zone is active: the controller plays MPE. */
    bool isActive() const noexcept { return layout.getLowerZone().isActive() || layout.getUpperZone().isActive(); }

    /** The channel is a member channel of an active zone: a note on it is
        expressed by that channel's bend, pressure and slide alone. */
    bool isMemberChannel (int midiChannel) const noexcept { return zoneOf (midiChannel).has_value(); }

    /** The channel is an active zone's master channel, whose bend, mod wheel
        and sustain reach every note of the zone. */
    bool isMasterChannel (int midiChannel) const noexcept { return masterZone (midiChannel).has_value(); }

    /** The member channels of the zone midiChannel is the master of (an
        empty range if it is none). */
    juce::Range<int> memberChannelsOf (int midiChannel) const noexcept;

    /** Semitones a note on a member channel is bent by: its channel's wheel
        over the per-note range and its zone's master wheel over the zone's
        range. A note on a master channel has the zone's range alone. */
    double bendFor (int midiChannel, int wheelValue) const noexcept;

    /** The channel's latest pressure and slide, 0 to 1. */
    double getPressure (int midiChannel) const noexcept { return pressures[index (midiChannel)]; }
    double getSlide (int midiChannel) const noexcept { return slides[index (midiChannel)]; }

    static constexpr int slideController = 74;

private:
    /** The active zone the channel is a member of, or the master of. */
    std::optional<juce::MPEZone> zoneOf (int midiChannel) const noexcept;
    std::optional<juce::MPEZone> masterZone (int midiChannel) const noexcept;
    void takeRpn (const juce::MidiRPNMessage& rpn) noexcept;

    static std::size_t index (int midiChannel) noexcept { return (std::size_t) juce::jlimit (1, 16, midiChannel) - 1; }

    juce::MPEZoneLayout layout;
    juce::MidiRPNDetector rpnDetector;
    std::array<double, 16> pressures {};
    std::array<double, 16> slides {};
    std::array<int, 2> masterWheels { 8192, 8192 };   // the lower zone's, the upper's
};
