#pragma once

#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/PluginParameterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tovrin
{

/** A rotary knob bound to a parameter's scaled value (0 to 1) and drawn from
    a vertical filmstrip of square frames, minimum at the top. The frame shown
    is the value times the last frame's index, truncated: only the value 1
    shows the last frame.

    Turning the knob queues scaled changes with the knob as sender; changes
    from elsewhere (the host, a label, a restored state) move it without
    coming back as changes of its own.

    Made for tuning: a vertical drag moves the value by the pixels of drag
    over setDragDistance's full-range distance (Shift: ten times finer), a
    wheel notch moves it by what ten pixels of drag do (Shift: one), a
    double-click returns it to the parameter's default, and the tooltip
    shows the parameter's name, value and unit. While the mouse is over it
    or drags it, the knob asks for its value to be shown (onReadoutChanged),
    so a window can show it beside the knob rather than under the cursor. The knob draws into its
    bounds whatever their size; an image set named like the strip plus
    "_2x", drawn at twice the size, is used where a pixel of the screen is
    smaller than one of the knob's.

    Final: it starts observing last in its constructor, and the constructor
    of a subclass would still be writing the object while the dispatcher
    thread may call it.
*/
class ImageKnob final : public juce::Slider,
                        public PluginParameterComponent
{
public:
    ImageKnob (ConcurrentParameterSet& parameters,
               const std::string& name,
               const ResourceCache* resources,
               const juce::String& imageName);
    ~ImageKnob() override;

    void paint (juce::Graphics& g) override;
    void valueChanged() override;
    void startedDragging() override;
    void stoppedDragging() override;

    /** Called on the dispatcher thread: moves the knob on the message thread. */
    void onParameterUpdated (const Parameter* parameter) override;

    /** The filmstrip frame the knob shows now. */
    int getFrameIndex() const;

    /** Pixels of vertical drag that move the value over its whole range. */
    void setDragDistance (double pixels) noexcept { dragDistance = pixels; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    /** The parameter's name, value and unit, and how to turn and reset it. */
    juce::String getTooltip() override;

    /** The parameter's value with its unit, as the tooltip shows it. */
    juce::String getValueText() const;

    /** True while the mouse is over the knob or dragging it. */
    bool wantsReadout() const noexcept { return hovered || dragged; }

    /** Called on the message thread when wantsReadout or the value shown changes. */
    std::function<void (ImageKnob&)> onReadoutChanged;

    /** Shift makes a drag or a wheel notch this many times finer. */
    static constexpr double fineFactor = 10.0;

    /** Pixels of drag a wheel notch stands for. */
    static constexpr double pixelsPerWheelNotch = 10.0;

private:
    void showParameterValue();
    juce::String withUnit (const juce::String& value) const;
    void setReadout (bool isHovered, bool isDragged);
    void moveBy (double pixels, bool fine);
    const juce::Image& stripFor (juce::Graphics& g) const;

    int frameSize = 0;
    double lastFrameIndex = 0.0;
    juce::Image largeStrip;   // the strip at twice the size, if there is one
    double dragDistance = 250.0;
    float lastDragY = 0.0f;
    bool hovered = false;
    bool dragged = false;
    MessageThreadCall parameterChanged;
};

} // namespace tovrin
