#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/** The window's keyboard strip: played with the mouse, or with the
    computer's keys (A to K a white octave and a half, W, E, T, Y, U the
    black keys between), whichever of the window's controls has the focus.

    Z and X shift the computer's keys down and up an octave, from C-1 to C8
    for the A key (C4 at first); the keys they play are tinted on the strip,
    which scrolls to show them. The strip covers the whole MIDI range and
    shows C2 to C7 until it is scrolled (by its arrows or the mouse wheel). */
class KeyboardStrip : public juce::MidiKeyboardComponent,
                      public juce::SettableTooltipClient
{
public:
    explicit KeyboardStrip (juce::MidiKeyboardState& keys);

    /** Fits C2 to C7 into the strip's width and scrolls to them. */
    void showDefaultSpan();

    /** The span shown before any scrolling: C2 to C7. */
    static constexpr int firstShownKey = 36;
    static constexpr int whiteKeysShown = 36;

    /** The arrows at the strip's ends, over the keys beyond them. */
    static constexpr int scrollButtonWidth = 10;

    /** The octave the A key plays from, as JUCE counts (5: C4, middle C). */
    int getComputerKeysOctave() const noexcept { return computerKeysOctave; }

    /** Moves the computer's keys by octaves, within the range above. Notes
        they hold are let go first: their key-ups would stop other notes. */
    void shiftComputerKeys (int octaves);

    /** Lets go of the notes the computer's keys hold. */
    void releaseComputerKeys();

    /** The lowest and highest octaves the computer's keys can play from. */
    static constexpr int lowestOctave = 0;
    static constexpr int highestOctave = 9;
    static constexpr int defaultOctave = 5;

    /** The key drawn at position (a black key where it lies over the
        whites), the end keys beyond the keyboard's ends. Unlike JUCE's
        lookup it needs no window on the screen, so a drop on a key added
        from any window, shown or not, finds it alike. */
    int keyAt (juce::Point<float> position) const;

    bool keyPressed (const juce::KeyPress& key) override;

private:
    bool playedByComputerKeys (int note) const noexcept;
    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    void showComputerKeys();

    int computerKeysOctave = defaultOctave;
};
