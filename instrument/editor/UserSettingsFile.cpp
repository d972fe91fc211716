#include "instrument/editor/UserSettingsFile.h"

#include <cstdlib>

namespace
{
constexpr const char* vendorFolder = "Nembrisk";

juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The folder an XDG variable names, or its default under the home folder. */
juce::File xdgFolder (const char* variable, const char* defaultUnderHome)
{
    // A relative value is no place at all: the desktop rules say to ignore it.
    const juce::String value = juce::String::fromUTF8 (std::getenv (variable));
    return juce::File::isAbsolutePath (value) ? juce::File (value) : home().getChildFile (defaultUnderHome);
}
} // namespace

juce::File UserSettingsFile::folder()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile (vendorFolder);
}

juce::File UserSettingsFile::dataFolder()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share").getChildFile (vendorFolder).getChildFile ("Murvane");
}

juce::File UserSettingsFile::oldPlace()
{
    return home().getChildFile (vendorFolder).getChildFile (fileName);
}

juce::File UserSettingsFile::get()
{
    const auto file = folder().getChildFile (fileName);

    // Only a regular file is brought over: a link or a device there is
    // nothing an earlier version wrote.
    if (const auto old = oldPlace(); ! file.exists() && old.existsAsFile() && ! old.isSymbolicLink())
        if (file.getParentDirectory().createDirectory())
            old.copyFileTo (file);

    return file;
}
