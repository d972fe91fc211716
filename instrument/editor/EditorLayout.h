#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the window's parts and controls sit, in window coordinates at
    100 %: the editor places its components here and murvane-art draws the
    captions, scales and wells of the faces around the same rectangles, so
    the two cannot drift apart. At a larger size everything scales with the
    window.

    The window is the source face (the sample and its analysis) on the left,
    the playing face on the right, the keyboard strip across them and the
    preset bar at the bottom. */
namespace EditorLayout
{
inline const juce::Rectangle<int> window { 0, 0, 660, 392 };
inline const juce::Rectangle<int> sourceFace { 0, 0, 300, 300 };
inline const juce::Rectangle<int> playingFace { 300, 0, 360, 300 };
inline const juce::Rectangle<int> keyboard { 0, 300, 660, 64 };
inline const juce::Rectangle<int> presetBar { 0, 364, 660, 28 };

// The keyboard component, set into the strip's dark bed.
inline const juce::Rectangle<int> keyboardKeys { 6, 306, 648, 52 };

// The preset bar: previous and next, the name in a dark well (a click opens
// the menu of presets), then Save and Save As.
inline const juce::Rectangle<int> previousPreset { 10, 368, 22, 20 };
inline const juce::Rectangle<int> nextPreset { 36, 368, 22, 20 };
inline const juce::Rectangle<int> presetName { 66, 368, 430, 20 };
inline const juce::Rectangle<int> savePreset { 520, 368, 58, 20 };
inline const juce::Rectangle<int> saveAsPreset { 584, 368, 66, 20 };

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

// The playing knobs' places in reading order; each playing parameter
// names its own by index (ParameterTable).
inline const juce::Rectangle<int> playingKnobs[] { noiseKnob,   speedKnob,     holdKnob,     attackKnob,
                                                   releaseKnob, bendRangeKnob, velocityKnob, levelKnob,
                                                   widthKnob,   formantKnob };

// A knob's value while it is hovered or turned, over the knob's caption
// rather than the knob, where the pointer would hide it.
inline juce::Rectangle<int> knobReadout (juce::Rectangle<int> knob)
{
    return { knob.getCentreX() - 36, knob.getY() - 12, 72, 12 };
}
} // namespace EditorLayout
