// The plug-in base through a small plug-in with a parameter of every kind.

#include "tovrin/core/BlobParameter.h"
#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/StringParameter.h"
#include "tovrin/juce/MessagePump.h"
#include "tovrin/juce/TovrinPluginBase.h"
#include "tovrin/core/VoidParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
        // The numbers' ranges hold every number the state tests read: the
        // parameters clamp what they store.
        registerParameter (new FrequencyParameter ("Pitch", 50.0, 10000.0, 440.0));
        registerParameter (new IntegerParameter ("Voices", 0, 16, 8));
        registerParameter (new BlobParameter ("Data"));
        registerParameter (new VoidParameter ("Trigger"));
        registerParameter (new IntegerParameter ("Version", 0, 100, 3));
        registerParameter (new StringParameter ("Path"));
        registerParameter (new BooleanParameter ("On"));
        registerParameter (new FloatParameter ("Gain", -1000.0, 1000.0, 1.0));
    }

    const juce::String getName() const override { return "TestPlugin"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Overriding the float version hides the base's other overloads of the same name, which the
    // using-declaration after it makes visible again.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TovrinPluginBase::processBlock (buffer, midi);
    }
    using TovrinPluginBase::processBlock;

    // The lookup result is dereferenced unchecked, so the name must be one registered in the
    // constructor.
    Parameter& parameter (const char* name) { return *parameters.get (std::string (name)); }
};

// Skips the 8 header bytes, four of magic and four of length, and drops the closing zero, hence
// size minus 9. The block must hold at least those 9 bytes.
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
    // A length given by the caller may disagree with the text, which lets the tests build damaged
    // headers around good contents.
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
    // Base64 turns three bytes into four characters: 61 ff 00 becomes Yf8A, and the remaining 7a
    // 3e becomes ej4 plus one padding sign. The plug-in is still paused, so the write below takes
    // effect before the state is read.
    const char bytes[] = { 'a', '\xff', '\0', 'z', '>' }; // any bytes at all
    plugin.getParameterSet().setData ("Data", bytes, sizeof (bytes), nullptr);

    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto* raw = static_cast<const unsigned char*> (block.getData());

    // Magic 0x21324356 little-endian, then the text's length, then a zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "\x56\x43\x32\x21", 4), 0);
    // The length counts the text alone, without the header or the closing zero.
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (raw + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (raw[block.getSize() - 1], 0);

    // Void parameters and "Version" are not stored; blobs are standard base64.
    EXPECT_EQ (chunkText (plugin),
               "<TestPlugin Pitch=\"440\" Voices=\"8\" Data=\"Yf8Aej4=\" Path=\"\" On=\"0\" Gain=\"1\"/>");
}

