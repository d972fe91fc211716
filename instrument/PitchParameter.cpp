#include "instrument/PitchParameter.h"

#include "instrument/zones/NoteName.h"

#include <cctype>

std::optional<double> PitchParameter::valueForName (const std::string& text) const
{
    // NoteName reads MIDI note numbers too; here a number is hertz, so only
    // what starts with a note's letter is a name.
    const auto first = text.find_first_not_of (" \t");

    if (first == std::string::npos || ! std::isalpha ((unsigned char) text[first]))
        return std::nullopt;

    const auto parsed = NoteName::parse (text);

    if (! parsed.isNote())
        return std::nullopt;

    return NoteName::frequencyOf (parsed.note);
}
