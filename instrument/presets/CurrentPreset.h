#pragma once

#include "tovrin/core/ParameterSet.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

/** Which preset the instrument plays and whether its sound was edited since:
    the parameters' values as the preset left them, against which the ones
    of now are compared. Hosts ask from their threads and the window from
    the message thread; never the audio thread. */
class CurrentPreset
{
public:
    /** A preset of this name (and factory program; -1: a user's) was
        loaded or saved, leaving the parameters as they are now. */
    void chosen (const juce::String& name, int program, const tovrin::ParameterSet& parameters);

    /** A state that is no preset (a project) was restored. */
    void cleared();

    juce::String getName() const;

    /** The factory program chosen last (0 until one is), which hosts show;
        it stays while a user's preset plays, as hosts know only these. */
    int getProgram() const;

    bool isUserPreset() const;

    /** Some parameter differs from what the preset left. */
    bool isEdited (const tovrin::ParameterSet& parameters) const;

private:
    using Values = std::vector<std::pair<double, std::string>>;
    static Values valuesOf (const tovrin::ParameterSet& parameters);

    mutable std::mutex lock;
    juce::String name;
    int program = 0;
    bool userPreset = false;
    Values values;
};
