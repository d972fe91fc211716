/*
 * Draws a rotary control from a filmstrip and keeps it in step with a parameter in both
 * directions. A drag or wheel turn ends in moveBy, whose synchronous setValue runs valueChanged,
 * which queues the change for the parameter set and refreshes the readout. A change from elsewhere
 * arrives in onParameterUpdated, is posted, and reaches showParameterValue on the message thread,
 * which sets the slider without a notification so that nothing is queued back. The hovered and
 * dragged flags, which the mouse handlers set through setReadout, decide whether the readout
 * callback runs.
 */
#include "tovrin/juce/ImageKnob.h"

#include "tovrin/core/Parameter.h"

namespace tovrin
{

ImageKnob::ImageKnob (ConcurrentParameterSet& parameters,
                      const std::string& name,
                      const ResourceCache* resources,
                      const juce::String& imageName)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      PluginParameterComponent (parameters, name, resources, imageName),
      parameterChanged ([this] { showParameterValue(); })
{
    if (const auto* images = getImageStates(); images != nullptr && images->normal.isValid())
    {
        frameSize = images->normal.getWidth();
        // Whole frames only: a strip 64 wide and 6464 high has 101 frames, so the last index is
        // 100 and the value 0.5 shows frame 50.
        lastFrameIndex = static_cast<double> (images->normal.getHeight() / frameSize - 1);
    }

    // frameSize stays 0 without a valid normal strip, so testing it first guards the
    // getImageStates() dereference that follows. Both sides must be exactly doubled, since paint
    // uses the same frame index for either strip.
    if (resources != nullptr)
        if (const auto* large = resources->get (imageName + "_2x"); large != nullptr && frameSize > 0
                && large->normal.getWidth() == 2 * frameSize && large->normal.getHeight() == 2 * getImageStates()->normal.getHeight())
            largeStrip = large->normal;

    setRange (0.0, 1.0, 0.0);

    if (const auto* shown = getParameter())
        setDoubleClickReturnValue (true, shown->toScaledValue (shown->getDefaultValue()));

    // Observing first: a change that lands between the two is posted.
    startObserving();
    showParameterValue();
}

ImageKnob::~ImageKnob()
{
    // No callback may run into a knob that is half gone.
    unbind();
}

int ImageKnob::getFrameIndex() const
{
    return static_cast<int> (getValue() * lastFrameIndex);
}

void ImageKnob::paint (juce::Graphics& g)
{
    if (isMouseOver (false) && ! isMouseButtonDown())
        onMouseOver();

    const auto* images = getImageStates();
    if (images == nullptr || frameSize <= 0)
        return;

    const auto& strip = stripFor (g);
    const int size = strip.getWidth();
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (strip, 0, 0, getWidth(), getHeight(), 0, getFrameIndex() * size, size, size);
}

const juce::Image& ImageKnob::stripFor (juce::Graphics& g) const
{
    // Screen pixels per strip pixel: a 64-pixel frame in a knob 64 wide on a display of scale 2
    // gives 2.0, so the large strip is used.
    const auto pixelsPerPoint = g.getInternalContext().getPhysicalPixelScaleFactor() * (float) getWidth() / (float) frameSize;
    return largeStrip.isValid() && pixelsPerPoint > 1.01f ? largeStrip : getImageStates()->normal;
}

void ImageKnob::mouseDown (const juce::MouseEvent& event)
{
    lastDragY = event.position.y;
    juce::Slider::mouseDown (event);
    setReadout (hovered, true);
}

void ImageKnob::mouseUp (const juce::MouseEvent& event)
{
    juce::Slider::mouseUp (event);
    setReadout (contains (event.position), false);
}

void ImageKnob::mouseEnter (const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter (event);
    setReadout (true, dragged);
}

void ImageKnob::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);
    setReadout (false, dragged);
}

void ImageKnob::setReadout (bool isHovered, bool isDragged)
{
    // Compared before the flags are overwritten: pressing a hovered knob, or releasing over it,
    // leaves the readout wanted, so the callback does not run again.
    const bool changed = wantsReadout() != (isHovered || isDragged);
    hovered = isHovered;
    dragged = isDragged;

    if (changed && onReadoutChanged)
        onReadoutChanged (*this);
}

void ImageKnob::mouseDrag (const juce::MouseEvent& event)
{
    // From the last position, not the drag's start: Shift can be pressed
    // or let go in the middle of a drag without a jump.
    const double pixels = lastDragY - event.position.y;
    lastDragY = event.position.y;

    // Slider's own mouseDrag is not called, so moveBy alone moves the value.
    if (isEnabled() && ! event.mods.isPopupMenu())
        moveBy (pixels, event.mods.isShiftDown());
}

void ImageKnob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis wins, with horizontal negated: deltaX 0.3 against deltaY 0.1 gives -0.3,
    // one notch down unless the wheel is reversed.
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (! isEnabled() || delta == 0.0f)
        return;

    // A notch, however large the platform's delta, is one step.
    const double notches = (wheel.isReversed ? -1.0 : 1.0) * (delta > 0.0f ? 1.0 : -1.0);
    // The synchronous setValue in moveBy queues the change before the gesture ends.
    beginGesture();
    moveBy (notches * pixelsPerWheelNotch, event.mods.isShiftDown());
    endGesture();
}

void ImageKnob::moveBy (double pixels, bool fine)
{
    // With the default 250 pixels, a drag of 25 adds 0.1, or 0.01 with Shift.
    const double step = pixels / (dragDistance * (fine ? fineFactor : 1.0));
    setValue (juce::jlimit (0.0, 1.0, getValue() + step), juce::sendNotificationSync);
}

juce::String ImageKnob::getTooltip()
{
    const auto* shown = getParameter();

    if (shown == nullptr)
        return juce::Slider::getTooltip();

    // Short lines: the tooltip window wraps long ones at awkward places.
    return juce::String (shown->getName()) + ": " + getValueText() + "\nDrag to turn, Shift for finer"
         + "\nDouble-click: " + withUnit (juce::String (shown->getDisplayTextForScaledValue (getDoubleClickReturnValue())));
}

juce::String ImageKnob::getValueText() const
{
    const auto* shown = getParameter();
    // From the knob, which a drag moves at once, not the parameter, which
    // takes the change in its own time.
    return shown != nullptr ? withUnit (juce::String (shown->getDisplayTextForScaledValue (getValue()))) : juce::String();
}

juce::String ImageKnob::withUnit (const juce::String& value) const
{
    // Needs a bound parameter; both callers check for null first.
    const auto unit = getParameter()->getUnit();

    // A text without digits, such as "off", takes no unit.
    if (unit.empty() || ! value.containsAnyOf ("0123456789"))
        return value;

    return value + (unit == "%" || unit == "\u00d7" ? "" : " ") + juce::String::fromUTF8 (unit.c_str());
}

void ImageKnob::valueChanged()
{
    onValueChanged (getValue());

    if (wantsReadout() && onReadoutChanged)
        onReadoutChanged (*this);
}

void ImageKnob::startedDragging()
{
    beginGesture();
}

void ImageKnob::stoppedDragging()
{
    endGesture();
}

void ImageKnob::onParameterUpdated (const Parameter*)
{
    parameterChanged.post();
}

void ImageKnob::showParameterValue()
{
    if (const auto* shown = getParameter())
    {
        // Slider skips valueChanged here, so the readout is refreshed separately below.
        setValue (shown->getScaledValue(), juce::dontSendNotification);

        if (wantsReadout() && onReadoutChanged)
            onReadoutChanged (*this);
    }
}

} // namespace tovrin
