#pragma once

#include "instrument/editor/KeyboardStrip.h"
#include "instrument/loading/InstalledInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** The instrument's zones above the keyboard strip, each a span of its keys
    aligned with the strip's and scrolling with it; a root's velocity layers
    are stacked, soft at the bottom, each as tall as its velocities. The
    root key is marked and named, the selected zone lit, a failed zone red
    (its tooltip names the file and why).

    A click selects a zone, dragging a span's left or right edge moves its
    key range and its top or bottom edge its velocity range (told once, on
    release), and the × on the selected zone removes it while others
    remain. It shows the installed picture the editor hands it and changes
    nothing itself: what it is asked goes to the editor's callbacks. */
class ZoneMapView : public juce::Component,
                    public juce::TooltipClient,
                    private juce::ChangeListener
{
public:
    /** keys: the strip whose keys the spans follow; it outlives the view. */
    explicit ZoneMapView (KeyboardStrip& keys);
    ~ZoneMapView() override;

    /** Shows the instrument and the zone selected; repaints only when
        either changed. */
    void show (std::shared_ptr<const InstalledInstrument> instrument, int selectedZone);

    struct Ranges
    {
        int lowKey = Zone::lowestKey, highKey = Zone::highestKey;
        int lowVelocity = Zone::softestVelocity, highVelocity = Zone::loudestVelocity;
    };

    std::function<void (int zone)> onZoneClicked;
    std::function<void (int zone, Ranges ranges)> onRangesChanged;
    std::function<void (int zone)> onRemoveClicked;

    /** Where a zone's span lies in the view (empty when none or out of
        sight), and the × that removes it; for tests. */
    juce::Rectangle<float> getSpan (int zone) const;
    juce::Rectangle<float> getRemoveButton (int zone) const;

    /** The key under x, a position in the view, as the strip has it. */
    int keyAt (float x) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** The wheel scrolls the strip, and the map with it. */
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    /** What the tooltip says with the mouse at position: the zone's file,
        root and ranges, or why its load failed. */
    juce::String tooltipAt (juce::Point<float> position) const;
    juce::String getTooltip() override { return tooltipAt (getMouseXYRelative().toFloat()); }

private:
    enum class Edge { none, low, high, bottom, top };

    struct Grab
    {
        int zone = -1;
        Edge edge = Edge::none;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    juce::Rectangle<float> spanOf (const Ranges& ranges) const;
    Ranges rangesOf (int zone) const;
    int velocityAt (float y) const;
    Grab grabAt (juce::Point<float> position) const;
    std::optional<int> zoneAt (juce::Point<float> position) const;
    juce::Rectangle<float> keysInSight() const;
    void paintZone (juce::Graphics& g, int zone);
    bool removable() const;

    KeyboardStrip& strip;
    std::shared_ptr<const InstalledInstrument> shown;
    int selected = 0;
    Grab dragged;
    Ranges dragRanges;   // the dragged zone's ranges while the mouse is down
    bool moved = false;
};
