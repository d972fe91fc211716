#pragma once

#include "tovrin/juce/ImageKnob.h"

namespace tovrin
{

/** The large knob of an editor: an ImageKnob drawn from the large filmstrip.
    The same class, not a subclass: a knob observes its parameter from the
    end of ImageKnob's constructor, and a subclass's constructor would
    rewrite the object's vtable pointer while another thread may already be
    calling it. */
using ImageKnobLarge = ImageKnob;

} // namespace tovrin
