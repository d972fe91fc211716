#include "tovrin/core/StateChunk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <system_error>

namespace tovrin
{

namespace
{
/** Decodes one UTF-8 character at text[i], advancing i; false when the
    bytes there are not well-formed UTF-8 (stray or missing continuation
    bytes, overlong forms, surrogates, values above U+10FFFF). */
bool decodeUtf8 (const std::string& text, std::size_t& i, unsigned& codePoint)
{
    const auto c = (unsigned char) text[i];
    std::size_t extra;
    unsigned minimum;

    if (c < 0x80)
    {
        codePoint = c;
        ++i;
        return true;
    }
    else if ((c & 0xe0) == 0xc0)
    {
        extra = 1;
        minimum = 0x80;
        codePoint = c & 0x1f;
    }
    else if ((c & 0xf0) == 0xe0)
    {
        extra = 2;
        minimum = 0x800;
        codePoint = c & 0x0f;
    }
    else if ((c & 0xf8) == 0xf0)
    {
        extra = 3;
        minimum = 0x10000;
        codePoint = c & 0x07;
    }
    else
        return false;

    if (text.size() - i <= extra)
        return false;

    for (std::size_t k = 1; k <= extra; ++k)
    {
        const auto next = (unsigned char) text[i + k];

        if ((next & 0xc0) != 0x80)
            return false;

        codePoint = (codePoint << 6) | (next & 0x3f);
    }

    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return false;

    i += extra + 1;
    return true;
}

/** Below 0x20 only tab, LF and CR are text: a NUL in a path would cut it
    short wherever it goes next, and the others have no place in a value. */
bool isControlCharacter (unsigned codePoint)
{
    return codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' && codePoint != '\r';
}

/** Well-formed UTF-8 without control characters. */
bool isText (const std::string& text)
{
    unsigned codePoint;

    for (std::size_t i = 0; i < text.size();)
        if (! decodeUtf8 (text, i, codePoint) || isControlCharacter (codePoint))
            return false;

    return true;
}

void appendUtf8 (std::string& out, unsigned c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

void appendEscaped (std::string& out, const std::string& value)
{
    for (std::size_t i = 0; i < value.size();)
    {
        unsigned c;

        if (! decodeUtf8 (value, i, c))
        {
            c = 0xfffd;
            ++i;
        }
        else if (isControlCharacter (c))
        {
            c = 0xfffd; // the reader would refuse it
        }

        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (c >= 0x20 && c < 0x7f)
                    out += (char) c;
                else
                    out += "&#" + std::to_string (c) + ";";
        }
    }
}

bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (unsigned char) c >= 0x80;
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/** A cursor over the text with the few rules the element needs. */
class Reader
{
public:
    explicit Reader (const std::string& source) : text (source) {}

    bool atEnd() const { return position >= text.size(); }
    bool startsWith (const char* s) const
    {
        return text.compare (position, std::char_traits<char>::length (s), s) == 0;
    }

    /** True if there were any. */
    bool skipBlanks()
    {
        const auto start = position;

        while (! atEnd() && isBlank (text[position]))
            ++position;

        return position != start;
    }

    bool expect (const char* s)
    {
        if (! startsWith (s))
            return false;

        position += std::char_traits<char>::length (s);
        return true;
    }

    bool skipDeclaration()
    {
        const auto end = text.find ("?>", position);

        if (end == std::string::npos)
            return false;

        position = end + 2;
        return true;
    }

    /** A view of the text. */
    std::optional<std::string_view> name()
    {
        if (atEnd() || ! isNameStart (text[position]))
            return std::nullopt;

        const auto start = position;

        while (! atEnd() && isNameChar (text[position]))
            ++position;

        return std::string_view (text).substr (start, position - start);
    }

