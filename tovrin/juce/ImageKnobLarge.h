#pragma once

#include "tovrin/juce/ImageKnob.h"

namespace tovrin
{

/** The large knob of an editor: an ImageKnob drawn from the large filmstrip. */
class ImageKnobLarge : public ImageKnob
{
public:
    using ImageKnob::ImageKnob;
};

} // namespace tovrin