// The numbers are compared exactly, so the saved text must carry enough digits to rebuild the same
// double. The path mixes UTF-8 with characters that XML has to escape, and the 300 data bytes
// become 400 base64 characters.
TEST (PluginBaseState, RoundTripsEveryValueExactly)
{
    TestPlugin source;
    auto& set = source.getParameterSet();
    set.set ("Pitch", 1234.56789012345678, nullptr);
    set.set ("Voices", 13.0, nullptr);
    set.set ("Gain", 0.1, nullptr);
    set.set ("On", 1.0, nullptr);
    // Differs from the default of 3, so the target shows whether the value travelled.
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
    const double pitch = plugin.parameter ("Pitch").getValue();

    // "Version" is read though never written; integers truncate; blobs
    // decode up to the first "="; attributes that name no parameter are
    // ignored; a missing attribute keeps its value, and so does one whose
    // text holds no number.
    restore (plugin, chunk ("<TestPlugin Pitch=\"abc\" Voices=\"12.9\" Version=\"42\" Data=\"QUJD=RA==\" "
                            "Path=\"x\" On=\"1\" Unknown=\"5\"/>"));

    EXPECT_EQ (plugin.parameter ("Pitch").getValue(), pitch);
    EXPECT_EQ (plugin.parameter ("Voices").getValue(), 12.0);
    EXPECT_EQ (plugin.parameter ("Version").getValue(), 42.0);
    EXPECT_EQ (dynamic_cast<BlobParameter&> (plugin.parameter ("Data")).copyBytes(), "ABC");
    EXPECT_EQ (plugin.parameter ("Path").getDisplayText(), "x");
    EXPECT_EQ (plugin.parameter ("On").getValue(), 1.0);
    EXPECT_EQ (plugin.parameter ("Gain").getValue(), 1.5);

    // Numbers read like C's, whatever the locale: blanks and "+" first,
    // trailing text ignored; out of range, not finite or missing, the
    // attribute holds none and the value stays.
    const std::pair<const char*, double> numbers[] = {
        { " +2.5e2xyz", 250.0 },
        { "-0.125", -0.125 },
        { "nan", 1.5 },
        { "1e400", 1.5 },
        { "1e-400", 1.5 },
        { "1e3000000000000000000008", 1.5 },
        { "", 1.5 },
        { "inf", 1.5 },
        { ",5", 1.5 },
    };
    for (const auto& [text, expected] : numbers)
    {
        plugin.getParameterSet().set ("Gain", 1.5, nullptr);
        restore (plugin, chunk (std::string ("<TestPlugin Gain=\"") + text + "\" Voices=\"" + text + "\"/>"));
        EXPECT_EQ (plugin.parameter ("Gain").getValue(), expected) << text;
    }
    restore (plugin, chunk ("<TestPlugin Voices=\"99999999999999999999\"/>"));
    EXPECT_EQ (plugin.parameter ("Voices").getValue(), 0.0);

    // The host sees a frequency of 0 at the bottom of its range.
    restore (plugin, chunk ("<TestPlugin Pitch=\"0\"/>"));
    EXPECT_EQ (plugin.getParameters()[0]->getValue(), 0.0f);
}

