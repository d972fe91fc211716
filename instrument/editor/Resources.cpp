#include "instrument/editor/Resources.h"

#include "ResourcesBinaryData.h"

namespace Resources
{

std::unique_ptr<tovrin::ResourceCache> getCache()
{
    auto cache = std::make_unique<tovrin::ResourceCache>();
    cache->add ("large_knob", large_knob_png, large_knob_pngSize, nullptr, 0, nullptr, 0);
    return cache;
}

} // namespace Resources