    std::optional<std::string> quotedValue()
    {
        if (atEnd() || (text[position] != '"' && text[position] != '\''))
            return std::nullopt;

        const char quote = text[position++];
        std::string value;

        while (! atEnd() && text[position] != quote)
        {
            const char c = text[position];

            if (c == '<')
                return std::nullopt;

            if (c != '&')
            {
                value += c;
                ++position;
            }
            else if (! reference (value))
            {
                return std::nullopt;
            }
        }

        if (atEnd())
            return std::nullopt;

        ++position;
        return value;
    }

private:
    /** A named entity or a numeric character reference, appended as UTF-8. */
    bool reference (std::string& value)
    {
        static const std::pair<const char*, char> named[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' },
        };

        for (const auto& [entity, character] : named)
        {
            if (expect (entity))
            {
                value += character;
                return true;
            }
        }

        if (! expect ("&#"))
            return false;

        const bool hex = expect ("x");
        unsigned long codePoint = 0;
        int digits = 0;

        while (! atEnd() && text[position] != ';')
        {
            const char c = text[position++];
            int digit;

            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;

            codePoint = codePoint * (hex ? 16u : 10u) + (unsigned) digit;

            if (++digits > 8 || codePoint > 0x10ffff)
                return false;
        }

        if (digits == 0 || ! expect (";") || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
            isControlCharacter ((unsigned) codePoint))
            return false;

        appendUtf8 (value, (unsigned) codePoint);
        return true;
    }

    const std::string& text;
    std::size_t position = 0;
};

/** The attribute names of one element, to refuse a name given twice in
    constant expected time per name: looking each new name up among the ones
    before it made a chunk of n attributes cost n^2 / 2 comparisons: 13 s
    for a chunk of 100 000 empty attributes (0.7 MB).

    An open-addressing table, at most half full, of 32 bits of each name's
    hash and the name's place in the list of names. With a fixed hash
    function a file could be made of names that all land on one slot, which
    is quadratic again; names are hashed instead as a polynomial modulo the
    prime 2^61 - 1, evaluated at a point drawn at random once per process, so
    that whatever the names, two different ones of length n share a hash
    with a probability of at most n / 2^61. */
class NameSet
{
public:
    /** False when the name is already there. Its text must outlive the set. */
    bool insert (std::string_view name)
    {
        if (2 * (names.size() + 1) > slots.size())
            grow();

        const auto tag = (std::uint32_t) hashOf (name);
        const auto mask = slots.size() - 1;

        for (auto i = tag & mask;; i = (i + 1) & mask)
        {
            auto& slot = slots[i];

            if (slot.place == 0)
            {
                names.push_back (name);
                slot = { tag, (std::uint32_t) names.size() };
                return true;
            }

            if (slot.tag == tag && names[slot.place - 1] == name)
                return false;
        }
    }

private:
    struct Slot
    {
        std::uint32_t tag = 0;
        std::uint32_t place = 0; // 1 + the index in names; 0 for a free slot
    };

    /** Twice the size, at least 16 slots. */
    void grow()
    {
        std::vector<Slot> old (std::max<std::size_t> (16, 2 * slots.size()));
        old.swap (slots);
        const auto mask = slots.size() - 1;

        for (const auto& slot : old)
        {
            if (slot.place == 0)
                continue;

            auto i = slot.tag & mask;

            while (slots[i].place != 0)
                i = (i + 1) & mask;

            slots[i] = slot;
        }
    }

    static constexpr std::uint64_t prime = (std::uint64_t (1) << 61) - 1;

    static std::uint64_t hashOf (std::string_view name)
    {
        static const std::uint64_t point = randomPoint();
        std::uint64_t hash = 0;

        for (const char c : name)
            hash = reduce (multiply (hash, point) + (unsigned char) c + 1);

        return hash;
    }

    /** In [2^32, 2^61 - 1): far from the small values a guess would try. */
    static std::uint64_t randomPoint()
    {
        std::random_device source;
        const std::uint64_t bits = ((std::uint64_t) source() << 32) ^ source();
        return (std::uint64_t (1) << 32) + bits % (prime - (std::uint64_t (1) << 32));
    }

    /** a * b modulo the prime, for a and b below it, from 32-bit halves:
        2^61 is 1 modulo the prime, so 2^64 is 8. */
    static std::uint64_t multiply (std::uint64_t a, std::uint64_t b)
    {
        const std::uint64_t low32 = 0xffffffffu;
        const std::uint64_t aHigh = a >> 32, aLow = a & low32;
        const std::uint64_t bHigh = b >> 32, bLow = b & low32;

        const std::uint64_t low = aLow * bLow;                    // below 2^64
        const std::uint64_t middle = aHigh * bLow + aLow * bHigh; // below 2^62
        const std::uint64_t high = aHigh * bHigh;                 // below 2^58

        // high * 2^64 + middle * 2^32 + low, each part folded below 2^61.
        return reduce ((low & prime) + (low >> 61) + (high << 3) + (middle >> 29) + ((middle << 32) & prime));
    }

