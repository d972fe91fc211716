#pragma once

#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/PluginParameterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovrin
{

/** A rotary knob bound to a parameter's scaled value (0 to 1) and drawn from
    a vertical filmstrip of square frames, minimum at the top. The frame shown
    is the value times the last frame's index, truncated: only the value 1
    shows the last frame.

    Turning the knob queues scaled changes with the knob as sender; changes
    from elsewhere (the host, a label, a restored state) move it without
    coming back as changes of its own.
*/
class ImageKnob : public juce::Slider,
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

private:
    void showParameterValue();

    juce::Rectangle<int> frameRect;
    int frameSize = 0;
    double lastFrameIndex = 0.0;
    MessageThreadCall parameterChanged;
};

} // namespace tovrin
