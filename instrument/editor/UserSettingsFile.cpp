#include "instrument/editor/UserSettingsFile.h"

#include <cstdlib>

namespace
{
constexpr const char* vendorFolder = "Nembrisk";

juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

juce::File UserSettingsFile::folder()
{
    // A relative value is no place at all: the desktop rules say to ignore it.
    const juce::String configHome = juce::String::fromUTF8 (std::getenv ("XDG_CONFIG_HOME"));
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : home().getChildFile (".config");
    return base.getChildFile (vendorFolder);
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
