// Notes by name, by number and with cents, and back.

#include "instrument/zones/NoteName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Checks the conversions of NoteName: text to a note number, a number to text, and numbers to and
// from hertz. Notes are fractional numbers with C4 at 60 and a cent worth 0.01. Tables fix the
// expected results, and a sweep then feeds what format writes back to parse. Only parse is held to
// the keys 0 to 127: format still writes -1 as B-2.
TEST (NoteName, ReadsNamesNumbersAndCents)
{
    // The octave belongs to the letter before its accidental moves it, so Cb4 is 60 - 1 = 59 and
    // B#3 is 59 + 1 = 60.
    const struct
    {
        const char* text;
        double note;
    } notes[] = {
        { "C4", 60 },   { "c4", 60 },      { "F#2", 42 },      { "Bb3", 58 },       { "b3", 59 },
        { "Cb4", 59 },  { "B#3", 60 },     { "A4", 69 },       { "C-1", 0 },        { "G9", 127 },
        { "60", 60 },   { "69.5", 69.5 },  { "0", 0 },         { " E4 ", 64 },      { "A4+12c", 69.12 },
        { "C#2 -5c", 36.95 }, { "60+50c", 60.5 }, { "D4 +0.5c", 62.005 },
    };
    for (const auto& n : notes)
    {
        SCOPED_TRACE (n.text);
        const auto parsed = NoteName::parse (n.text);
        ASSERT_TRUE (parsed.isNote()) << parsed.error;
        EXPECT_NEAR (parsed.note, n.note, 1e-9);
    }
}

TEST (NoteName, NamesWhatIsNoNoteOrBeyondTheKeys)
{
    // Well-formed text can still miss the keys: G#9 comes to 128, and C-1-1c to 0 - 0.01 = -0.01.
    const struct
    {
        const char* text;
        const char* says;
    } errors[] = {
        { "", "is not a note" },         { "H4", "is not a note" },    { "C", "is not a note" },
        { "C4+12", "is not a note" },    { "C4 12c", "is not a note" }, { "C4x", "is not a note" },
        { "C4+-5c", "is not a note" },   { "C4.5", "is not a note" },   { "-1", "is not a note" },
        { "nan", "is not a note" },      { "C##4", "is not a note" },   { "G#9", "beyond the keys" },
        { "128", "beyond the keys" },    { "C-1-1c", "beyond the keys" },
    };
    for (const auto& e : errors)
    {
        SCOPED_TRACE (e.text);
        const auto parsed = NoteName::parse (e.text);
        EXPECT_FALSE (parsed.isNote());
        EXPECT_NE (parsed.error.find (e.says), std::string::npos) << parsed.error;
        // The message quotes the input unchanged, even when it is empty.
        EXPECT_NE (parsed.error.find ("\"" + std::string (e.text) + "\""), std::string::npos) << parsed.error;
    }
}

TEST (NoteName, WritesTheNearestNoteAndTheCentsFromIt)
{
    // A tie stays with the lower note, so 60.5 is C4+50c, but 60.506 is nearer 61, and its -49.4
    // cents round to -49. Cents that round to zero are left out, as for 59.996.
    const struct
    {
        double note;
        const char* text;
    } names[] = {
        { 60, "C4" },        { 61, "C#4" },     { 0, "C-1" },         { 127, "G9" },      { 69.12, "A4+12c" },
        { 36.95, "C#2-5c" }, { 60.5, "C4+50c" }, { 60.506, "C#4-49c" }, { 59.996, "C4" }, { -1, "B-2" },
        { 135.08, "D#10+8c" },
    };
    for (const auto& n : names)
        EXPECT_EQ (NoteName::format (n.note), n.text) << n.note;

    // Every cent of the keyboard reads back as it was written.
    for (int cents = 0; cents <= 12700; ++cents)
    {
        const auto text = NoteName::format (cents / 100.0);
        const auto parsed = NoteName::parse (text);
        ASSERT_TRUE (parsed.isNote()) << text;
        ASSERT_NEAR (parsed.note, cents / 100.0, 1e-9) << text;
    }
}

TEST (NoteName, TunesA4To440Hertz)
{
    EXPECT_DOUBLE_EQ (NoteName::frequencyOf (69), 440.0);
    EXPECT_NEAR (NoteName::frequencyOf (60), 261.6256, 1e-4);
    // 880 Hz is one octave above A4, so 69 + 12.
    EXPECT_NEAR (NoteName::noteOf (880.0), 81.0, 1e-12);
    EXPECT_NEAR (NoteName::noteOf (NoteName::frequencyOf (42.37)), 42.37, 1e-12);
}
