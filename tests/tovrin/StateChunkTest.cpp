/*
 * Checks StateChunk both against its own output and against chunks laid out by hand, so that a
 * mistake shared by writer and reader still shows. Attributes and sections go out through toXml or
 * write and come back through parse or read. A small helper builds the binary form from any text,
 * with a header that may be forged, while malformed XML goes straight to parse. The tests share no
 * mutable state and can run in any order.
 */
#include "tovrin/core/StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tovrin::StateChunk;

namespace
{
// Lays out a chunk by hand, without StateChunk::write, so that tests can forge the magic or the
// length. A negative length, the default, stands for the text's own size.
std::vector<char> bytes (const std::string& text, unsigned magic = StateChunk::magicNumber, long length = -1)
{
    std::vector<char> out;
    const auto n = (std::uint32_t) (length < 0 ? (long) text.size() : length);

    // Both header fields go out lowest byte first, whatever the machine's byte order: 0x21324356
    // becomes 56 43 32 21.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((char) ((magic >> shift) & 0xff));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((char) ((n >> shift) & 0xff));

    out.insert (out.end(), text.begin(), text.end());
    // The closing zero is not counted in the length field, so a text of 10 bytes makes a chunk of
    // 8 + 10 + 1 = 19.
    out.push_back (0);
    return out;
}
} // namespace

TEST (StateChunk, WritesOneLineWithEscapedValuesAndReadsItBack)
{
    StateChunk chunk ("Murvane");
    chunk.setAttribute ("Plain", "/a b/c-d_e.wav");
    chunk.setAttribute ("Specials", "x & <y> \"q\" 'a'");
    // UTF-8 sequences of two, three and four bytes, then a line feed, which must survive as a
    // reference to keep the XML on one line.
    chunk.setAttribute ("Unicode", "\xc3\xbc\xe9\x9f\xb3\xf0\x9f\x8e\xb9\n");
    // 0xff can never occur in UTF-8. The literal is split because "b" is a hex digit and would
    // otherwise be taken into the escape.
    chunk.setAttribute ("Broken", "a\xff"
                                  "b");

    // Attributes keep the order they were set in, and characters beyond ASCII become decimal
    // references: c3 bc is 3 * 64 + 60 = 252.
    EXPECT_EQ (chunk.toXml(),
               "<Murvane Plain=\"/a b/c-d_e.wav\" Specials=\"x &amp; &lt;y&gt; &quot;q&quot; &apos;a&apos;\" "
               "Unicode=\"&#252;&#38899;&#127929;&#10;\" Broken=\"a&#65533;b\"/>");

    const auto written = chunk.write();
    // The 9 extra bytes are four of magic, four of length and the closing zero.
    ASSERT_EQ (written.size(), chunk.toXml().size() + 9);
    EXPECT_EQ (std::memcmp (written.data(), "\x56\x43\x32\x21", 4), 0);
    EXPECT_EQ (written.back(), 0);

    const auto read = StateChunk::read (written.data(), written.size());
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->getTag(), "Murvane");
    ASSERT_EQ (read->getAttributes().size(), 4u);
    EXPECT_EQ (*read->getAttribute ("Specials"), "x & <y> \"q\" 'a'");
    EXPECT_EQ (*read->getAttribute ("Unicode"), "\xc3\xbc\xe9\x9f\xb3\xf0\x9f\x8e\xb9\n");
    // The one value that does not come back as it was set: the bad byte was replaced on writing,
    // and ef bf bd is U+FFFD in UTF-8.
    EXPECT_EQ (*read->getAttribute ("Broken"), "a\xef\xbf\xbd"
                                               "b");
    EXPECT_EQ (read->getAttribute ("plain"), nullptr); // names are case-sensitive
}

// Covers either kind of quote, blanks around "=" and before ">", an XML declaration, an explicit
// end tag, and hex or decimal references; 0x31 and 49 are both the digit 1.
TEST (StateChunk, AcceptsTheFormsOfOneElement)
{
    const char* accepted[] = {
        "<T a=\"1\"/>",          "<T a='1' />",       "  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T a=\"1\"></T>  ",
        "<T\ta = \"1\"\n></T >", "<T a=\"&#x31;\"/>", "<T a=\"&#49;\" b=\"\"/>",
    };

    for (const char* xml : accepted)
    {
        const auto chunk = StateChunk::parse (xml);
        ASSERT_TRUE (chunk.has_value()) << xml;
        EXPECT_EQ (chunk->getTag(), "T");
        EXPECT_EQ (*chunk->getAttribute ("a"), "1") << xml;
    }

    ASSERT_TRUE (StateChunk::parse ("<T/>").has_value());
}

