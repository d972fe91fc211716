#include "instrument/presets/UserPresets.h"

#include "instrument/editor/UserSettingsFile.h"

juce::File UserPresets::folder()
{
    return UserSettingsFile::dataFolder().getChildFile ("Presets");
}

juce::Array<juce::File> UserPresets::list (const juce::File& presetFolder)
{
    auto files = presetFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    files.sort();
    return files;
}

juce::File UserPresets::fileFor (const juce::String& name)
{
    // A name is a file in the folder and nowhere else: no separators, no
    // leading dots that would hide it or climb out.
    const auto safe = juce::File::createLegalFileName (name.trim()).trimCharactersAtStart (". ");

    if (safe.isEmpty())
        return {};

    return folder().getChildFile (safe + extension);
}
