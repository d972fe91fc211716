/*
 * Takes a snapshot of the parameters' values and texts when a preset is chosen and compares a
 * fresh one with it to tell edits, one mutex guarding the stored state.
 */
#include "instrument/presets/CurrentPreset.h"

#include "tovrin/core/Parameter.h"

void CurrentPreset::chosen (const juce::String& presetName, int factoryProgram, const tovrin::ParameterSet& parameters)
{
    // Read before the lock is taken, so that no parameter is called while it is held.
    auto now = valuesOf (parameters);
    const std::lock_guard<std::mutex> guard (lock);
    name = presetName;
    userPreset = factoryProgram < 0;

    // A user's preset (-1) keeps the last program: after program 3, getProgram still gives 3.
    if (factoryProgram >= 0)
        program = factoryProgram;

    values = std::move (now);
}

void CurrentPreset::cleared()
{
    const std::lock_guard<std::mutex> guard (lock);
    name.clear();
    userPreset = false;
    values.clear();
}

juce::String CurrentPreset::getName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return name;
}

int CurrentPreset::getProgram() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return program;
}

bool CurrentPreset::isUserPreset() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return userPreset;
}

bool CurrentPreset::isEdited (const tovrin::ParameterSet& parameters) const
{
    const auto now = valuesOf (parameters);
    const std::lock_guard<std::mutex> guard (lock);
    // Without a name, as after cleared(), there is no preset to differ from, so nothing counts as
    // edited.
    return ! name.isEmpty() && now != values;
}

CurrentPreset::Values CurrentPreset::valuesOf (const tovrin::ParameterSet& parameters)
{
    // The text too: a path or a name holds no number.
    Values result;
    result.reserve (parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
        if (const auto* parameter = parameters.get ((int) i))
            result.emplace_back (parameter->getValue(), parameter->getDisplayText());

    return result;
}