    static std::uint64_t reduce (std::uint64_t x)
    {
        x = (x & prime) + (x >> 61);
        return x >= prime ? x - prime : x;
    }

    std::vector<Slot> slots;
    std::vector<std::string_view> names; // fewer than 2^32: the text is at most 1 MiB
};

/** The number at the start of the text, after blanks and a "+"; none
    when there is none or it is out of range. */
template <typename Number>
Number readNumber (const std::string& text, Number none = {})
{
    const char* begin = text.data();
    const char* end = begin + text.size();

    while (begin != end && isBlank (*begin))
        ++begin;

    if (begin != end && *begin == '+')
        ++begin;

    Number value{};
    const auto result = std::from_chars (begin, end, value);
    return result.ec == std::errc() ? value : none;
}

std::uint32_t littleEndian (const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) |
           ((std::uint32_t) p[3] << 24);
}

std::uint64_t littleEndian64 (const unsigned char* p)
{
    return (std::uint64_t) littleEndian (p) | ((std::uint64_t) littleEndian (p + 4) << 32);
}

template <typename Unsigned>
void appendLittleEndian (std::vector<char>& out, Unsigned value)
{
    for (std::size_t shift = 0; shift < 8 * sizeof (Unsigned); shift += 8)
        out.push_back ((char) ((value >> shift) & 0xff));
}

constexpr std::size_t sectionIdLength = 4;
constexpr std::size_t sectionHeaderLength = sectionIdLength + 8;
} // namespace

void StateChunk::setAttribute (const std::string& name, const std::string& value)
{
    attributes.emplace_back (name, value);
}

void StateChunk::replaceAttribute (const std::string& name, const std::string& value)
{
    for (auto& [attributeName, attributeValue] : attributes)
    {
        if (attributeName == name)
        {
            attributeValue = value;
            return;
        }
    }

    setAttribute (name, value);
}

const std::string* StateChunk::getAttribute (const std::string& name) const
{
    for (const auto& [attributeName, value] : attributes)
        if (attributeName == name)
            return &value;

    return nullptr;
}

void StateChunk::addSection (const std::string& id, std::vector<char> bytes)
{
    sections.push_back ({ id.substr (0, sectionIdLength), std::move (bytes) });
    sections.back().id.resize (sectionIdLength, ' ');
}

const std::vector<char>* StateChunk::getSection (const std::string& id) const
{
    for (const auto& section : sections)
        if (section.id == id)
            return &section.bytes;

    return nullptr;
}

std::string StateChunk::toXml() const
{
    std::string xml = "<" + tag;

    for (const auto& [name, value] : attributes)
    {
        xml += " " + name + "=\"";
        appendEscaped (xml, value);
        xml += "\"";
    }

    return xml + "/>";
}

std::vector<char> StateChunk::write() const
{
    const auto xml = toXml();

    std::size_t size = xml.size() + 9;

    for (const auto& section : sections)
        size += sectionHeaderLength + section.bytes.size();

    std::vector<char> chunk;
    chunk.reserve (size);
    appendLittleEndian (chunk, (std::uint32_t) magicNumber);
    appendLittleEndian (chunk, (std::uint32_t) xml.size());
    chunk.insert (chunk.end(), xml.begin(), xml.end());
    chunk.push_back (0);

    for (const auto& section : sections)
    {
        chunk.insert (chunk.end(), section.id.begin(), section.id.end());
        appendLittleEndian (chunk, (std::uint64_t) section.bytes.size());
        chunk.insert (chunk.end(), section.bytes.begin(), section.bytes.end());
    }

    return chunk;
}

std::optional<double> StateChunk::findNumber (const std::string& text)
{
    // from_chars reads "nan", "inf" and "infinity" in any case; a value that
    // overflows ("1e999") it reports as out of range, which reads as NaN.
    const double value = readNumber<double> (text, std::numeric_limits<double>::quiet_NaN());

    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::string StateChunk::formatNumber (double value)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
    return std::string (text, result.ptr);
}