// Pitch 1000 and On 1 both differ from the defaults, so a chunk that was applied even in part
// would show.
TEST (PluginBaseState, IgnoresAChunkThatDoesNotFitAsAWhole)
{
    const std::string good = "<TestPlugin Pitch=\"1000\" On=\"1\"/>";
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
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

    // A fresh plug-in for each case keeps one wrongly accepted chunk from affecting the next.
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

TEST (PluginBaseState, RefusesAStateOfThousandsOfAttributesWithoutChangingAnything)
{
    TestPlugin plugin;
    plugin.getParameterSet().set ("Voices", 3.0, nullptr);
    const auto before = chunkText (plugin);

    // Real values first, then far more attributes than any version stores.
    std::string text = "<TestPlugin Pitch=\"1000\" Voices=\"12\" Gain=\"5\"";

    for (std::size_t i = 0; i < plugin.getParameterSet().size() + TovrinPluginBase::extraAttributes; ++i)
        text += " x" + std::to_string (i) + "=\"\"";

    restore (plugin, chunk (text + "/>"));
    EXPECT_EQ (chunkText (plugin), before);
}

TEST (PluginBaseHost, SeesEveryParameterByIndexWithScaledValuesAndTexts)
{
    TestPlugin plugin;
    const auto& hosted = plugin.getParameters();
    ASSERT_EQ (hosted.size(), 8);

    EXPECT_EQ (hosted[0]->getName (100), "Pitch");
    // The argument is the longest name the host can take, so Pitch is cut to three characters.
    EXPECT_EQ (hosted[0]->getName (3), "Pit");
    EXPECT_NEAR (hosted[0]->getValue(), 0.410461f, 1e-6f);
    EXPECT_NEAR (hosted[0]->getDefaultValue(), 0.410461f, 1e-6f);
    EXPECT_EQ (hosted[0]->getCurrentValueAsText(), "440.0 Hz");
    EXPECT_EQ (hosted[0]->getText (1.0f, 100), "10.0 kHz");
    // The text is parsed with its unit and then scaled: 1 kHz is 1000 Hz, and ln(1000/50) /
    // ln(10000/50) is about 0.5654.
    EXPECT_NEAR (hosted[0]->getValueForText ("1 kHz"), (float) (std::log (20.0) / std::log (200.0)), 1e-6f);
    // The unit is already part of the text, so a label would show it twice.
    EXPECT_EQ (hosted[0]->getLabel(), "");

    EXPECT_EQ (hosted[6]->getCurrentValueAsText(), "Disabled");
    EXPECT_TRUE (hosted[6]->isBoolean());
    EXPECT_EQ (hosted[6]->getValueForText ("Enabled"), 1.0f);

    // Every kind but a void parameter is reported as a meta parameter.
    for (int i = 0; i < hosted.size(); ++i)
        EXPECT_EQ (hosted[i]->isMetaParameter(), i != 3) << i;
}

// Before prepareToPlay and after releaseResources a host write takes effect inside setValue. In
// between it waits in a queue that processBlock empties, so parameters change at block boundaries
// while audio runs.
TEST (PluginBaseHost, WritesApplyAtOnceWhilePausedAndAtTheNextBlockWhileRunning)
{
    TestPlugin plugin;
    auto* reverse = plugin.getParameters()[6];
    auto* path = plugin.getParameters()[5];

    reverse->setValue (0.7f); // paused since construction
    EXPECT_EQ (reverse->getValue(), 1.0f);
    EXPECT_EQ (reverse->getCurrentValueAsText(), "Enabled");

    plugin.getParameterSet().setData ("Path", "/a.wav", 6, nullptr);
    // A string has no numeric value, so host automation must neither change its text nor move its
    // reading from 0.
    for (float x : { 0.0f, 0.3f, 1.0f })
    {
        path->setValue (x);
        EXPECT_EQ (path->getValue(), 0.0f);
        EXPECT_EQ (path->getCurrentValueAsText(), "/a.wav");
    }

    plugin.prepareToPlay (44100.0, 64);
    // 0.2 means off, but the old value stays readable until the block below runs.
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

    // Both channels start at 0.25. The buses are mono in and stereo out, so channel 0 arrives as
    // input and is left alone, while channel 1 has no input and would pass stale samples on unless
    // it were cleared.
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

namespace
{
/** What a plug-in wrapper hears from the processor, in order. */
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Call
    {
        char kind; // 'v'alue, 'b'egin, 'e'nd
        int index;
        float value;
        // Kept so that tests can tell which thread made the call.
        std::thread::id thread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        record ({ 'v', index, value, std::this_thread::get_id() });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        record ({ 'b', index, 0.0f, std::this_thread::get_id() });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        record ({ 'e', index, 0.0f, std::this_thread::get_id() });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Hands over the calls and empties the list under one lock, so a result holds only what came
    // since the last take and no call is lost in between.
    std::vector<Call> take()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (calls, {});
    }

private:
    void record (const Call& call)
    {
        std::lock_guard<std::mutex> lock (mutex);
        calls.push_back (call);
    }

    // Guards the list because calls can arrive on the dispatcher's thread while the test reads.
    std::mutex mutex;
    std::vector<Call> calls;
};

/** An editor control: it changes parameters as their sender. */
class Knob : public ParameterObserver
{
public:
    // The knob matters only as the address passed as sender, which marks a change as coming from
    // the editor and not from the host.
    bool isRealtimePriority() const override { return false; }
    void onParameterUpdated (const Parameter*) override {}
};

/** A running plug-in with a recorder listening as a wrapper would. */
class PluginBaseNotifying : public ::testing::Test
{
protected:
    PluginBaseNotifying()
    {
        // The recorder listens before playback starts, so it hears whatever starting playback may
        // announce.
        plugin.addListener (&host);
        plugin.prepareToPlay (44100.0, 64);
    }
    ~PluginBaseNotifying() override { plugin.removeListener (&host); }

    void block()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    /** The calls so far, once the dispatcher has told everything applied. */
    std::vector<HostRecorder::Call> told()
    {
        // Delivery happens on another thread, so reading the recorder without this wait could miss
        // calls or find them in the next result.
        plugin.getParameterSet().waitForDispatcher();
        return host.take();
    }

    float hostValue (int index) { return plugin.getParameters()[index]->getValue(); }

    // The knob and the recorder are declared before the plug-in so that they are destroyed after
    // it and outlive its use of them.
    Knob knob;
    HostRecorder host;
    TestPlugin plugin;
    // A reference into the plug-in, so it has to be declared after it.
    ConcurrentParameterSet& set = plugin.getParameterSet();
};
} // namespace

TEST_F (PluginBaseNotifying, TellsTheHostOfEditorChangesAndRestoresOffTheAudioThread)
{
    // The plug-in is running, so both changes are only queued and the host must hear nothing until
    // a block has applied them.
    set.set ("Pitch", 1000.0, &knob);
    set.set ("Gain", 1.5, &knob);
    EXPECT_TRUE (told().empty()) << "told before it was applied";

    block();
    auto calls = told();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].kind, 'v');
    EXPECT_EQ (calls[0].index, 0);
    EXPECT_EQ (calls[0].value, hostValue (0));
    EXPECT_NEAR (calls[0].value, std::log (20.0) / std::log (200.0), 1e-6);
    EXPECT_EQ (calls[1].index, 7);
    for (const auto& call : calls)
        EXPECT_NE (call.thread, std::this_thread::get_id()) << "told on the audio thread";

    // A restore is told for what it restores.
    restore (plugin, chunk ("<TestPlugin Pitch=\"2000\" On=\"1\"/>"));
    // No block runs between the restore and this line, so a restore does not wait for one. Gain is
    // absent from the chunk and therefore from the calls.
    calls = told();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].index, 0);
    EXPECT_EQ (calls[0].value, hostValue (0));
    EXPECT_EQ (calls[1].index, 6);
    EXPECT_EQ (calls[1].value, 1.0f);
}

