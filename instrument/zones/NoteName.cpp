/*
 * Converts between written notes, MIDI note numbers with fractions, and frequencies. Parsing
 * passes one Reader along: the note is taken first, then the cents, and whatever is left over
 * makes the text an error. Formatting rounds to whole cents before it picks the nearest key, and
 * the frequency functions are each other's inverse around A4 at 440 Hz.
 */
#include "instrument/zones/NoteName.h"

#include <array>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace
{
constexpr int semitonesPerOctave = 12;
constexpr double centsPerSemitone = 100.0;
constexpr double concertA = 440.0, concertANote = 69.0;

/** Reads the text front to back; each step takes what it understands. */
class Reader
{
public:
    // Only views the text, which must outlive the reader.
    explicit Reader (std::string_view text) : rest (text) {}

    void skipSpaces()
    {
        while (! rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix (1);
    }

    bool isAtEnd() const noexcept { return rest.empty(); }
    bool startsWithDigit() const noexcept { return ! rest.empty() && rest.front() >= '0' && rest.front() <= '9'; }

    bool take (char c)
    {
        if (rest.empty() || rest.front() != c)
            return false;
        rest.remove_prefix (1);
        return true;
    }

    std::optional<int> letterSemitone()
    {
        // C D E F G A B from C.
        static constexpr std::array<int, 7> fromA { 9, 11, 0, 2, 4, 5, 7 };
        if (rest.empty())
            return std::nullopt;
        // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can
        // be.
        const auto letter = (char) std::toupper ((unsigned char) rest.front());
        if (letter < 'A' || letter > 'G')
            return std::nullopt;
        rest.remove_prefix (1);
        return fromA[(size_t) (letter - 'A')];
    }

    // Takes the longest number at the front and leaves the rest: an int from "4+12c" is 4, with
    // "+12c" still to read. from_chars accepts a minus but no plus or leading space, and on
    // failure nothing is taken.
    template <typename Number>
    std::optional<Number> number()
    {
        Number value {};
        const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), value);
        if (error != std::errc() || end == rest.data())
            return std::nullopt;
        rest.remove_prefix ((size_t) (end - rest.data()));
        return value;
    }

private:
    std::string_view rest;
};

// A leading digit means a MIDI number, which may have a fraction; otherwise a letter, an optional
// accidental and an octave must follow each other without spaces.
std::optional<double> nameOrNumber (Reader& reader)
{
    if (reader.startsWithDigit())
        return reader.number<double>();

    const auto semitone = reader.letterSemitone();
    if (! semitone)
        return std::nullopt;
    // The letter is already taken, so in "bb3" the second b is the flat.
    const int accidental = reader.take ('#') ? 1 : reader.take ('b') ? -1 : 0;
    const auto octave = reader.number<int>();
    if (! octave)
        return std::nullopt;
    // C4 is (4 + 1) * 12 + 0 = 60, and Bb3 is 48 + 11 - 1 = 58. An accidental may cross the
    // octave: Cb4 is 59.
    return (*octave + 1) * semitonesPerOctave + *semitone + accidental;
}

/** The cents after a note, 0 without any; none when they are not written right. */
std::optional<double> centOffset (Reader& reader)
{
    reader.skipSpaces();
    if (reader.isAtEnd())
        return 0.0;
    const double sign = reader.take ('+') ? 1.0 : reader.take ('-') ? -1.0 : 0.0;
    // Requiring a digit after the sign refuses a second one, as in "+-5c", which number would
    // otherwise read.
    if (sign == 0.0 || ! reader.startsWithDigit())
        return std::nullopt;
    const auto cents = reader.number<double>();
    if (! cents || ! reader.take ('c'))
        return std::nullopt;
    return sign * *cents;
}
} // namespace

NoteName::Parsed NoteName::parse (std::string_view text)
{
    Reader reader (text);
    reader.skipSpaces();
    const auto note = nameOrNumber (reader);
    // The cents are read only after a valid note, as a failed one leaves the reader partway
    // through the text.
    const auto cents = note ? centOffset (reader) : std::nullopt;
    if (cents)
        reader.skipSpaces();
    if (! note || ! cents || ! reader.isAtEnd())
        return { 0.0, "\"" + std::string (text) + "\" is not a note: write a name such as C4, F#2 or Bb3, "
                          "or a MIDI note number, with cents after it if need be (A4+12c)." };

    // The range is checked with the cents included, so an offset can push a key at the edge out of
    // it.
    const double value = *note + *cents / centsPerSemitone;
    if (! (value >= lowestNote && value <= highestNote))
        return { 0.0, "\"" + std::string (text) + "\" is beyond the keys of MIDI, C-1 (0) to G9 (127)." };
    return { value, {} };
}

std::string NoteName::format (double note)
{
    static constexpr std::array<const char*, semitonesPerOctave> names {
        "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
    };
    // NaN would pass through the clamp below, and lround has no defined result for it.
    if (! std::isfinite (note))
        return {};
    // Far beyond any pitch, yet within what a long counts cents in.
    const auto cents = (long) std::lround (std::clamp (note, -1.0e6, 1.0e6) * centsPerSemitone);
    // Halfway between two keys counts up from the lower: C4+50c.
    const auto semitones = (long) std::ceil (((double) cents - centsPerSemitone / 2) / centsPerSemitone);
    // Lies between -49 and 50: 6050 cents give C4+50c, 6051 give C#4-49c.
    const long offset = cents - semitones * (long) centsPerSemitone;
    // floor rather than integer division keeps inOctave within 0 to 11 below note 0 too: semitone
    // -1 becomes octave -2 and index 11, B-2.
    const long octave = (long) std::floor ((double) semitones / semitonesPerOctave) - 1;
    const long inOctave = semitones - (octave + 1) * semitonesPerOctave;

    auto text = std::string (names[(size_t) inOctave]) + std::to_string (octave);
    // A negative offset brings its own minus from to_string.
    if (offset != 0)
        text += (offset > 0 ? "+" : "") + std::to_string (offset) + "c";
    return text;
}

double NoteName::frequencyOf (double note) noexcept
{
    return concertA * std::exp2 ((note - concertANote) / semitonesPerOctave);
}

// A frequency of 0 gives minus infinity and a negative one NaN; format turns both into empty text.
double NoteName::noteOf (double frequency) noexcept
{
    return concertANote + semitonesPerOctave * std::log2 (frequency / concertA);
}
