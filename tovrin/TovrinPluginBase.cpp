#include "tovrin/TovrinPluginBase.h"

#include "tovrin/BlobParameter.h"
#include "tovrin/DataEvent.h"
#include "tovrin/Event.h"
#include "tovrin/HostParameter.h"
#include "tovrin/IntegerParameter.h"
#include "tovrin/StringParameter.h"
#include "tovrin/VoidParameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tovrin
{

namespace
{
    // A parameter with this safe name is never written to the state.
    const std::string versionName = "Version";

    juce::String fromUtf8 (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    /** 20 significant digits in general notation ("440", "0.5"), whatever
        the C locale says about decimal points. */
    juce::String formatNumber (double value)
    {
        char text[64];
        const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
        return juce::String (text, (size_t) (result.ptr - text));
    }

    /** An integer parameter's value truncated toward zero. */
    juce::String formatInteger (double value)
    {
        if (! std::isfinite (value))
            return "0";

        const double limit = (double) std::numeric_limits<juce::int64>::max();
        return juce::String ((juce::int64) juce::jlimit (-limit, limit, std::trunc (value)));
    }

    /** RFC 4648 base64, read leniently: characters outside the alphabet are
        skipped and decoding stops at the first "=". */
    std::vector<char> decodeBase64 (const juce::String& text)
    {
        std::vector<char> bytes;
        juce::uint32 bits = 0;
        int numBits = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            int sextet;

            if (c == '=')                   break;
            if (c >= 'A' && c <= 'Z')       sextet = (int) (c - 'A');
            else if (c >= 'a' && c <= 'z')  sextet = (int) (c - 'a') + 26;
            else if (c >= '0' && c <= '9')  sextet = (int) (c - '0') + 52;
            else if (c == '+')              sextet = 62;
            else if (c == '/')              sextet = 63;
            else                            continue;

            bits = (bits << 6) | (juce::uint32) sextet;
            numBits += 6;

            if (numBits >= 8)
            {
                numBits -= 8;
                bytes.push_back ((char) ((bits >> numBits) & 0xff));
            }
        }

        return bytes;
    }

    /** The state chunk: magic number, length of the text, the element as one
        line of XML without a declaration, a zero byte. (JUCE's
        copyXmlToBinary would add a declaration.) */
    void writeChunk (const juce::XmlElement& xml, juce::MemoryBlock& destData)
    {
        constexpr juce::uint32 magic = 0x21324356;

        const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        const auto length = text.getNumBytesAsUTF8();

        juce::MemoryOutputStream out (destData, false);
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        out.write (text.toRawUTF8(), length);
        out.writeByte (0);
    }

    /** True for well-formed UTF-8: no stray or missing continuation bytes,
        no overlong forms, no surrogates, nothing above U+10FFFF. */
    bool isValidUtf8 (const unsigned char* text, size_t size)
    {
        size_t i = 0;

        while (i < size)
        {
            const unsigned c = text[i];
            size_t extra;
            unsigned minimum;
            unsigned value;

            if (c < 0x80)                { ++i; continue; }
            else if ((c & 0xe0) == 0xc0) { extra = 1; minimum = 0x80;    value = c & 0x1f; }
            else if ((c & 0xf0) == 0xe0) { extra = 2; minimum = 0x800;   value = c & 0x0f; }
            else if ((c & 0xf8) == 0xf0) { extra = 3; minimum = 0x10000; value = c & 0x07; }
            else                         return false;

            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

                value = (value << 6) | (text[i + k] & 0x3f);
            }

            if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    /** The element of a state chunk, or null when the bytes are not one: too
        short, another magic number, a length of 0 or less, text that is not
        UTF-8 or not XML. The text is the stored length or the bytes present,
        whichever is less, up to a zero byte. (The text is checked before
        JUCE's parser sees it: it reads past the end of malformed UTF-8.) */
    std::unique_ptr<juce::XmlElement> readChunk (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        const auto* bytes = static_cast<const unsigned char*> (data);
        const auto storedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (storedLength <= 0)
            return {};

        const auto* text = bytes + 8;
        const auto available = (size_t) juce::jmin (storedLength, sizeInBytes - 8);
        const auto length = (size_t) (std::find (text, text + available, 0) - text);

        if (! isValidUtf8 (text, length))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) length));
    }

    juce::String valueText (const Parameter& parameter)
    {
        if (dynamic_cast<const StringParameter*> (&parameter) != nullptr)
            return fromUtf8 (parameter.getDisplayText());

        if (auto* blob = dynamic_cast<const BlobParameter*> (&parameter))
        {
            const auto bytes = blob->copyBytes();
            return juce::Base64::toBase64 (bytes.data(), bytes.size());
        }

        if (dynamic_cast<const IntegerParameter*> (&parameter) != nullptr)
            return formatInteger (parameter.getValue());

        return formatNumber (parameter.getValue());
    }

    /** The event that restores a parameter from its attribute text. */
    Event* restoringEvent (Parameter& parameter, const juce::XmlElement& xml, const juce::String& name)
    {
        if (auto* text = dynamic_cast<StringParameter*> (&parameter))
        {
            const auto value = xml.getStringAttribute (name);
            return new DataEvent (text, value.toRawUTF8(), value.getNumBytesAsUTF8(), nullptr);
        }

        if (auto* blob = dynamic_cast<BlobParameter*> (&parameter))
        {
            const auto bytes = decodeBase64 (xml.getStringAttribute (name));
            return new DataEvent (blob, bytes.data(), bytes.size(), nullptr);
        }

        if (dynamic_cast<IntegerParameter*> (&parameter) != nullptr)
            return new Event (&parameter, (double) xml.getIntAttribute (name, 0), nullptr);

        return new Event (&parameter, xml.getDoubleAttribute (name, 0.0), nullptr);
    }
}

