#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>

/** A new folder in the temporary directory, made atomically (mkdtemp), so
    that test programs running side by side never share one. Empty File on
    failure. */
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix)
                               .getFullPathName() + "-XXXXXX").toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}
