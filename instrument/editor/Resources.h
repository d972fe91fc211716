#pragma once

#include "tovrin/juce/ResourceCache.h"

#include <memory>

namespace Resources
{

/** A new cache holding the pictures of the editor's image controls: the
    knob filmstrips under "large_knob" and "small_knob", and each drawn at
    twice the size under the same name with "_2x". Every editor gets one
    of its own. */
std::unique_ptr<tovrin::ResourceCache> getCache();

} // namespace Resources
