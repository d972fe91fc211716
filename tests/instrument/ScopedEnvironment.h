#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

/** The environment a user's settings are found by, set for a test and
    put back after it. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String::fromUTF8 (old);
        set (value);
    }

    ~ScopedEnvironment() { set (previous); }

    void set (const std::optional<juce::String>& value)
    {
        if (value)
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};
