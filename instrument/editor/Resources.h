#pragma once

#include "tovrin/juce/ResourceCache.h"

#include <memory>

namespace Resources
{

/** A new cache holding the pictures of the editor's image controls: the
    knob filmstrip under "large_knob". Every editor gets one of its own. */
std::unique_ptr<tovrin::ResourceCache> getCache();

} // namespace Resources
