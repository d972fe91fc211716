#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

/** Where the window's parts and controls sit, in window coordinates at
    100 %: the editor places its components here and murvane-art draws the
    captions, scales and wells of the faces around the same rectangles, so
    the two cannot drift apart. At a larger size everything scales with the
    window.

    The window is the source face (the sample and its analysis) on the left,
    the playing face on the right, the keyboard strip across them (the zone
    map above its keys) and the preset bar at the bottom. */
namespace EditorLayout
{
inline const juce::Rectangle<int> window { 0, 0, 660, 426 };
inline const juce::Rectangle<int> sourceFace { 0, 0, 300, 300 };
inline const juce::Rectangle<int> playingFace { 300, 0, 360, 300 };
inline const juce::Rectangle<int> keyboard { 0, 300, 660, 98 };
inline const juce::Rectangle<int> presetBar { 0, 398, 660, 28 };

// The zone map and the keyboard component below it, each set into a dark
// bed of the strip, the map's keys aligned with the keyboard's.
inline const juce::Rectangle<int> zoneMap { 6, 305, 648, 30 };
inline const juce::Rectangle<int> keyboardKeys { 6, 340, 648, 52 };

// The preset bar: previous and next, the name in a dark well (a click opens
// the menu of presets), then Save and Save As.
inline const juce::Rectangle<int> previousPreset { 10, 402, 22, 20 };
inline const juce::Rectangle<int> nextPreset { 36, 402, 22, 20 };
inline const juce::Rectangle<int> presetName { 66, 402, 430, 20 };
inline const juce::Rectangle<int> savePreset { 520, 402, 58, 20 };
inline const juce::Rectangle<int> saveAsPreset { 584, 402, 66, 20 };

// Source face.
inline const juce::Rectangle<int> sampleLabel { 24, 45, 176, 20 };
inline const juce::Rectangle<int> pitchLabel { 57, 192, 70, 24 };
inline const juce::Rectangle<int> resolutionLabel { 173, 192, 70, 24 };
inline const juce::Rectangle<int> pitchKnob { 60, 129, 64, 64 };
inline const juce::Rectangle<int> resolutionKnob { 176, 129, 64, 64 };
inline const juce::Rectangle<int> selectButton { 194, 41, 88, 30 };
inline const juce::Rectangle<int> analyzeButton { 105, 230, 92, 48 };
inline const juce::Rectangle<int> arrowButton { 128, 155, 44, 32 };
inline const juce::Rectangle<int> ledButton { 240, 240, 24, 24 };
inline const juce::Rectangle<int> reverseButton { 23, 238, 88, 30 };

// Playing face. The scale chooser (the window's size) sits at its top
// right; the partials view is the dark well of the PARTIALS panel, which the
// editor paints the sound's partials into, with the Width and Formant knobs
// stacked beside it: how wide the sound shown plays and how far it keeps its
// resonances at other pitches (the PLAYING panel's eight cells are full).
inline const juce::Rectangle<int> scaleChooser { 572, 6, 72, 14 };
inline const juce::Rectangle<int> partialsPanel { 312, 24, 336, 126 };
inline const juce::Rectangle<int> partialsView { 320, 38, 252, 104 };
inline const juce::Rectangle<int> widthKnob { 586, 42, 44, 44 };
inline const juce::Rectangle<int> formantKnob { 586, 100, 44, 44 };

// The PLAYING panel: eight 44 px knobs in two rows of four, each centred in
// a cell 84 wide, its caption above it and its range beside its ends.
inline const juce::Rectangle<int> playingPanel { 312, 158, 336, 134 };
inline const juce::Rectangle<int> noiseKnob { 332, 176, 44, 44 };
inline const juce::Rectangle<int> speedKnob { 416, 176, 44, 44 };
inline const juce::Rectangle<int> holdKnob { 500, 176, 44, 44 };
inline const juce::Rectangle<int> attackKnob { 584, 176, 44, 44 };
inline const juce::Rectangle<int> releaseKnob { 332, 240, 44, 44 };
inline const juce::Rectangle<int> bendRangeKnob { 416, 240, 44, 44 };
inline const juce::Rectangle<int> velocityKnob { 500, 240, 44, 44 };
inline const juce::Rectangle<int> levelKnob { 584, 240, 44, 44 };

// The first page's knobs are the panel's eight; the rest sit beside the
// partials.
inline constexpr int playingPanelKnobs = 8;

// The playing knobs' places in reading order; each playing parameter
// names its own by index (ParameterTable).
inline const juce::Rectangle<int> playingKnobs[] { noiseKnob,   speedKnob,     holdKnob,     attackKnob,
                                                   releaseKnob, bendRangeKnob, velocityKnob, levelKnob,
                                                   widthKnob,   formantKnob };

// The playing panel's pages, chosen by tabs set into the panel's top edge
// where its title would be. The first page is the eight knobs above; each
// other page lays its controls out on a grid of the panel's inside, in
// reading order, each control under its caption. The modulation slots'
// and the LFOs' pages are tables instead: a row per slot or LFO and a
// column per setting, the captions above the columns and the rows' numbers
// beside them.
inline constexpr int pageCount = 5;
inline constexpr int captionHeight = 12;
inline const juce::Rectangle<int> pageArea { 316, 168, 328, 120 };

inline juce::Rectangle<int> pageTab (int page)
{
    return { 345 + 54 * page, 150, 54, 16 };
}

struct PageGrid
{
    int columns, rows;
    bool isTable; // captions over the columns, numbers beside the rows
};

// By page, in the order of the tabs; the first page has no grid.
inline constexpr PageGrid pageGrids[pageCount] { { 0, 0, false }, { 5, 2, false }, { 4, 1, false },
                                                  { 5, 2, true }, { 4, 4, true } };

enum class ControlShape
{
    knob,
    toggle,
    chooser
};

struct PageCell
{
    juce::Rectangle<int> caption, control;
};

namespace Detail
{
inline juce::Rectangle<int> controlIn (juce::Rectangle<int> space, ControlShape shape, int knobSize)
{
    switch (shape)
    {
        case ControlShape::knob: return space.withSizeKeepingCentre (knobSize, knobSize);
        case ControlShape::toggle: return space.withSizeKeepingCentre (38, 18);
        case ControlShape::chooser: break;
    }

    return space.withSizeKeepingCentre (space.getWidth() - 4, 18);
}
} // namespace Detail

/** Where a control of a page's grid and its caption sit; a table's caption
    is its column's, the same for every row. */
inline PageCell pageCell (int page, int cell, ControlShape shape)
{
    const auto& grid = pageGrids[page];
    const int column = cell % grid.columns, row = cell / grid.columns;

    if (grid.isTable)
    {
        constexpr int numbers = 14;
        const auto rows = pageArea.withTrimmedTop (captionHeight).withTrimmedLeft (numbers);
        const int width = rows.getWidth() / grid.columns, height = rows.getHeight() / grid.rows;
        const juce::Rectangle<int> space (rows.getX() + column * width, rows.getY() + row * height, width, height);
        return { { space.getX(), pageArea.getY(), width, captionHeight },
                 Detail::controlIn (space, shape, std::min (44, height - 2)) };
    }

    const int width = pageArea.getWidth() / grid.columns, height = pageArea.getHeight() / grid.rows;
    const juce::Rectangle<int> space (pageArea.getX() + column * width, pageArea.getY() + row * height, width, height);
    // A knob's caption is a line; a switch's or a chooser's may take two.
    const int captionLines = shape == ControlShape::knob ? 1 : 2;
    const int controlHeight = shape == ControlShape::knob ? 44 : 18;
    const auto block = space.withSizeKeepingCentre (width, captionLines * captionHeight + 2 + controlHeight);
    return { block.withHeight (captionLines * captionHeight),
             Detail::controlIn (block.withTrimmedTop (captionLines * captionHeight + 2), shape, 44) };
}

/** A table page's row numbers, beside its rows. */
inline juce::Rectangle<int> pageRowNumber (int page, int row)
{
    const auto rows = pageArea.withTrimmedTop (captionHeight);
    const int height = rows.getHeight() / pageGrids[page].rows;
    return { rows.getX(), rows.getY() + row * height, 14, (height + captionHeight) / 2 };
}

// A knob's value while it is hovered or turned, over the knob's caption
// rather than the knob, where the pointer would hide it.
inline juce::Rectangle<int> knobReadout (juce::Rectangle<int> knob)
{
    return { knob.getCentreX() - 36, knob.getY() - 12, 72, 12 };
}
} // namespace EditorLayout