TEST (StateChunk, RejectsEverythingElse)
{
    // Some cases sit right at a boundary: 1114112 is 0x110000, one past the last Unicode code
    // point; D800 is a surrogate, refused both as a reference and as the bytes ed a0 80; c0 af is
    // an overlong form of "/".
    const std::string rejected[] = {
        "",
        "   ",
        "T",
        "<T",
        "<T a=\"1\"",
        "<T a=1/>",
        "<T a=\"1\"b=\"2\"/>",
        "<T a=\"1\" a=\"2\"/>",
        "<T a=\"<\"/>",
        "<T a=\"&bogus;\"/>",
        "<T a=\"&amp\"/>",
        "<T a=\"&#;\"/>",
        "<T a=\"&#xD800;\"/>",
        "<T a=\"&#1114112;\"/>",
        "<T a=\"&#99999999999;\"/>",
        "<T></U>",
        "<T>text</T>",
        "<T><C/></T>",
        "<T/>junk",
        "<T/><T/>",
        "<1T/>",
        "<?xml version=\"1.0\"",
        "<T a=\"\xc3\"/>",
        "<T a=\"\xc0\xaf\"/>",
        "<T a=\"\xed\xa0\x80\"/>",
        "<T a=\"1\"/",
    };

    for (const auto& xml : rejected)
        EXPECT_FALSE (StateChunk::parse (xml).has_value()) << xml;
}

TEST (StateChunk, ReadsOnlyWhatTheHeaderAllows)
{
    const std::string xml = "<T a=\"1\"/>";

    EXPECT_FALSE (StateChunk::read (nullptr, 100).has_value());
    // Eight bytes hold the header alone, which leaves no text to parse.
    EXPECT_FALSE (StateChunk::read (bytes (xml).data(), 8).has_value());
    EXPECT_FALSE (StateChunk::read (bytes (xml, 0x21324357).data(), 20).has_value());
    EXPECT_FALSE (StateChunk::read (bytes (xml, StateChunk::magicNumber, 0).data(), 20).has_value());
    EXPECT_FALSE (StateChunk::read (bytes (xml, StateChunk::magicNumber, 0x80000000).data(), 20).has_value());
    EXPECT_FALSE (StateChunk::read (bytes (xml, StateChunk::magicNumber, 5).data(), 20).has_value());

    // A length beyond the bytes present takes what is there; a zero byte ends the text.
    const auto longer = bytes (xml, StateChunk::magicNumber, 1 << 30);
    EXPECT_TRUE (StateChunk::read (longer.data(), longer.size()).has_value());

    // The explicit count of 8 keeps the leading zero and what follows; without it the string would
    // end at once and be empty. The header's length covers the garbage too, so only the zero byte
    // stops the reader.
    auto withZero = bytes (xml + std::string ("\0garbage", 8));
    EXPECT_TRUE (StateChunk::read (withZero.data(), withZero.size()).has_value());
}

TEST (StateChunk, ReadsManyAttributesAndFindsARepeatedNameAnywhere)
{
    std::string xml = "<T";

    for (int i = 0; i < 5000; ++i)
        xml += " n" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";

    const auto chunk = StateChunk::parse (xml + "/>");
    ASSERT_TRUE (chunk.has_value());
    ASSERT_EQ (chunk->getAttributes().size(), 5000u);
    EXPECT_EQ (*chunk->getAttribute ("n4999"), "4999");

    // The first, a middle and the last name are repeated in turn, so a duplicate check that
    // compares only neighbours or a limited number of names would fail here.
    for (const char* repeated : { " n0=\"\"", " n2500=\"\"", " n4999=\"\"" })
        EXPECT_FALSE (StateChunk::parse (xml + repeated + "/>").has_value()) << repeated;
}

