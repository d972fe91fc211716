#pragma once

#include <string>
#include <string_view>

/** Notes as musicians write them and as MIDI numbers them, for a zone's root
    typed in the window or given to murvane-render.

    Middle C is C4, MIDI note 60 (so A4 is 69, 440 Hz in equal temperament,
    and C-1 is note 0). A name is a letter A to G in either case, at most one
    sharp (#) or flat (b), and an octave; a MIDI note number may have a
    fraction. Either may be followed by a cent offset, signed and ending in
    c, with or without a space before it: "C4", "F#2", "Bb3", "60",
    "A4+12c", "C#2 -5c", "69.5". */
class NoteName
{
public:
    /** A fractional MIDI note, or the reason the text is none. */
    struct Parsed
    {
        double note = 0.0;
        std::string error;

        bool isNote() const noexcept { return error.empty(); }
    };

    static constexpr double lowestNote = 0.0;
    static constexpr double highestNote = 127.0;

    /** Notes 0 to 127 (C-1 to G9), cents included; anything else is an error. */
    static Parsed parse (std::string_view text);

    /** The nearest note's name, sharps for the black keys, and the cents
        from it when they round to any: "A4", "C#2-5c", "C4+50c" (halfway
        from the lower key). Empty for what is no number. */
    static std::string format (double note);

    static double frequencyOf (double note) noexcept;
    static double noteOf (double frequency) noexcept;
};
