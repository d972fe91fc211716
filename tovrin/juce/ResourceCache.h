#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unordered_map>

namespace tovrin
{

/** Pictures for parameter-bound controls, decoded once from embedded image
    files and found by name. A name is reduced to its ASCII letters and digits
    before it is stored or looked up, so "large_knob", "largeknob" and
    "large-knob" name the same set.

    The cache owns its image sets; controls keep pointers into it, so it must
    outlive every control that asked it for pictures.
*/
class ResourceCache
{
public:
    /** Up to three pictures of one control; only `normal` is drawn by the
        image controls, the other two are null unless given. */
    class ImageStates
    {
    public:
        ImageStates (juce::Image normalImage, juce::Image second, juce::Image third);
        virtual ~ImageStates() = default;

        juce::Image normal;
        juce::Image secondState;
        juce::Image thirdState;
    };

    ResourceCache() = default;
    virtual ~ResourceCache();

    ResourceCache (const ResourceCache&) = delete;
    ResourceCache& operator= (const ResourceCache&) = delete;

    /** Decodes the images through JUCE's image cache and stores them under
        the name, replacing an earlier set of the same name. Bytes that do not
        decode give a null image; a second or third image without data stays
        null. */
    virtual void add (juce::String name,
                      const char* normalData, int normalSize,
                      const char* secondData = nullptr, int secondSize = 0,
                      const char* thirdData = nullptr, int thirdSize = 0);

    /** The set stored under the name, or null. */
    virtual const ImageStates* get (const juce::String& name) const;
    virtual const ImageStates* operator[] (const juce::String& name) const;

private:
    static juce::String keyFor (const juce::String& name);
    static juce::Image decode (const char* data, int size);

    std::unordered_map<juce::String, std::unique_ptr<ImageStates>> images;
};

} // namespace tovrin
