// The plug-in base through a small plug-in with a parameter of every kind.

#include "tovrin/core/BlobParameter.h"
#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/StringParameter.h"
#include "tovrin/juce/TovrinPluginBase.h"
#include "tovrin/core/VoidParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

using namespace tovrin;

namespace
{
class TestPlugin : public TovrinPluginBase
{
public:
    TestPlugin()
        : TovrinPluginBase (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        registerParameter (new FrequencyParameter ("Pitch", 50.0, 10000.0, 440.0));
        registerParameter (new IntegerParameter ("Voices", 1, 16, 8));
        registerParameter (new BlobParameter ("Data"));
        registerParameter (new VoidParameter ("Trigger"));
        registerParameter (new IntegerParameter ("Version", 0, 100, 3));
        registerParameter (new StringParameter ("Path"));
        registerParameter (new BooleanParameter ("On"));
        registerParameter (new FloatParameter ("Gain", 0.0, 2.0, 1.0));
    }

    const juce::String getName() const override { return "TestPlugin"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TovrinPluginBase::processBlock (buffer, midi);
    }
    using TovrinPluginBase::processBlock;

    Parameter& parameter (const char* name) { return *parameters.get (std::string (name)); }
};

std::string chunkText (TovrinPluginBase& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** A chunk in the state layout: magic, signed length, text, zero byte. */
juce::MemoryBlock chunk (const std::string& text, juce::uint32 magic = 0x21324356, std::optional<int> length = {})
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length.value_or ((int) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void restore (TovrinPluginBase& plugin, const juce::MemoryBlock& block)
{
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (PluginBaseState, WritesOneElementWithAnAttributePerStoredParameter)
{
    TestPlugin plugin;
    const char bytes[] = { 'a', '\xff', '\0', 'z', '>' }; // any bytes at all
    plugin.getParameterSet().setData ("Data", bytes, sizeof (bytes), nullptr);

    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto* raw = static_cast<const unsigned char*> (block.getData());

    // Magic 0x21324356 little-endian, then the text's length, then a zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "\x56\x43\x32\x21", 4), 0);
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (raw + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (raw[block.getSize() - 1], 0);

    // Void parameters and "Version" are not stored; blobs are standard base64.
    EXPECT_EQ (chunkText (plugin),
               "<TestPlugin Pitch=\"440\" Voices=\"8\" Data=\"Yf8Aej4=\" Path=\"\" On=\"0\" Gain=\"1\"/>");
}

TEST (PluginBaseState, RoundTripsEveryValueExactly)
{
    TestPlugin source;
    auto& set = source.getParameterSet();
    set.set ("Pitch", 1234.56789012345678, nullptr);
    set.set ("Voices", 13.0, nullptr);
    set.set ("Gain", 0.1, nullptr);
    set.set ("On", 1.0, nullptr);
    set.set ("Version", 7.0, nullptr);
    const std::string path = "/home/\xc3\xa5sa/Samples/\xe9\x9f\xb3 & <\"quote\">.wav";
    set.setData ("Path", path.data(), path.size(), nullptr);
    const std::string data (300, '\x7f');
    set.setData ("Data", data.data(), data.size(), nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    TestPlugin target;
    restore (target, block);

    EXPECT_EQ (target.parameter ("Pitch").getValue(), 1234.56789012345678);
    EXPECT_EQ (target.parameter ("Voices").getValue(), 13.0);
    EXPECT_EQ (target.parameter ("Gain").getValue(), 0.1);
    EXPECT_EQ (target.parameter ("On").getValue(), 1.0);
    EXPECT_EQ (target.parameter ("Version").getValue(), 3.0); // never written
    EXPECT_EQ (target.parameter ("Path").getDisplayText(), path);
    EXPECT_EQ (dynamic_cast<BlobParameter&> (target.parameter ("Data")).copyBytes(), data);
}

TEST (PluginBaseState, ReadsWhatIsPresentAndTheSpecialCases)
{
    TestPlugin plugin;
    plugin.getParameterSet().set ("Gain", 1.5, nullptr);

    // "Version" is read though never written; integers truncate; unreadable
    // numbers are 0, which a frequency clamps to its minimum; blobs decode up to the first "="; attributes that name
    // no parameter are ignored; a missing attribute keeps its value.
    restore (plugin, chunk ("<TestPlugin Pitch=\"abc\" Voices=\"12.9\" Version=\"42\" Data=\"QUJD=RA==\" "
                            "Path=\"x\" On=\"1\" Unknown=\"5\"/>"));

    EXPECT_EQ (plugin.parameter ("Pitch").getValue(), plugin.parameter ("Pitch").getMinValue());
    EXPECT_EQ (plugin.parameter ("Voices").getValue(), 12.0);
    EXPECT_EQ (plugin.parameter ("Version").getValue(), 42.0);
    EXPECT_EQ (dynamic_cast<BlobParameter&> (plugin.parameter ("Data")).copyBytes(), "ABC");
    EXPECT_EQ (plugin.parameter ("Path").getDisplayText(), "x");
    EXPECT_EQ (plugin.parameter ("On").getValue(), 1.0);
    EXPECT_EQ (plugin.parameter ("Gain").getValue(), 1.5);

    // Numbers read like C's, whatever the locale: blanks and "+" first,
    // trailing text ignored, out of range, not finite or missing gives 0.
    const std::pair<const char*, double> numbers[] = {
        { " +2.5e2xyz", 250.0 },
        { "-0.125", -0.125 },
        { "nan", 0.0 },
        { "1e400", 0.0 },
        { "1e-400", 0.0 },
        { "1e3000000000000000000008", 0.0 },
        { "", 0.0 },
        { "inf", 0.0 },
        { ",5", 0.0 },
    };
    for (const auto& [text, expected] : numbers)
    {
        restore (plugin, chunk (std::string ("<TestPlugin Gain=\"") + text + "\" Voices=\"" + text + "\"/>"));
        EXPECT_EQ (plugin.parameter ("Gain").getValue(), expected) << text;
    }
    restore (plugin, chunk ("<TestPlugin Voices=\"99999999999999999999\"/>"));
    EXPECT_EQ (plugin.parameter ("Voices").getValue(), 0.0);

    // The host sees a frequency of 0 at the bottom of its range.
    EXPECT_EQ (plugin.getParameters()[0]->getValue(), 0.0f);
}

TEST (PluginBaseState, IgnoresAChunkThatDoesNotFitAsAWhole)
{
    const std::string good = "<TestPlugin Pitch=\"1000\" On=\"1\"/>";
    std::string random (64, '\0');
    juce::Random rng (42);
    for (auto& c : random)
        c = (char) rng.nextInt (256);

    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock(),
        juce::MemoryBlock ("\x56\x43\x32\x21\x01\x00\x00\x00", 8),     // header only
        chunk (good, 0x21324357),                                      // wrong magic
        chunk (good, 0x21324356, 0),                                   // zero length
        chunk (good, 0x21324356, -5),                                  // negative length
        chunk (good, 0x21324356, 10),                                  // cut inside the element
        chunk ("<TestPlugin Pitch=\"1000\" On=\"1\">"),                // broken XML
        chunk ("<Other Pitch=\"1000\" On=\"1\"/>"),                    // another tag
        chunk ("<testplugin Pitch=\"1000\" On=\"1\"/>"),               // tags are case-sensitive
        chunk ("<TestPlugin Pitch=\"1000\" On=\"1\" Path=\"\xff\"/>"), // not UTF-8
        chunk ("<TestPlugin Pitch=\"1000\" On=\"1\"/>\xe9\x9f"),       // cut inside a character
        juce::MemoryBlock (random.data(), random.size()),
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        TestPlugin plugin;
        restore (plugin, cases[i]);
        EXPECT_EQ (plugin.parameter ("Pitch").getValue(), 440.0) << "case " << i;
        EXPECT_EQ (plugin.parameter ("On").getValue(), 0.0) << "case " << i;
    }

    // A length beyond the bytes present takes what is there.
    TestPlugin plugin;
    restore (plugin, chunk (good, 0x21324356, 100000));
    EXPECT_EQ (plugin.parameter ("Pitch").getValue(), 1000.0);
}

TEST (PluginBaseHost, SeesEveryParameterByIndexWithScaledValuesAndTexts)
{
    TestPlugin plugin;
    const auto& hosted = plugin.getParameters();
    ASSERT_EQ (hosted.size(), 8);

    EXPECT_EQ (hosted[0]->getName (100), "Pitch");
    EXPECT_EQ (hosted[0]->getName (3), "Pit");
    EXPECT_NEAR (hosted[0]->getValue(), 0.410461f, 1e-6f);
    EXPECT_NEAR (hosted[0]->getDefaultValue(), 0.410461f, 1e-6f);
    EXPECT_EQ (hosted[0]->getCurrentValueAsText(), "440.0 Hz");
    EXPECT_EQ (hosted[0]->getText (1.0f, 100), "10.0 kHz");
    EXPECT_NEAR (hosted[0]->getValueForText ("1 kHz"), (float) (std::log (20.0) / std::log (200.0)), 1e-6f);
    EXPECT_EQ (hosted[0]->getLabel(), "");

    EXPECT_EQ (hosted[6]->getCurrentValueAsText(), "Disabled");
    EXPECT_TRUE (hosted[6]->isBoolean());
    EXPECT_EQ (hosted[6]->getValueForText ("Enabled"), 1.0f);

    // Every kind but a void parameter is reported as a meta parameter.
    for (int i = 0; i < hosted.size(); ++i)
        EXPECT_EQ (hosted[i]->isMetaParameter(), i != 3) << i;
}

TEST (PluginBaseHost, WritesApplyAtOnceWhilePausedAndAtTheNextBlockWhileRunning)
{
    TestPlugin plugin;
    auto* reverse = plugin.getParameters()[6];
    auto* path = plugin.getParameters()[5];

    reverse->setValue (0.7f); // paused since construction
    EXPECT_EQ (reverse->getValue(), 1.0f);
    EXPECT_EQ (reverse->getCurrentValueAsText(), "Enabled");

    plugin.getParameterSet().setData ("Path", "/a.wav", 6, nullptr);
    for (float x : { 0.0f, 0.3f, 1.0f })
    {
        path->setValue (x);
        EXPECT_EQ (path->getValue(), 0.0f);
        EXPECT_EQ (path->getCurrentValueAsText(), "/a.wav");
    }

    plugin.prepareToPlay (44100.0, 64);
    reverse->setValue (0.2f);
    EXPECT_EQ (reverse->getValue(), 1.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_EQ (reverse->getValue(), 0.0f);

    plugin.releaseResources();
    reverse->setValue (1.0f);
    EXPECT_EQ (reverse->getValue(), 1.0f);
}

TEST (PluginBaseHost, ClearsOutputsBeyondTheInputsAndAnswersTheFixedQuestions)
{
    TestPlugin plugin;
    plugin.prepareToPlay (48000.0, 32);

    juce::AudioBuffer<float> buffer (2, 32);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 32);

    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 32), 0.25f); // the input channel is the plug-in's
    EXPECT_EQ (buffer.getMagnitude (1, 0, 32), 0.0f);

    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin.silenceInProducesSilenceOut());
    EXPECT_EQ (plugin.getNumPrograms(), 0);
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (plugin.getProgramName (0), "");

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (plugin.getInputChannelName (0), "1");
    EXPECT_EQ (plugin.getOutputChannelName (1), "2");
    EXPECT_TRUE (plugin.isOutputChannelStereoPair (0));
    // JUCE answers out-of-range indices of the old parameter calls itself.
    EXPECT_EQ (plugin.getParameter (99), 0.0f);
    EXPECT_EQ (plugin.getParameterName (-1), "");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}
