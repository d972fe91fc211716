/*
 * Packs each strip note into a three-byte MIDI message, queues it, and puts the queue at the head
 * of a block for the audio thread. handleNoteOn and handleNoteOff write through push, and
 * mergeInto is the one reader. Notes wait in the queue until a block has room for them.
 */
#include "instrument/KeyboardInput.h"

namespace
{
    // Note-ons stop here, keeping the rest of the queue for note-offs.
    constexpr int roomForNoteOffs = 128;

    // A MidiBuffer stores each event with a 6-byte header.
    constexpr int bytesPerStoredNote = 6 + 3;
}

KeyboardInput::KeyboardInput()
{
    state.addListener (this);
    prepare();
}

KeyboardInput::~KeyboardInput()
{
    state.removeListener (this);
}

void KeyboardInput::prepare (int eventBytes)
{
    mergedCapacity = std::max (eventBytes, capacity * bytesPerStoredNote);
    merged.ensureSize ((size_t) mergedCapacity);
}

void KeyboardInput::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    const auto status = (std::uint8_t) (0x90 | ((channel - 1) & 0x0f));
    // Velocity stops at 1 because a note-on with velocity 0 means note-off in MIDI: 0.002 rounds
    // to 0 and is sent as 1.
    const auto midiVelocity = (std::uint8_t) juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f));
    push ({ status, (std::uint8_t) (note & 0x7f), midiVelocity }, roomForNoteOffs);
}

void KeyboardInput::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float)
{
    const auto status = (std::uint8_t) (0x80 | ((channel - 1) & 0x0f));
    push ({ status, (std::uint8_t) (note & 0x7f), 0 }, 0);
}

void KeyboardInput::push (const Note& note, int roomToLeave)
{
    // The fifo holds 511 notes in its 512 slots, so from empty it takes 383 note-ons before the
    // last 128 places are left to note-offs.
    if (fifo.getFreeSpace() <= roomToLeave)
        return;

    // The slot is published when scope is destroyed, after the note has been written.
    const auto scope = fifo.write (1);
    notes[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = note;
}

juce::MidiBuffer& KeyboardInput::mergeInto (juce::MidiBuffer& hostMidi) noexcept
{
    const int queued = fifo.getNumReady();

    if (queued == 0 || hostMidi.data.size() + queued * bytesPerStoredNote > mergedCapacity)
        return hostMidi;

    merged.clear();

    // The strip's notes first: they were played before this block began.
    const auto scope = fifo.read (queued);
    auto add = [this] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto& note = notes[(size_t) i];
            const std::uint8_t bytes[] = { note.status, note.note, note.velocity };
            merged.addEvent (bytes, 3, 0);
        }
    };
    add (scope.startIndex1, scope.blockSize1);
    add (scope.startIndex2, scope.blockSize2);

    for (const auto metadata : hostMidi)
        merged.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

    return merged;
}

void KeyboardInput::releaseAllKeys()
{
    // Channel 0 means all sixteen; each held key comes back through handleNoteOff.
    state.allNotesOff (0);
}
