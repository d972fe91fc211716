#pragma once

#include <juce_core/juce_core.h>

/** Where this user's settings of the instrument are kept, as Linux desktops
    keep them: `$XDG_CONFIG_HOME/Nembrisk/Murvane.settings`, or under
    `~/.config` when the variable is unset or not an absolute path.

    Earlier versions wrote them to `~/Nembrisk/Murvane.settings`; that file
    is copied to the new place the first time the new one is asked for and
    does not exist yet, and is read no more after that. */
class UserSettingsFile
{
public:
    /** The settings file, the old one brought over when there is one. */
    static juce::File get();

    /** The folder of this user's settings (not created). */
    static juce::File folder();

    /** The folder of this user's own files of the instrument, as presets:
        `$XDG_DATA_HOME/Nembrisk/Murvane`, or under `~/.local/share` when the
        variable is unset or not an absolute path (not created). */
    static juce::File dataFolder();

    /** Where the settings were kept before. */
    static juce::File oldPlace();

    static constexpr const char* fileName = "Murvane.settings";
};