double StateChunk::toNumber (const std::string& text)
{
    return findNumber (text).value_or (0.0);
}

int StateChunk::toInteger (const std::string& text)
{
    return readNumber<int> (text);
}

std::optional<StateChunk> StateChunk::read (const void* data, std::size_t size)
{
    Refusal refusal;
    return read (data, size, std::numeric_limits<std::size_t>::max(), refusal);
}

std::optional<StateChunk> StateChunk::read (const void* data, std::size_t size, std::size_t maximumAttributes,
                                            Refusal& refusal)
{
    refusal = Refusal::notAChunk;

    if (data == nullptr || size <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (littleEndian (bytes) != magicNumber)
        return std::nullopt;

    const auto storedLength = (std::int32_t) littleEndian (bytes + 4);

    if (storedLength <= 0)
        return std::nullopt;

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto available = std::min ((std::size_t) storedLength, size - 8);

    // One byte past the limit is enough to know that the text is too long.
    const auto searched = std::min (available, maximumTextLength + 1);
    const auto length = (std::size_t) (std::find (text, text + searched, '\0') - text);

    if (length > maximumTextLength)
        return std::nullopt;

    auto chunk = parse (std::string (text, length), maximumAttributes, refusal);

    // Sections follow the stored text and its zero byte.
    const std::size_t sectionsStart = 8 + (std::size_t) storedLength + 1;

    if (chunk && sectionsStart < size)
        chunk->readSections (bytes + sectionsStart, size - sectionsStart);

    return chunk;
}

void StateChunk::readSections (const unsigned char* bytes, std::size_t size)
{
    std::size_t position = 0;

    while (sections.size() < maximumSections && size - position >= sectionHeaderLength)
    {
        const auto* header = bytes + position;
        const std::uint64_t length = littleEndian64 (header + sectionIdLength);
        position += sectionHeaderLength;

        if (length > size - position)
            return;

        const auto* data = reinterpret_cast<const char*> (bytes + position);
        sections.push_back ({ std::string (reinterpret_cast<const char*> (header), sectionIdLength),
                              std::vector<char> (data, data + length) });
        position += (std::size_t) length;
    }
}

std::optional<StateChunk> StateChunk::parse (const std::string& xml)
{
    Refusal refusal;
    return parse (xml, std::numeric_limits<std::size_t>::max(), refusal);
}

std::optional<StateChunk> StateChunk::parse (const std::string& xml, std::size_t maximumAttributes, Refusal& refusal)
{
    refusal = Refusal::notAChunk;

    if (xml.size() > maximumTextLength || ! isText (xml))
        return std::nullopt;

    Reader reader (xml);
    reader.skipBlanks();

    if (reader.expect ("<?xml"))
    {
        if (! reader.skipDeclaration())
            return std::nullopt;

        reader.skipBlanks();
    }

    if (! reader.expect ("<"))
        return std::nullopt;

    auto tag = reader.name();

    if (! tag)
        return std::nullopt;

    StateChunk chunk { std::string (*tag) };
    NameSet names;

    for (;;)
    {
        const bool separated = reader.skipBlanks();

        if (reader.expect ("/>"))
            break;

        if (reader.expect (">"))
        {
            reader.skipBlanks();

            if (! reader.expect ("</") || reader.name() != tag)
                return std::nullopt;

            reader.skipBlanks();

            if (! reader.expect (">"))
                return std::nullopt;

            break;
        }

        if (chunk.attributes.size() == maximumAttributes)
        {
            refusal = Refusal::tooManyAttributes;
            return std::nullopt;
        }

        // Attributes are set apart by blanks and named once each.
        auto name = reader.name();

        if (! separated || ! name || ! names.insert (*name))
            return std::nullopt;

        reader.skipBlanks();

        if (! reader.expect ("="))
            return std::nullopt;

        reader.skipBlanks();
        auto value = reader.quotedValue();

        if (! value)
            return std::nullopt;

        chunk.setAttribute (std::string (*name), *value);
    }

    reader.skipBlanks();

    if (! reader.atEnd())
        return std::nullopt;

    refusal = Refusal::none;
    return chunk;
}

} // namespace tovrin
