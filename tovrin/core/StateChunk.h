#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin
{

/** The plug-in's saved state as the host stores it: a magic number
    (0x21324356, little-endian), the length of the text (32 bits,
    little-endian, signed), the text, and a zero byte. The text is one line of
    UTF-8 XML without a declaration: a single empty element whose attributes
    hold the values.

    The reader is deliberately narrow and never trusts its input: a host hands
    back whatever a project file holds. It accepts exactly one element,
    empty or with only blanks before its end tag, optionally after an XML
    declaration, with quoted attribute values that may use the five named
    entities and numeric character references. Anything else, malformed
    UTF-8 included, is not a state chunk; nor is a text with a control
    character other than tab, LF and CR, written as it is or as a reference
    ("&#0;"): a NUL would silently cut a path short.

    After the text's zero byte a chunk may carry binary sections (a sample,
    say), each a four-character id, its length (64 bits, little-endian) and
    its bytes. A chunk without sections is exactly the text chunk, and a
    reader that knows nothing of them stops at the zero byte. The reader
    takes sections in order while they are whole: a section whose length
    claims more than the bytes present ends the list, so a damaged section
    costs the sections from it on and never the text.
*/
class StateChunk
{
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    /** A binary section: its four-character id and its bytes. */
    struct Section
    {
        std::string id;
        std::vector<char> bytes;
    };

    StateChunk() = default;
    explicit StateChunk (std::string tagName) : tag (std::move (tagName)) {}

    /** Appends an attribute. Names must be XML names; values are UTF-8
        text, escaped on writing. */
    void setAttribute (const std::string& name, const std::string& value);

    /** Sets the value of the first attribute with this name, appending the
        attribute when there is none. */
    void replaceAttribute (const std::string& name, const std::string& value);

    /** The value of the attribute with exactly this name, or null. */
    const std::string* getAttribute (const std::string& name) const;

    /** Appends a section; id is four printable ASCII characters. */
    void addSection (const std::string& id, std::vector<char> bytes);

    /** The bytes of the first section with this id, or null. */
    const std::vector<char>* getSection (const std::string& id) const;

    const std::string& getTag() const noexcept { return tag; }
    const Attributes& getAttributes() const noexcept { return attributes; }

    /** The element as one line of XML. Printable ASCII stays as it is except
        the five XML specials; every other character is written as a numeric
        reference, and bytes that are not UTF-8 and control characters the
        reader refuses as U+FFFD. */
    std::string toXml() const;

    /** The whole chunk: header, XML text, zero byte, then the sections. */
    std::vector<char> write() const;

    /** Reads a chunk. The text taken is the stored length or the bytes
        present after the header, whichever is less, up to a zero byte.
        Nothing when the bytes are too short, the magic number differs, the
        stored length is 0 or less, the text taken is longer than
        maximumTextLength, or it is not an element as described above.
        Sections are read from the end of the stored length, up to
        maximumSections of them. */
    static std::optional<StateChunk> read (const void* data, std::size_t size);

    /** Why a chunk was not read. */
    enum class Refusal
    {
        none,
        notAChunk,        // anything read() refuses
        tooManyAttributes // more than the reader was given room for
    };

    /** read(), refusing also a chunk of more than maximumAttributes
        attributes, as soon as the parser meets the one too many: a hostile
        text of a megabyte of attributes then costs one pass over its
        characters. Says why in refusal. */
    static std::optional<StateChunk> read (const void* data, std::size_t size, std::size_t maximumAttributes,
                                           Refusal& refusal);

    /** Reads the XML text of a chunk on its own, in time linear in its
        length. */
    static std::optional<StateChunk> parse (const std::string& xml);

    /** The number at the start of an attribute's text (after blanks and a
        "+"); nothing when there is none, it is out of range or it is not
        finite ("nan", "inf", "1e999", "abc", ""): such an attribute holds no
        value. Trailing text is ignored. Independent of the C locale. */
    static std::optional<double> findNumber (const std::string& text);

    /** A number as an attribute holds it: 20 significant digits in general
        notation ("440", "0.5"), which findNumber reads back exactly,
        whatever the C locale says about decimal points. */
    static std::string formatNumber (double value);

    /** The same, or 0 when there is none. */
    static double toNumber (const std::string& text);

    /** The same for an integer: "12.9" is 12. */
    static int toInteger (const std::string& text);

    static constexpr unsigned magicNumber = 0x21324356;

    /** The longest XML text read, 1 MiB; a longer one is not a state chunk.
        A real chunk is a few hundred bytes plus a sample path, and toXml
        writes no byte of a value as more than eight (a byte that is not
        UTF-8 as "&#65533;"): a path of 4096 bytes (Linux's PATH_MAX) takes
        at most 32 kB. The limit leaves room for thirty times that, and keeps
        a hostile project file from holding the message thread with
        megabytes of attributes. */
    static constexpr std::size_t maximumTextLength = std::size_t (1) << 20;

    /** The most sections read, later ones ignored: room for an instrument
        of 32 samples, each its copy, and a few more. */
    static constexpr std::size_t maximumSections = 40;

private:
    static std::optional<StateChunk> parse (const std::string& xml, std::size_t maximumAttributes, Refusal& refusal);
    void readSections (const unsigned char* bytes, std::size_t size);

    std::string tag;
    Attributes attributes;
    std::vector<Section> sections;
};

} // namespace tovrin
