#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The presets compiled into the plug-in (the files of presets/factory/),
    in the order of their names, which is the order hosts list them in as
    programs. Each is a saved state with its sample's copy. */
class FactoryPresets
{
public:
    struct Preset
    {
        juce::String name;   ///< the file's name without its extension
        const char* data = nullptr;
        int size = 0;
    };

    static const std::vector<Preset>& all();
};
