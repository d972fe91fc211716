/*
 * Builds the list of embedded presets from the generated resource table at the first call and
 * hands out that same list afterwards.
 */
#include "instrument/presets/FactoryPresets.h"

#include "FactoryPresetsBinaryData.h"

#include <algorithm>

const std::vector<FactoryPresets::Preset>& FactoryPresets::all()
{
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> list;

        for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
        {
            const auto* resource = FactoryPresetData::namedResourceList[i];
            const juce::String file = FactoryPresetData::getNamedResourceOriginalFilename (resource);
            Preset preset { juce::File::createFileWithoutCheckingPath (file).getFileNameWithoutExtension(), nullptr, 0 };
            // The call fills in size as well; the preset points to the embedded bytes and holds no
            // copy.
            preset.data = FactoryPresetData::getNamedResource (resource, preset.size);
            list.push_back (preset);
        }

        // Natural order puts "Pad 2" before "Pad 10", which plain text order would not.
        std::sort (list.begin(), list.end(), [] (const Preset& a, const Preset& b) { return a.name.compareNatural (b.name) < 0; });
        return list;
    }();

    return presets;
}
