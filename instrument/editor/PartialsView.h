#pragma once

#include <vector>

#include "instrument/editor/PartialsOverview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The window's picture of the sound: the analysed partials as lines over
    time (across) and frequency (up, logarithmic), brighter the louder, with
    both axes marked (seconds along the top, every other C up the left), a
    thin playhead for each sounding note, and the hold point as a marker
    that can be dragged. A message (a load under way, a failure) shows over
    it.

    It draws from a PartialsOverview, made once per load off the message
    thread; the partials, the message and the counts are drawn into a
    cached picture when they change, so a frame only draws that picture and
    the lines of the playheads and the marker, allocating nothing of its
    own. It repaints only when something it shows has moved.
*/
class PartialsView : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    static constexpr int maxPlayheads = 16;
    using Playheads = std::array<float, maxPlayheads>;

    PartialsView();

    /** Shows a new picture of the partials (null: none). */
    void setOverview (std::shared_ptr<const PartialsOverview> newOverview);
    const PartialsOverview* getOverview() const noexcept { return overview.get(); }

    /** Where the notes stand, in seconds of the sound (negative: silent). */
    void setPlayheads (const Playheads& playheads);

    /** The hold point in percent of the sound's length; negative: off. */
    void setHoldPercent (double percent);
    double getHoldPercent() const noexcept { return holdPercent; }

    /** A line shown over the partials (empty: none). */
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }

    /** Called with the percent of the sound's length where the user drags
        the hold marker, and when the drag starts and ends. */
    std::function<void (double)> onHoldDragged;
    std::function<void()> onHoldDragStarted, onHoldDragEnded;

    /** The x of a time of the sound in the view; for tests. */
    float xOfTime (double seconds) const noexcept;

    /** A label of an axis and where it sits: the y of a note on the
        frequency axis, the x of a time on the time axis. */
    struct AxisLabel
    {
        juce::String text;
        float position;
    };

    /** The frequency axis: every other C (C0 to C8) that falls in the view. */
    std::vector<AxisLabel> noteLabels() const;

    /** The time axis: seconds, in steps far enough apart to read; none
        while no sound is shown. */
    std::vector<AxisLabel> timeLabels() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void redrawCache (float pixelsPerPoint);
    void drawMessage (juce::Graphics& g) const;
    void drawAxes (juce::Graphics& g) const;
    double percentAt (float x) const noexcept;

    std::shared_ptr<const PartialsOverview> overview;
    juce::Image partialsImage;   // the overview coloured, at its own size
    juce::Image cache;           // partials, counts and message, at the screen's pixels
    float cachedPixelsPerPoint = 0.0f;
    bool cacheStale = true;

    Playheads playheadTimes {};
    double holdPercent = -1.0;
    bool draggingHold = false;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartialsView)
};
