#pragma once

#include "tovrin/core/FrequencyParameter.h"

/** A pitch in hertz that also takes a note's name, with cents after it if
    need be ("G3", "A4+12c", "C#2 -5c"; middle C is C4), as a musician
    writes a sample's pitch. A number stays a number of hertz: "60" is
    60 Hz, not MIDI note 60. */
class PitchParameter : public tovrin::FrequencyParameter
{
public:
    using tovrin::FrequencyParameter::FrequencyParameter;

    /** The frequency of a note's name (NoteName); none for anything else,
        numbers included. */
    std::optional<double> valueForName (const std::string& text) const override;
};
