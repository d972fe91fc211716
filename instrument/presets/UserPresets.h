#pragma once

#include <juce_core/juce_core.h>

/** The presets a user saved: `.murvane` files in the Presets folder of the
    user's data folder (UserSettingsFile::dataFolder). Reads and writes of
    these files may block on a stalled mount, so callers make them off the
    message thread (PresetFile). */
class UserPresets
{
public:
    static constexpr const char* extension = ".murvane";

    /** The folder (not created). */
    static juce::File folder();

    /** The presets in folder (the one above, found beforehand: the
        environment is the calling thread's to read), by name; none if it
        cannot be read. */
    static juce::Array<juce::File> list (const juce::File& presetFolder);

    /** The file a preset of this name is saved to: the name made safe for a
        file name, in the folder; an empty File for a name with nothing
        left. */
    static juce::File fileFor (const juce::String& name);
};
