/*
 * Decodes embedded image data into picture sets and hands out pointers to them by name. Both add
 * and get pass the name through keyFor, so spellings that reduce to the same key share one set.
 */
#include "tovrin/juce/ResourceCache.h"

#include "tovrin/core/Parameter.h"

namespace tovrin
{

ResourceCache::ImageStates::ImageStates (juce::Image normalImage, juce::Image second, juce::Image third)
    : normal (std::move (normalImage)),
      secondState (std::move (second)),
      thirdState (std::move (third))
{
}

ResourceCache::~ResourceCache()
{
    // Cleared before the call below, which frees only pictures nobody else refers to; left to the
    // member's own destruction, they would still count as used.
    images.clear();
    // Our sets held the last references of most decoded pictures.
    juce::ImageCache::releaseUnusedImages();
}

void ResourceCache::add (juce::String name,
                         const char* normalData, int normalSize,
                         const char* secondData, int secondSize,
                         const char* thirdData, int thirdSize)
{
    auto normal = decode (normalData, normalSize);
    auto second = secondData != nullptr && secondSize > 0 ? decode (secondData, secondSize) : juce::Image();
    auto third = thirdData != nullptr && thirdSize > 0 ? decode (thirdData, thirdSize) : juce::Image();
    // Replacing a set destroys the earlier one and leaves pointers from get dangling. Adding other
    // names moves no set, since the map holds them by pointer.
    images[keyFor (name)] = std::make_unique<ImageStates> (std::move (normal), std::move (second), std::move (third));
}

const ResourceCache::ImageStates* ResourceCache::get (const juce::String& name) const
{
    const auto found = images.find (keyFor (name));
    return found != images.end() ? found->second.get() : nullptr;
}

const ResourceCache::ImageStates* ResourceCache::operator[] (const juce::String& name) const
{
    return get (name);
}

juce::String ResourceCache::keyFor (const juce::String& name)
{
    // For example, "large_knob_2x" becomes "largeknob2x".
    return juce::String::fromUTF8 (Parameter::makeSafeName (name.toStdString()).c_str());
}

juce::Image ResourceCache::decode (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

} // namespace tovrin