TEST_F (PluginBaseNotifying, DoesNotEchoTheHostsOwnWrites)
{
    auto* on = plugin.getParameters()[6];
    auto* pitch = plugin.getParameters()[0];

    // Running, applied at the next block; then paused, applied at once.
    on->setValue (0.7f);
    pitch->setValue (0.25f);
    block();
    plugin.releaseResources();
    pitch->setValue (0.5f);
    EXPECT_TRUE (told().empty());
    EXPECT_EQ (hostValue (6), 1.0f);

    // The same value from the editor afterwards still reaches the host,
    // which last wrote another one.
    on->setValue (0.0f);
    // The plug-in is paused here, so both writes apply at once. The host last wrote 0, and
    // dropping this 1 as an echo of the earlier 0.7 would leave the host showing the wrong state.
    set.set ("On", 1.0, &knob);
    const auto calls = told();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].index, 6);
    EXPECT_EQ (calls[0].value, 1.0f);
}

TEST_F (PluginBaseNotifying, AGestureEndsAfterTheHostHasTheEditsLastValue)
{
    auto* pitch = &plugin.parameter ("Pitch");

    // A drag: the host hears a move at the next block; the last move is
    // still queued when the mouse is released.
    plugin.beginGesture (pitch);
    set.setScaled (pitch, 0.3, &knob);
    block();
    // Makes sure the host has heard 0.3 before the next move is queued; otherwise the two moves
    // might reach it as one.
    set.waitForDispatcher();
    set.setScaled (pitch, 0.6, &knob);
    // The gesture is ended while 0.6 is still queued, and no block follows. The host must
    // nevertheless get 0.6 first and the end after it, or the last move would fall outside the
    // gesture.
    plugin.endGesture (pitch);

    auto calls = told();
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[0].kind, 'b');
    EXPECT_EQ (calls[1].kind, 'v');
    EXPECT_NEAR (calls[1].value, 0.3f, 1e-6f);
    EXPECT_EQ (calls[2].kind, 'v');
    EXPECT_NEAR (calls[2].value, 0.6f, 1e-6f);
    EXPECT_EQ (calls[3].kind, 'e');
    for (const auto& call : calls)
        EXPECT_EQ (call.index, 0);

    // Nested gestures reach the host once; an end without a begin, a null
    // parameter and one from elsewhere are ignored.
    FrequencyParameter stranger ("Pitch", 50.0, 10000.0, 440.0);
    plugin.endGesture (pitch);
    plugin.beginGesture (nullptr);
    // Has the same name and range as the real pitch, so gestures must be matched by object and not
    // by name.
    plugin.beginGesture (&stranger);
    {
        // The scopes close in reverse order. Only the first begin and the last end reach the host,
        // so the three calls are begin, value and end.
        TovrinPluginBase::ScopedGesture outer (plugin, pitch);
        TovrinPluginBase::ScopedGesture inner (plugin, pitch);
        set.set (pitch, 100.0, &knob); // a label's text, committed at once
    }
    calls = told();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].kind, 'b');
    EXPECT_EQ (calls[1].kind, 'v');
    EXPECT_EQ (calls[1].value, hostValue (0));
    EXPECT_EQ (calls[2].kind, 'e');
}