TEST (StateChunk, RefusesMoreAttributesThanItWasGivenRoomFor)
{
    // Builds a whole chunk with the given number of distinct attributes; the end can be swapped
    // for another closing form or for broken syntax.
    const auto element = [] (int attributes, const std::string& end = "/>")
    {
        std::string xml = "<T";

        for (int i = 0; i < attributes; ++i)
            xml += " n" + std::to_string (i) + "=\"1\"";

        return bytes (xml + end);
    };

    using R = StateChunk::Refusal;
    // The limit passed below is 3, so three attributes still fit and the fourth is refused. The
    // broken element stays within the limit, which shows that bad syntax is reported apart from a
    // full table.
    const struct
    {
        std::vector<char> chunk;
        R refusal;
    } cases[] = {
        { element (3), R::none },
        { element (3, "></T>"), R::none },
        { element (4), R::tooManyAttributes },
        { element (60000), R::tooManyAttributes },
        { element (2, " broken"), R::notAChunk },
    };

    for (const auto& c : cases)
    {
        // Set anew for each case, so a refusal left by the previous one cannot pass for this
        // one's.
        auto refusal = R::none;
        const auto chunk = StateChunk::read (c.chunk.data(), c.chunk.size(), 3, refusal);
        EXPECT_EQ (refusal, c.refusal) << c.chunk.size();
        EXPECT_EQ (chunk.has_value(), c.refusal == R::none) << c.chunk.size();
    }
}

TEST (StateChunk, IgnoresATextLongerThanAnyRealChunkAsAWhole)
{
    const auto limit = StateChunk::maximumTextLength;
    // The markup around the value takes 9 characters, 6 before and 3 after, so the whole element
    // is exactly as long as asked. The length must be at least 9, or the subtraction wraps.
    const auto element = [] (std::size_t length) { return "<T a=\"" + std::string (length - 9, 'x') + "\"/>"; };

    const struct
    {
        std::string xml;
        bool accepted;
    } cases[] = {
        { element (limit), true },
        { element (limit + 1), false },
        { "<T a=\"1\"/>" + std::string (limit, ' '), false }, // what counts is the length, not the content
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (StateChunk::parse (c.xml).has_value(), c.accepted) << c.xml.size();

        // The limit must hold on both ways in, for bare XML and for text behind a header.
        const auto chunk = bytes (c.xml);
        EXPECT_EQ (StateChunk::read (chunk.data(), chunk.size()).has_value(), c.accepted) << c.xml.size();
    }
}

TEST (StateChunk, RefusesControlCharactersButTabsAndLineEnds)
{
    // Below 0x20 only tab, LF and CR are text; a NUL would cut a path short.
    const std::string refused[] = {
        "<T a=\"&#0;\"/>",
        "<T a=\"/a&#1;b.wav\"/>",
        "<T a=\"&#x1F;\"/>",
        "<T a=\"&#x0000B;\"/>",
        std::string ("<T a=\"/a\0b.wav\"/>", 17),
        "<T a=\"/a\x01" "b.wav\"/>",
        "<T a=\"\x1b[0m\"/>",
        "<?xml version=\"1.0\x7f\x04\"?><T a=\"1\"/>",
    };

    for (const auto& xml : refused)
    {
        EXPECT_FALSE (StateChunk::parse (xml).has_value()) << xml;

        // The case with a raw zero fails differently here: read ends the text at that byte, which
        // leaves an element cut off inside its value.
        const auto chunk = bytes (xml);
        EXPECT_FALSE (StateChunk::read (chunk.data(), chunk.size()).has_value()) << xml;
    }

    // Raw blanks must come through unchanged, although a standard XML parser would turn them into
    // spaces in an attribute value.
    const auto accepted = StateChunk::parse ("<T a=\"\t\n\r&#9;&#10;&#x0D;\"/>");
    ASSERT_TRUE (accepted.has_value());
    EXPECT_EQ (*accepted->getAttribute ("a"), "\t\n\r\t\n\r");

    // What cannot be read back is not written: other control characters
    // become U+FFFD, as bytes that are not UTF-8 do.
    StateChunk chunk ("T");
    // The count of 5 keeps the leading zero in the string. Of the five characters, three are
    // replaced, the tab becomes a reference and "!" stays as it is.
    chunk.setAttribute ("a", std::string ("\0\x01\t\x1f!", 5));
    EXPECT_EQ (chunk.toXml(), "<T a=\"&#65533;&#65533;&#9;&#65533;!\"/>");
    EXPECT_TRUE (StateChunk::parse (chunk.toXml()).has_value());
}

