/*
 * Hands each caller a newly built cache, owned by that caller alone, with four embedded PNG images
 * registered by name, data and byte size.
 */
#include "instrument/editor/Resources.h"

#include "ResourcesBinaryData.h"

namespace Resources
{

std::unique_ptr<tovrin::ResourceCache> getCache()
{
    auto cache = std::make_unique<tovrin::ResourceCache>();
    cache->add ("large_knob", large_knob_png, large_knob_pngSize);
    cache->add ("large_knob_2x", large_knob_2x_png, large_knob_2x_pngSize);
    cache->add ("small_knob", small_knob_png, small_knob_pngSize);
    cache->add ("small_knob_2x", small_knob_2x_png, small_knob_2x_pngSize);
    return cache;
}

} // namespace Resources
