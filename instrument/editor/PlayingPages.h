#pragma once

#include "instrument/ParameterTable.h"
#include "instrument/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The playing panel's tabs and the pages behind them. The first page is
    the face's own eight knobs, drawn into its background; every other page
    is a plain plate over the panel, with the captions of the controls the
    window sets on it (EditorLayout::pageCell) drawn as text. The controls
    themselves belong to the window, which shows a page's alone.

    Lies over the panel and its tabs, taking clicks on the tabs only. */
class PlayingPages : public juce::Component
{
public:
    PlayingPages();
    ~PlayingPages() override;

    /** The tabs' labels, in the order of the pages. */
    static constexpr const char* tabLabels[EditorLayout::pageCount] { "PLAY", "SHAPE", "LOOP", "LFO", "MOD" };

    /** A caption drawn on page, in the window's coordinates. */
    void addCaption (ParameterTable::Page page, juce::Rectangle<int> area, const juce::String& text);

    /** Shows page, as a click on its tab does, telling onPageChanged. */
    void setPage (ParameterTable::Page page);
    ParameterTable::Page getPage() const noexcept { return shown; }

    juce::Button& getTab (ParameterTable::Page page) noexcept { return *tabs[(size_t) page]; }

    /** Called on the message thread once another page shows. */
    std::function<void (ParameterTable::Page)> onPageChanged;

    void paint (juce::Graphics& g) override;

private:
    struct Caption
    {
        ParameterTable::Page page;
        juce::Rectangle<int> area;
        juce::String text;
    };

    std::array<std::unique_ptr<juce::TextButton>, EditorLayout::pageCount> tabs;
    std::vector<Caption> captions;
    ParameterTable::Page shown = ParameterTable::Page::play;
};
