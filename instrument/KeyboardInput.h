#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Notes played on the window's keyboard strip, on their way to the audio
    thread. The strip plays a MidiKeyboardState; this listens to it (on the
    thread that plays it, one at a time under the state's own lock) and
    queues the notes in a wait-free single-reader queue, which the audio
    thread drains into a block's MIDI without waiting or allocating.

    A full queue drops the note-ons that do not fit, never a note-off that
    would leave a note hanging: a note-off always has room kept for it.
*/
class KeyboardInput : private juce::MidiKeyboardState::Listener
{
public:
    KeyboardInput();
    ~KeyboardInput() override;

    /** The state the keyboard strip plays. */
    juce::MidiKeyboardState& getState() noexcept { return state; }

    /** Room made for the merged MIDI of a block, so that merging never
        allocates on the audio thread. Not while the audio thread renders. */
    void prepare (int eventBytes = 8192);

    /** Audio thread: the block's MIDI with the queued notes added at its
        start. Returns hostMidi itself when nothing is queued (or when the
        host's events would not fit the room made; the notes then wait for
        a later block), else the merged copy. */
    juce::MidiBuffer& mergeInto (juce::MidiBuffer& hostMidi) noexcept;

    /** Releases every key held on the strip (a closing window calls it). */
    void releaseAllKeys();

private:
    struct Note
    {
        std::uint8_t status = 0;
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
    };

    static constexpr int capacity = 512;

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void push (const Note& note, int roomToLeave);

    juce::MidiKeyboardState state;
    juce::AbstractFifo fifo { capacity };
    std::array<Note, capacity> notes {};
    juce::MidiBuffer merged;
    int mergedCapacity = 0;
};
