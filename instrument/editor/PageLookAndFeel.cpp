/*
 * Draws combo boxes as dark wells with a slim chevron and sets small fonts for text buttons, combo
 * boxes and popup menus. The constructor stores the palette, and drawComboBox reads it back
 * through the box's findColour, so a colour set on a single box wins over it. Text placement and
 * drawing share arrowWidth and must change together.
 */
#include "instrument/editor/PageLookAndFeel.h"

PageLookAndFeel::PageLookAndFeel()
{
    const juce::Colour display { 0xff12161a };
    setColour (juce::ComboBox::backgroundColourId, display);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff5d6269));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8e6e0));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffa9dcff));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xff2c95f2));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2a2d32));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2c95f2));
}

juce::Font PageLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The kerning factor is a proportion of the font height: 9.5 * 0.06 adds about 0.57 points
    // between letters.
    return juce::Font (9.5f, juce::Font::bold).withExtraKerningFactor (0.06f);
}

juce::Font PageLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (10.0f);
}

juce::Font PageLookAndFeel::getPopupMenuFont()
{
    return juce::Font (13.0f);
}

// The label ends at width - arrowWidth, exactly where drawComboBox begins the arrow's strip, so
// text and chevron cannot overlap.
void PageLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The arrow takes the right-hand end; the text the rest.
    label.setBounds (1, 1, box.getWidth() - arrowWidth - 1, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // Long text is squeezed to 70 % of its width before it is cut short.
    label.setMinimumHorizontalScale (0.7f);
}

void PageLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // A dark well as the window's displays, with a small arrow: a cell's
    // width goes to the text.
    const auto area = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, 3.0f);
    // Passing true also counts focus held by a child of the box, such as its label.
    g.setColour (box.findColour (box.hasKeyboardFocus (true) ? juce::ComboBox::focusedOutlineColourId
                                                             : juce::ComboBox::outlineColourId));
    // A 1-point stroke is centred on its path; the half-point inset keeps it inside the box.
    g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);

    // The chevron is 4 points high and centred: in a box 20 high it runs from y = 8 to 12.
    const auto arrow = area.withTrimmedLeft (area.getWidth() - (float) arrowWidth).reduced (2.5f, 0.0f)
                           .withSizeKeepingCentre ((float) arrowWidth - 5.0f, 4.0f);
    juce::Path chevron;
    chevron.startNewSubPath (arrow.getX(), arrow.getY());
    chevron.lineTo (arrow.getCentreX(), arrow.getBottom());
    chevron.lineTo (arrow.getRight(), arrow.getY());
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}