TEST (StateChunk, ReadsNumbersLikeCWithoutNonFiniteValues)
{
    // Blanks and "+" first, trailing text ignored; what is missing, out of
    // range or not finite is 0.
    const std::pair<const char*, double> numbers[] = {
        { " +2.5e2xyz", 250.0 },
        { "-0.125", -0.125 },
        { "1e308", 1e308 },
        { "", 0.0 },
        { ",5", 0.0 },
        { "1e999", 0.0 },
        { "-1e999", 0.0 },
        { "1e-400", 0.0 },
        { "nan", 0.0 },
        { "-NaN(1)", 0.0 },
        { "inf", 0.0 },
        { "-inf", 0.0 },
        { "+Infinity", 0.0 },
        { "infinite", 0.0 },
    };

    for (const auto& [text, expected] : numbers)
        EXPECT_EQ (StateChunk::toNumber (text), expected) << text;

    // Where toNumber gives 0 for want of a number, findNumber finds none.
    for (const char* text : { "", ",5", "1e999", "nan", "-NaN(1)", "inf", "+Infinity", "abc" })
        EXPECT_FALSE (StateChunk::findNumber (text).has_value()) << text;
    EXPECT_EQ (StateChunk::findNumber (" +2.5e2xyz"), 250.0);
    // A zero that is really in the text counts as a number, which toNumber alone could not tell
    // from a missing one.
    EXPECT_EQ (StateChunk::findNumber ("0"), 0.0);

    // Fractions are cut off, not rounded, and a number too large for an int gives 0 rather than
    // the nearest limit.
    const std::pair<const char*, int> integers[] = {
        { "12.9", 12 }, { " -7", -7 }, { "nan", 0 }, { "inf", 0 }, { "99999999999", 0 },
    };

    for (const auto& [text, expected] : integers)
        EXPECT_EQ (StateChunk::toInteger (text), expected) << text;
}

TEST (StateChunk, CarriesWholeSectionsAfterTheTextAndStopsAtADamagedOne)
{
    StateChunk chunk ("T");
    chunk.setAttribute ("a", "1");
    const auto plain = chunk.write();

    chunk.addSection ("SMPL", { 'x', 'y', 'z' });
    chunk.addSection ("NEXT", {});
    const auto written = chunk.write();

    // The text part is unchanged; a reader of text alone stops at its zero byte.
    ASSERT_EQ (std::vector<char> (written.begin(), written.begin() + (long) plain.size()), plain);
    // Each section has a 12-byte header, a four-character name and an eight-byte size, followed by
    // its data: 2 * 12 + 3 = 27 bytes here.
    EXPECT_EQ (written.size(), plain.size() + 2 * 12 + 3);

    const auto read = StateChunk::read (written.data(), written.size());
    ASSERT_TRUE (read.has_value());
    ASSERT_NE (read->getSection ("SMPL"), nullptr);
    EXPECT_EQ (*read->getSection ("SMPL"), std::vector<char> ({ 'x', 'y', 'z' }));
    // An empty section is still present, so callers must tell a null result from an empty vector.
    ASSERT_NE (read->getSection ("NEXT"), nullptr);
    EXPECT_EQ (read->getSection ("nope"), nullptr);

    // Cut or forged: the text still reads, the damaged section and those after it do not.
    for (std::size_t cut = plain.size(); cut < written.size(); ++cut)
    {
        const auto part = StateChunk::read (written.data(), cut);
        ASSERT_TRUE (part.has_value()) << cut;
        // The first section is whole once its 12 header bytes and 3 data bytes are there. The
        // second ends at the last byte of the chunk, which no cut in this loop includes.
        EXPECT_EQ (part->getSection ("SMPL") != nullptr, cut >= plain.size() + 15) << cut;
        EXPECT_EQ (part->getSection ("NEXT"), nullptr) << cut;
    }

    auto forged = written;
    // Overwrites the size field behind the four-character name. Added to an offset, such a size
    // would wrap round, so the reader has to compare it with the bytes left.
    for (std::size_t i = plain.size() + 4; i < plain.size() + 12; ++i)
        forged[i] = (char) 0xff;   // 2^64 - 1 bytes
    const auto huge = StateChunk::read (forged.data(), forged.size());
    ASSERT_TRUE (huge.has_value());
    EXPECT_EQ (huge->getSection ("SMPL"), nullptr);

    // A flood of empty sections stops at the limit.
    std::vector<char> flood = plain;
    for (int i = 0; i < 1000; ++i)
        flood.insert (flood.end(), { 'E', 'M', 'P', 'T', 0, 0, 0, 0, 0, 0, 0, 0 });
    const auto many = StateChunk::read (flood.data(), flood.size());
    ASSERT_TRUE (many.has_value());
    // Repeated section names do not make the chunk unreadable, unlike repeated attribute names.
    EXPECT_NE (many->getSection ("EMPT"), nullptr);
}
