/*
 * Lays a row of tabs over the panel's top and, for the later pages, a plate with captions over the
 * panel itself. A click on a tab and a call from outside both go through setPage(), which lights
 * the tab, repaints and reports the change. Areas come in the window's coordinates and are shifted
 * by this component's position, so the constructor sets the bounds before it places the tabs.
 */
#include "instrument/editor/PlayingPages.h"

namespace
{
// The panel and the tabs over its top edge, in the window's coordinates.
juce::Rectangle<int> coveredArea()
{
    // Only the first tab is joined in: the others are covered as long as they share its row and
    // end within the panel's width.
    return EditorLayout::playingPanel.getUnion (EditorLayout::pageTab (0));
}

juce::Font captionFont()
{
    return juce::Font (9.5f, juce::Font::bold).withExtraKerningFactor (0.06f);
}

const juce::Colour ink { 0xff2a2d32 };
const juce::Colour metal { 0xffc4c6c9 };
const juce::Colour lit { 0xff2c95f2 };

/** A caption whose words each fit the width: a word too long for it is cut
    to its first letters and a point ("EXPONENTIAL": "EXP."). */
juce::String fittedToWidth (const juce::String& text, int width)
{
    juce::StringArray words;
    words.addTokens (text, " ", "");

    // Words are measured one at a time because paint() lets a caption break into two lines.
    for (auto& word : words)
        if (captionFont().getStringWidthFloat (word) > (float) width)
            word = word.substring (0, 3) + ".";

    return words.joinIntoString (" ");
}
} // namespace

PlayingPages::PlayingPages()
{
    setBounds (coveredArea());
    // Clicks beside the tabs pass through to the controls beneath, while the child tabs still
    // receive theirs.
    setInterceptsMouseClicks (false, true);

    for (int page = 0; page < EditorLayout::pageCount; ++page)
    {
        auto& tab = tabs[(size_t) page];
        tab = std::make_unique<juce::TextButton> (tabLabels[page]);
        // In a radio group, lighting one tab turns the others off, and a click on the lit tab
        // leaves it lit.
        tab->setRadioGroupId (1);
        tab->setClickingTogglesState (true);
        tab->setConnectedEdges ((page > 0 ? juce::Button::ConnectedOnLeft : 0)
                                | (page + 1 < EditorLayout::pageCount ? juce::Button::ConnectedOnRight : 0));
        tab->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3e45));
        tab->setColour (juce::TextButton::buttonOnColourId, lit);
        tab->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd8d8d4));
        tab->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        tab->setBounds (EditorLayout::pageTab (page) - getPosition());
        tab->onClick = [this, page] { setPage ((ParameterTable::Page) page); };
        addAndMakeVisible (*tab);
    }

    tabs.front()->setToggleState (true, juce::dontSendNotification);
}

PlayingPages::~PlayingPages() = default;

void PlayingPages::addCaption (ParameterTable::Page page, juce::Rectangle<int> area, const juce::String& text)
{
    captions.push_back ({ page, area - getPosition(), fittedToWidth (text, area.getWidth() - 2) });
    repaint();
}

void PlayingPages::setPage (ParameterTable::Page page)
{
    // Done before the early return, so the tab matches the page in every case. A notification
    // would fire the tab's onClick and call back into this method.
    tabs[(size_t) page]->setToggleState (true, juce::dontSendNotification);

    if (page == shown)
        return;

    // Set before the callback, so that getPage() already gives the new page inside it.
    shown = page;
    repaint();

    if (onPageChanged)
        onPageChanged (page);
}

void PlayingPages::paint (juce::Graphics& g)
{
    if (shown == ParameterTable::Page::play)
        return;

    // Over the first page's engraved captions and scales, inside the
    // panel's frame.
    const auto plate = (EditorLayout::playingPanel - getPosition()).toFloat().reduced (2.0f);
    g.setGradientFill (juce::ColourGradient (metal.brighter (0.04f), 0.0f, plate.getY(), metal.darker (0.06f), 0.0f,
                                             plate.getBottom(), false));
    g.fillRoundedRectangle (plate, 5.0f);

    g.setFont (captionFont());

    for (const auto& caption : captions)
    {
        if (caption.page != shown)
            continue;

        // Engraved, as the first page's captions are.
        const auto area = caption.area;
        // The light copy goes first and one point lower; the dark text then covers all but its
        // lower edge.
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawFittedText (caption.text, area.translated (0, 1), juce::Justification::centredBottom, 2, 0.8f);
        g.setColour (ink);
        g.drawFittedText (caption.text, area, juce::Justification::centredBottom, 2, 0.8f);
    }
}