TovrinPluginBase::TovrinPluginBase (const BusesProperties& buses)
    : juce::AudioProcessor (buses)
{
    parameters.pause();
}

TovrinPluginBase::~TovrinPluginBase() = default;

Parameter* TovrinPluginBase::registerParameter (Parameter* parameter)
{
    if (parameters.add (parameter) == nullptr)
        return nullptr;

    addParameter (new HostParameter (parameters, parameters.size() - 1));
    return parameter;
}

void TovrinPluginBase::prepareToPlay (double, int)
{
    parameters.resume();
}

void TovrinPluginBase::releaseResources()
{
    parameters.pause();
}

void TovrinPluginBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    parameters.processRealtimeEvents();

    const int outputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = getTotalNumInputChannels(); channel < outputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

const juce::String TovrinPluginBase::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String TovrinPluginBase::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

void TovrinPluginBase::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (getName());

    for (int i = 0; i < (int) parameters.size(); ++i)
    {
        const auto& parameter = *parameters.get (i);
        const auto name = Parameter::makeSafeName (parameter.getName());

        // A name without letters or digits cannot be an attribute.
        if (name.empty() || name == versionName || dynamic_cast<const VoidParameter*> (&parameter) != nullptr)
            continue;

        xml.setAttribute (juce::String (name), valueText (parameter));
    }

    writeChunk (xml, destData);
}

void TovrinPluginBase::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readChunk (data, sizeInBytes);

    if (xml == nullptr || xml->getTagName() != getName())
        return;

    for (int i = 0; i < (int) parameters.size(); ++i)
    {
        auto& parameter = *parameters.get (i);
        const juce::String name (Parameter::makeSafeName (parameter.getName()));

        if (name.isNotEmpty() && xml->hasAttribute (name))
            parameters.scheduleEvent (restoringEvent (parameter, *xml, name));
    }

    // Applied here and now, whether or not the set is paused.
    parameters.flushRealtimeEvents();
}

} // namespace tovrin
