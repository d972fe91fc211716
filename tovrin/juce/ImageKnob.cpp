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
        lastFrameIndex = static_cast<double> (images->normal.getHeight() / frameSize - 1);
        frameRect = { 0, 0, frameSize, frameSize };
    }
    setRange (0.0, 1.0, 0.0);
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

    frameRect.setY (getFrameIndex() * frameSize);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (images->normal, 0, 0, frameSize, frameSize,
                 frameRect.getX(), frameRect.getY(), frameRect.getWidth(), frameRect.getHeight());
}

void ImageKnob::valueChanged()
{
    onValueChanged (getValue());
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
        setValue (shown->getScaledValue(), juce::dontSendNotification);
}

} // namespace tovrin
