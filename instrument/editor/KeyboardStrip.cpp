/*
 * Draws a piano keyboard on top of JUCE's keyboard component and adds a movable range of notes for
 * the computer's keys. The octave in computerKeysOctave is the shared state: key presses change
 * it, and the tinting of keys, the scrolling and the tooltip all follow from it. Because JUCE
 * keeps its own copy of that octave, a change has to go through shiftComputerKeys, which updates
 * both.
 */
#include "instrument/editor/KeyboardStrip.h"

namespace
{
// JUCE's default mapping reaches 16 semitones above the octave's C.
constexpr int computerKeysSpan = 16;

const juce::Colour computerKeysTint (0x3040a0ff);
} // namespace

KeyboardStrip::KeyboardStrip (juce::MidiKeyboardState& keys)
    : juce::MidiKeyboardComponent (keys, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setAvailableRange (0, 127);
    setOctaveForMiddleC (4);   // note 60 is C4
    setKeyPressBaseOctave (computerKeysOctave);
    setScrollButtonsVisible (true);
    setScrollButtonWidth (scrollButtonWidth);
    setWantsKeyboardFocus (true);
    // A click anywhere in the window that lands on no control of its own
    // gives the computer's keys to the strip.
    setExplicitFocusOrder (1);
    showComputerKeys();
}

// The key width comes from the strip's current width, so this has to run again after a resize to
// keep whiteKeysShown keys across it.
void KeyboardStrip::showDefaultSpan()
{
    setKeyWidth ((float) getWidth() / (float) whiteKeysShown);
    setLowestVisibleKey (firstShownKey);
}

int KeyboardStrip::keyAt (juce::Point<float> position) const
{
    const auto lowest = getRangeStart(), highest = getRangeEnd();

    // Black keys are tried first because they lie over the white ones. White keys are matched by x
    // alone, so a point above or below the strip still finds a note.
    for (const bool black : { true, false })
        for (int note = lowest; note <= highest; ++note)
            if (juce::MidiMessage::isMidiNoteBlack (note) == black)
                if (const auto key = getRectangleForKey (note);
                    position.x >= key.getX() && position.x < key.getRight() && (! black || position.y < key.getBottom()))
                    return note;

    // Beyond either end the nearest end's note is the answer, so the result is a note of the
    // range.
    return position.x < getRectangleForKey (lowest).getX() ? lowest : highest;
}

bool KeyboardStrip::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return juce::MidiKeyboardComponent::keyPressed (key);

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    // Both keys are consumed even at the last octave, where the shift does nothing.
    if (character == 'z' || character == 'x')
    {
        shiftComputerKeys (character == 'z' ? -1 : 1);
        return true;
    }

    return juce::MidiKeyboardComponent::keyPressed (key);
}

void KeyboardStrip::shiftComputerKeys (int octaves)
{
    const int octave = juce::jlimit (lowestOctave, highestOctave, computerKeysOctave + octaves);

    if (octave == computerKeysOctave)
        return;

    // Held notes must end before the octave moves: JUCE works out a key's note from the current
    // octave, so a later release would miss the note that is sounding.
    releaseComputerKeys();
    computerKeysOctave = octave;
    setKeyPressBaseOctave (octave);

    // Keep the keys played in sight.
    const int lowest = 12 * octave, highest = lowest + computerKeysSpan;
    if (lowest < getLowestVisibleKey())
        setLowestVisibleKey (lowest);
    else if ((float) getKeyStartPosition (highest) + getKeyWidth() > (float) getWidth())
        setLowestVisibleKey (lowest);

    showComputerKeys();
    repaint();
}

void KeyboardStrip::releaseComputerKeys()
{
    // JUCE lets go of the computer's keys when the strip loses the focus.
    juce::MidiKeyboardComponent::focusLost (focusChangedDirectly);
}

bool KeyboardStrip::playedByComputerKeys (int note) const noexcept
{
    const int lowest = 12 * computerKeysOctave;
    // Both ends count: octave 5 covers notes 60 to 76.
    return note >= lowest && note <= lowest + computerKeysSpan;
}

void KeyboardStrip::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                   bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour);

    if (playedByComputerKeys (note))
    {
        // The tint is translucent and goes on last, so the pressed and hovered looks show through.
        g.setColour (computerKeysTint);
        g.fillRect (area);
    }
}

void KeyboardStrip::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                   bool isOver, juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour);

    if (playedByComputerKeys (note))
    {
        // Doubling the alpha, 0x30 to 0x60, keeps the tint visible on the dark keys.
        g.setColour (computerKeysTint.withMultipliedAlpha (2.0f));
        g.fillRect (area.reduced (1.0f, 0.0f));
    }
}

void KeyboardStrip::showComputerKeys()
{
    // Octave 5 gives note 60, named C4 as on the keys.
    const auto first = juce::MidiMessage::getMidiNoteName (12 * computerKeysOctave, true, true, 4);
    setTooltip ("Play with the mouse, or with the computer's keys: A to K from " + first
                + " (tinted), Z and X an octave down and up. Scroll for more keys.");
}
