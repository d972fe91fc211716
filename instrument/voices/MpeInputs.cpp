/*
 * Turns controller, wheel and pressure events into the state that a note's bend and expression are
 * read from. Controllers also feed an RPN detector, whose finished messages change the zone layout
 * or its bend ranges. The queries look up a channel's role in that layout at each call, so a new
 * configuration counts from the next query on. Wheels are kept for channels 1 and 16 only;
 * bendFor() is handed the wheel of the note's own channel by its caller.
 */
#include "instrument/voices/MpeInputs.h"

#include <algorithm>

namespace
{
    constexpr int resetAllControllers = 121;
    constexpr int pitchBendSensitivity = 0;
    constexpr int highestRange = 96;

    /** Semitones of bend for a 14-bit wheel position: the ends are exactly
        the range up and down, the centre (8192) none. */
    double wheelBend (int wheel, double range) noexcept
    {
        const int offset = wheel - 8192;
        // Each side has its own divisor because the centre is not midway: 16383 gives 8191 / 8191
        // and 0 gives -8192 / 8192.
        return range * (offset >= 0 ? offset / 8191.0 : offset / 8192.0);
    }
}

void MpeInputs::handleController (int midiChannel, int controllerNumber, int controllerValue) noexcept
{
    // Checked before index(), which would clamp a bad channel onto 1 or 16 and overwrite that
    // channel's values.
    if (midiChannel < 1 || midiChannel > 16 || controllerNumber < 0 || controllerNumber > 127 || controllerValue < 0
        || controllerValue > 127)
        return;

    if (controllerNumber == slideController)
        slides[index (midiChannel)] = controllerValue / 127.0;
    else if (controllerNumber == resetAllControllers)
        pressures[index (midiChannel)] = slides[index (midiChannel)] = 0.0;   // the wheel stays, as the pool's does

    // An RPN arrives spread over several controllers, so every valid event goes to the detector,
    // which holds the parts until a message is complete.
    juce::MidiRPNMessage rpn;

    if (rpnDetector.parseControllerMessage (midiChannel, controllerNumber, controllerValue, rpn) && ! rpn.isNRPN)
        takeRpn (rpn);
}

void MpeInputs::takeRpn (const juce::MidiRPNMessage& rpn) noexcept
{
    // Both RPNs read the data entry's coarse byte: the configuration's
    // channel count, the range's semitones (the fine byte's cents are not
    // played).
    const int coarse = rpn.is14BitValue ? rpn.value >> 7 : rpn.value;

    // A count of 0 switches the zone off. JUCE shrinks the other zone where the two would overlap.
    if (rpn.parameterNumber == juce::MPEMessages::zoneLayoutMessagesRpnNumber)
    {
        // A new configuration starts the zone's ranges at 48 and 2 again.
        if (coarse < 16 && rpn.channel == 1)
            layout.setLowerZone (coarse);
        else if (coarse < 16 && rpn.channel == 16)
            layout.setUpperZone (coarse);

        return;
    }

    if (rpn.parameterNumber != pitchBendSensitivity)
        return;

    const int semitones = std::min (coarse, highestRange);

    for (const bool lower : { true, false })
    {
        const auto zone = lower ? layout.getLowerZone() : layout.getUpperZone();

        if (! zone.isActive())
            continue;

        // The layout's setters replace the count and both ranges together, so the two values that
        // stay are read first and handed back.
        int perNote = zone.perNotePitchbendRange, master = zone.masterPitchbendRange;

        if (rpn.channel == zone.getMasterChannel())
            master = semitones;
        else if (zone.isUsingChannelAsMemberChannel (rpn.channel))
            perNote = semitones;
        else
            continue;

        if (lower)
            layout.setLowerZone (zone.numMemberChannels, perNote, master);
        else
            layout.setUpperZone (zone.numMemberChannels, perNote, master);

        return;
    }
}

void MpeInputs::handlePitchWheel (int midiChannel, int wheelValue) noexcept
{
    // Kept even while no zone is active, so that a zone configured later starts from the wheel's
    // present position.
    if (midiChannel == 1 || midiChannel == 16)
        masterWheels[midiChannel == 1 ? 0 : 1] = std::clamp (wheelValue, 0, 16383);
}

void MpeInputs::handleChannelPressure (int midiChannel, int pressureValue) noexcept
{
    pressures[index (midiChannel)] = std::clamp (pressureValue, 0, 127) / 127.0;
}

std::optional<juce::MPEZone> MpeInputs::zoneOf (int midiChannel) const noexcept
{
    for (const auto& zone : { layout.getLowerZone(), layout.getUpperZone() })
        if (zone.isActive() && zone.isUsingChannelAsMemberChannel (midiChannel))
            return zone;

    return std::nullopt;
}

std::optional<juce::MPEZone> MpeInputs::masterZone (int midiChannel) const noexcept
{
    for (const auto& zone : { layout.getLowerZone(), layout.getUpperZone() })
        if (zone.isActive() && zone.getMasterChannel() == midiChannel)
            return zone;

    return std::nullopt;
}

juce::Range<int> MpeInputs::memberChannelsOf (int midiChannel) const noexcept
{
    if (const auto zone = masterZone (midiChannel))
    {
        // The upper zone counts its members downwards: with three, the first is 15 and the last
        // 13, which gives the range 13 to 16, its end excluded.
        const int first = zone->getFirstMemberChannel(), last = zone->getLastMemberChannel();
        return { std::min (first, last), std::max (first, last) + 1 };
    }

    return {};
}

double MpeInputs::bendFor (int midiChannel, int wheelValue) const noexcept
{
    if (const auto zone = masterZone (midiChannel))
        return wheelBend (wheelValue, zone->masterPitchbendRange);

    const auto zone = zoneOf (midiChannel);

    if (! zone)
        return 0.0;

    // With ranges of 48 and 2, a note's wheel at the top and the master's at the bottom give 48 -
    // 2 = 46 semitones.
    const int master = masterWheels[zone->isLowerZone() ? 0 : 1];
    return wheelBend (wheelValue, zone->perNotePitchbendRange) + wheelBend (master, zone->masterPitchbendRange);
}
