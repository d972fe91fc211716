/*
 * Keeps a label's text whole while painting a form of it that fits, with the name shortened and
 * the state left alone. show stores the two parts and sets the joined text; getShownText then
 * drops characters from the name until fitsWhole agrees, and paint draws the result at the scale
 * getSqueezeFor gives. The fit is worked out from the label's present font, border and width, so
 * it follows a resize.
 */
#include "instrument/editor/SampleDisplay.h"

namespace
{
juce::String wholeText (const juce::String& name, const juce::String& state)
{
    return name.isEmpty() ? state : state.isEmpty() ? name : name + " " + state;
}
} // namespace

SampleDisplay::SampleDisplay() : juce::Label ("sampleLbl", juce::String()) {}

void SampleDisplay::show (const juce::String& newName, const juce::String& newState, const juce::String& tooltip)
{
    name = newName;
    state = newState;
    setText (wholeText (name, state), juce::dontSendNotification);

    const auto whole = getText();
    // The whole text goes in front only when the display cuts it and the tooltip does not begin
    // with it already.
    setTooltip (getShownText() == whole || tooltip.startsWith (whole) ? tooltip : whole + "\n" + tooltip);
    repaint();
}

float SampleDisplay::room() const
{
    return (float) getBorderSize().subtractedFrom (getLocalBounds()).getWidth() - 1.0f;
}

float SampleDisplay::squeeze() const
{
    // A label's scale of 0 stands for JUCE's default, which has to be looked up before it can be
    // multiplied.
    return getMinimumHorizontalScale() > 0.0f ? getMinimumHorizontalScale()
                                              : juce::Font::getDefaultMinimumHorizontalScaleFactor();
}

float SampleDisplay::getSqueezeFor (const juce::String& text) const
{
    const float width = getFont().getStringWidthFloat (text);
    // With a squeeze of 0.7 and room for 100, a text 200 wide still needs 140, so it gets 100 /
    // 200 = 0.5.
    return width * squeeze() > room() ? room() / width : getMinimumHorizontalScale();
}

bool SampleDisplay::fitsWhole (const juce::String& text) const
{
    return getFont().getStringWidthFloat (text) * squeeze() <= room();
}

juce::String SampleDisplay::getShownText() const
{
    const auto whole = getText();

    // Text set by other means than show() has no parts to tell apart.
    if (whole != wholeText (name, state) || name.isEmpty() || fitsWhole (whole))
        return whole;

    const auto ellipsis = juce::String::charToString (0x2026);
    const auto tail = state.isEmpty() ? juce::String() : " " + state;

    for (int kept = name.length() - 1; kept > 0; --kept)
    {
        // An odd count gives the front one more: 7 kept of "abcdefgh.wav" leaves 4 and 3, "abcd"
        // and "wav".
        const int head = (kept + 1) / 2;
        const auto cut = name.substring (0, head) + ellipsis + name.substring (name.length() - (kept - head)) + tail;

        if (fitsWhole (cut))
            return cut;
    }

    // Not even one character of the name fits.
    return ellipsis + tail;
}

void SampleDisplay::paint (juce::Graphics& g)
{
    // As JUCE draws a label, with the text that fits.
    g.fillAll (findColour (backgroundColourId));

    if (isBeingEdited())
        return;

    const float alpha = isEnabled() ? 1.0f : 0.5f;
    const auto drawnFont = getLookAndFeel().getLabelFont (*this);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());

    // A state too long on its own (a load's step with its share) is
    // squeezed further rather than cut.
    const auto shown = getShownText();
    const float scale = getSqueezeFor (shown);

    g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
    g.setFont (drawnFont);
    g.drawFittedText (shown, area, getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / drawnFont.getHeight())), scale);
    g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}
