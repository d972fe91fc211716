#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the playing panel's tabs and its pages' choosers look: small
    bold text that stays readable (9.5 px and up at 100 %) in controls sized
    to the panel's cells, on the dark of the window's displays. */
class PageLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PageLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;

    /** The arrow's room at a chooser's right. */
    static constexpr int arrowWidth = 12;
};