namespace
{
/** A plug-in as the wrapper of a format makes it. */
std::unique_ptr<TestPlugin> pluginFor (juce::AudioProcessor::WrapperType format)
{
    // JUCE reads the format while the processor is being constructed, so it has to be set before
    // make_unique. It is reset afterwards, or later plug-ins in the same test run would take on
    // this format.
    juce::AudioProcessor::setTypeOfNextNewPlugin (format);
    auto plugin = std::make_unique<TestPlugin>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return plugin;
}
} // namespace

TEST (PluginBaseFormats, Vst3HostsHearOfChangesOnTheMessageThread)
{
    Knob knob;
    HostRecorder host;
    auto plugin = pluginFor (juce::AudioProcessor::wrapperType_VST3);
    plugin->addListener (&host);
    plugin->prepareToPlay (44100.0, 64);

    plugin->getParameterSet().set ("Pitch", 1000.0, &knob);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    // By now the block has applied the change and the dispatcher has handled it. The recorder must
    // still be empty, since the call has to wait for the message thread.
    plugin->getParameterSet().waitForDispatcher();
    EXPECT_TRUE (host.take().empty()) << "told off the message thread";

    // The argument makes the call return when no message is pending, so the loop delivers what is
    // queued and then ends. The test's own thread acts as the message thread here.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    const auto calls = host.take();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].index, 0);
    EXPECT_EQ (calls[0].value, plugin->getParameters()[0]->getValue());
    EXPECT_EQ (calls[0].thread, std::this_thread::get_id());
    plugin->removeListener (&host);
}

TEST (PluginBaseFormats, Lv2HostsAreToldEveryValueOnceListeningAndAfterEveryRestore)
{
    HostRecorder host;
    auto plugin = pluginFor (juce::AudioProcessor::wrapperType_LV2);
    plugin->addListener (&host);
    const auto& hosted = plugin->getParameters();

    const auto expectEveryValue = [&]
    {
        plugin->getParameterSet().waitForDispatcher();
        // Scaled values lie between 0 and 1, so -1 marks a parameter the host was never told about
        // and fails the comparison below. Later calls overwrite earlier ones, which leaves the
        // last value heard for each index.
        std::vector<float> last ((size_t) hosted.size(), -1.0f);
        for (const auto& call : host.take())
            last[(size_t) call.index] = call.value;
        for (int i = 0; i < hosted.size(); ++i)
            EXPECT_EQ (last[(size_t) i], hosted[i]->getValue()) << hosted[i]->getName (64);
    };

    // JUCE's LV2 wrapper prepares the processor once it listens.
    plugin->prepareToPlay (44100.0, 64);
    expectEveryValue();

    // The chunk names only Pitch, but all the parameters must be told again. The first check
    // emptied the recorder, so its calls cannot satisfy this one.
    restore (*plugin, chunk ("<TestPlugin Pitch=\"2000\"/>"));
    expectEveryValue();
    // 2000 Hz is 40 times the minimum of 50, and the whole range is a factor of 200, which gives
    // about 0.696.
    EXPECT_NEAR (hosted[0]->getValue(), std::log (40.0) / std::log (200.0), 1e-6);
    plugin->removeListener (&host);
}
