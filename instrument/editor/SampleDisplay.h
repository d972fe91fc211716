#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The source face's display of the sample: its file's name and, after it,
    the state of its load ("(failed)", "(missing)", ...) or, while it loads,
    the load's step alone.

    Its text is always the whole of both; what it draws is the name cut in
    its middle where the whole would not fit, so that the state, and the
    name's end with its extension, always show whole. Its tooltip then
    begins with the whole text. */
class SampleDisplay : public juce::Label
{
public:
    SampleDisplay();

    /** Shows the name with the state after it (either may be empty), and
        the tooltip given. */
    void show (const juce::String& name, const juce::String& state, const juce::String& tooltip);

    /** What the display draws: its text, or the text cut to fit (a state
        too long on its own is squeezed further, never cut). */
    juce::String getShownText() const;

    /** Whether the text is drawn whole on one line: JUCE squeezes text
        narrower down to the label's smallest horizontal scale and cuts
        what is still too wide. */
    bool fitsWhole (const juce::String& text) const;

    void paint (juce::Graphics& g) override;

    /** The squeeze a text is drawn with where it does not fit whole. */
    float getSqueezeFor (const juce::String& text) const;

private:
    float room() const;
    float squeeze() const;

    juce::String name, state;
};
