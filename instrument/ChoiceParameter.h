/*
 * Turns one barred string into a list of names whose positions are the parameter's values, so the
 * range, the display text and the lookup by name all follow from it.
 */
#pragma once

#include "tovrin/core/IntegerParameter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

/** A whole number from 0 that hosts show, and read, by the name of each
    value ("poly", "mono", "legato"); a number is read too. */
class ChoiceParameter : public tovrin::IntegerParameter
{
public:
    /** The names of 0, 1, ..., between bars ("poly|mono|legato"). */
    ChoiceParameter (const std::string& name, const std::string& barredNames, int defaultValue)
        : tovrin::IntegerParameter (name, 0, (int) split (barredNames).size() - 1, defaultValue),
          names (split (barredNames))
    {
    }

    std::string getDisplayText() const override { return nameOf (getValue()); }
    std::string getDisplayTextForScaledValue (double scaled) const override { return nameOf (fromScaledValue (scaled)); }

    /* Matches whole names, case included; of two equal names the lower value wins. */
    std::optional<double> valueForName (const std::string& text) const override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == text)
                return (double) i;

        return std::nullopt;
    }

private:
    /* Never empty, since split returns at least one part, so nameOf's clamp has valid bounds. */
    std::vector<std::string> names;

    std::string nameOf (double value) const
    {
        /* Clamped before the cast, as a negative would wrap: with three names, 1.5 gives 2, 7
           gives 2 and -1 gives 0. */
        const auto i = (size_t) std::clamp ((long) std::lround (value), 0L, (long) names.size() - 1);
        return names[i];
    }

    static std::vector<std::string> split (const std::string& barred)
    {
        std::vector<std::string> parts;

        for (size_t start = 0;;)
        {
            const auto end = barred.find ('|', start);
            /* Without a further bar, npos - start still covers the rest; "a||b" keeps its empty
               middle name. */
            parts.push_back (barred.substr (start, end - start));

            if (end == std::string::npos)
                return parts;

            start = end + 1;
        }
    }
};
