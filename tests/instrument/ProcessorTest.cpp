/*
 * Drives a MurvaneAudioProcessor as a host would and checks its fixed answers, parameters, saved
 * state, pitch changes, bypass and audio-thread behaviour. Each test builds its own processor.
 * Those that need sound call prepareToPlay, install the partials of a steady tone with the pitch
 * they count as, then pass blocks through render or the process calls. State travels as a binary
 * chunk around an XML element, which some tests build by hand to feed in partial or unreadable
 * attributes. Parameters are reached in two ways: by name in their own units through
 * getParameterSet, and by index on a 0 to 1 scale through getParameters.
 */
#include "AllocationCounter.h"
#include "InstrumentTestSupport.h"
#include "instrument/presets/FactoryPresets.h"

#include "tovrin/core/Parameter.h"
#include "tovrin/core/StateChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

using namespace InstrumentTest;

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    MurvaneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Murvane");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.silenceInProducesSilenceOut());
    EXPECT_TRUE (processor.hasEditor());
    // size() is unsigned while the host's program count is an int, so the cast keeps the
    // comparison between like types.
    EXPECT_EQ (processor.getNumPrograms(), (int) FactoryPresets::all().size());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

// Renders twice from one processor: first with no notes, where any leak of the input noise would
// show as a non-zero peak, then with a note at the sample's own pitch.
TEST (Processor, OutputIsMonoOnEveryChannelAndInputIsNeverHeard)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    auto tone = steadyTone();
    processor.installPartials (tone, 440.0);

    // The render helper fills both inputs with noise before every block.
    const auto silent = render (processor, {}, 4096, 256);
    // Compared with exactly zero, not with a small threshold, so even a faint trace of the input
    // fails.
    EXPECT_EQ (peak (silent.left, 0, 4096), 0.0f);
    EXPECT_EQ (peak (silent.right, 0, 4096), 0.0f);

    // Note 69 is 440 Hz, the pitch the tone was installed with, so it plays untransposed; velocity
    // 127 is full level.
    const auto out = render (processor, { { 100, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 4096, 256);
    EXPECT_GT (peak (out.left, 0, 4096), 0.4f);
    // Compares the two whole vectors, so every sample must match exactly and not just the peaks.
    EXPECT_EQ (out.left, out.right);
}

namespace
{
    // Returns only the XML of the processor's saved state, so a test can compare it as text.
    std::string stateText (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // The chunk is two 4-byte integers, the text and a closing zero byte. Skipping 8 bytes
        // reaches the text, and taking 9 off the size also drops the zero. The block must
        // therefore hold at least 9 bytes.
        return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }
}

// Checks index, name, default, text and label of every parameter, then how some of them take a
// host's write. The order matters beyond this test: others here reach "Reverse" as index 3, and a
// host's listener hears of parameters by index.
TEST (Processor, ShowsItsParametersToTheHostTheFourSampleOnesFirst)
{
    MurvaneAudioProcessor processor;
    const auto& hosted = processor.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes hosted once for each of the
    // 53 rows of the table.
    ASSERT_EQ (hosted.size(), 53);

    // One row per parameter in host order. scaled is the value on the host's 0 to 1 scale; text is
    // what the host shows for it, without the unit in label.
    struct Expected { const char* name; float scaled; const char* text; const char* label; };
    // Examples of the scaling: "Mod 1 Amount" is 3.125 on a scale from -100 to 100, so (3.125 +
    // 100) / 200 = 0.515625, and its text rounds to "3.1". "Mod 1 Via" is choice 3 of 0 to 10, so
    // 0.3. "Sample Pitch" fits a logarithmic range of 50 to 10000 Hz: ln (440 / 50) / ln (200) =
    // 0.410461.
    const Expected expected[] = {
        { "Sample Pitch", 0.410461f, "440.0 Hz", "" },
        { "Frequency Resolution", 0.049522f, "40.0 Hz", "" },
        { "Last Sample Path", 0.0f, "", "" },
        { "Reverse", 0.0f, "Disabled", "" },
        { "Attack", 0.0f, "0.000", "s" },
        { "Release", 0.096552f, "0.010", "s" },
        { "Bend Range", 0.083333f, "2", "st" },
        { "Velocity", 1.0f, "100", "%" },
        { "Level", 0.833333f, "0.0", "dB" },
        { "Noise", 1.0f, "100", "%" },
        { "Speed", 0.5f, "1.00", "\u00d7" },
        { "Hold", 0.0f, "off", "%" },
        { "Width", 0.5f, "100", "%" },
        { "Transpose", 0.5f, "0", "st" },
        { "Fine", 0.5f, "0", "ct" },
        { "Decay", 0.368170f, "0.500", "s" },
        { "Sustain", 1.0f, "100", "%" },
        { "Exponential Attack", 0.0f, "Disabled", "" },
        { "Exponential Decay", 1.0f, "Enabled", "" },
        { "Exponential Release", 0.0f, "Disabled", "" },
        { "Formant", 0.0f, "0", "%" },
        { "Voice Mode", 0.0f, "poly", "" },
        { "Glide", 0.215443f, "0.050", "s" },
        { "Loop", 0.0f, "off", "" },
        { "Loop Start", 0.2f, "20", "%" },
        { "Loop End", 0.8f, "80", "%" },
        { "Loop Crossfade", 0.366053f, "0.050", "s" },
        { "LFO 1 Rate", 0.738961f, "5.50", "Hz" },
        { "LFO 1 Sync", 0.000000f, "off", "" },
        { "LFO 1 Depth", 1.000000f, "100", "%" },
        { "LFO 1 Shape", 0.000000f, "sine", "" },
        { "LFO 1 Mode", 1.000000f, "restart", "" },
        { "LFO 2 Rate", 0.605871f, "2.00", "Hz" },
        { "LFO 2 Sync", 0.000000f, "off", "" },
        { "LFO 2 Depth", 1.000000f, "100", "%" },
        { "LFO 2 Shape", 0.000000f, "sine", "" },
        { "LFO 2 Mode", 0.000000f, "free", "" },
        { "Mod 1 Source", 0.100000f, "lfo1", "" },
        { "Mod 1 Via", 0.300000f, "mod-wheel", "" },
        { "Mod 1 Target", 0.000000f, "pitch", "" },
        { "Mod 1 Amount", 0.515625f, "3.1", "%" },
        { "Mod 2 Source", 0.000000f, "none", "" },
        { "Mod 2 Via", 0.000000f, "none", "" },
        { "Mod 2 Target", 0.000000f, "pitch", "" },
        { "Mod 2 Amount", 0.500000f, "0.0", "%" },
        { "Mod 3 Source", 0.000000f, "none", "" },
        { "Mod 3 Via", 0.000000f, "none", "" },
        { "Mod 3 Target", 0.000000f, "pitch", "" },
        { "Mod 3 Amount", 0.500000f, "0.0", "%" },
        { "Mod 4 Source", 0.000000f, "none", "" },
        { "Mod 4 Via", 0.000000f, "none", "" },
        { "Mod 4 Target", 0.000000f, "pitch", "" },
        { "Mod 4 Amount", 0.500000f, "0.0", "%" },
    };

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        EXPECT_EQ (hosted[i]->getName (64), expected[i].name);
        // Nothing has been set yet, so the current value and the default must both equal the same
        // table entry.
        EXPECT_NEAR (hosted[i]->getValue(), expected[i].scaled, 1e-6f) << expected[i].name;
        EXPECT_NEAR (hosted[i]->getDefaultValue(), expected[i].scaled, 1e-6f) << expected[i].name;
        EXPECT_EQ (hosted[i]->getCurrentValueAsText(), expected[i].text) << expected[i].name;
        // The label of "Speed" is a multiplication sign, which is not ASCII, so the bytes have to
        // be decoded as UTF-8 to compare equal.
        EXPECT_EQ (hosted[i]->getLabel(), juce::String::fromUTF8 (expected[i].label)) << expected[i].name;
    }

    // A switch has only two states: 0.7 snaps to 1 and reads back as exactly 1, not as the value
    // written.
    hosted[3]->setValue (0.7f);
    EXPECT_EQ (hosted[3]->getValue(), 1.0f);
    EXPECT_EQ (hosted[3]->getCurrentValueAsText(), "Enabled");

    // A path has no place on a 0 to 1 scale, so a host's write leaves this parameter at 0 with its
    // text unchanged.
    hosted[2]->setValue (0.9f);
    EXPECT_EQ (hosted[2]->getValue(), 0.0f);
    EXPECT_EQ (hosted[2]->getCurrentValueAsText(), "");

    // The two frequencies are logarithmic: the middle is the geometric mean.
    hosted[0]->setValue (0.5f);
    // Half way up gives sqrt (30 * 10000) = 547.7 Hz here, against sqrt (50 * 10000) = 707.1 Hz
    // for the sample pitch.
    hosted[1]->setValue (0.5f);
    EXPECT_EQ (hosted[0]->getCurrentValueAsText(), "707.1 Hz");
    EXPECT_EQ (hosted[1]->getCurrentValueAsText(), "547.7 Hz");
}

// Pins the exact text of a default state, then makes a full round trip between two processors,
// then restores a short chunk over the values that the round trip left in target.
TEST (Processor, SavesAndRestoresItsParameters)
{
    MurvaneAudioProcessor fresh;
    // Attribute names are the parameter names without spaces, and values are in the parameters'
    // own units, not scaled. Numbers carry up to 20 significant digits, which is why 0.01 appears
    // with a tail: that is enough to read back the same double. The last three attributes are
    // saved with the state but are not among the 53 hosted parameters. Changing a name here means
    // older saved states no longer match it.
    EXPECT_EQ (stateText (fresh),
               "<Murvane SamplePitch=\"440\" FrequencyResolution=\"40\" LastSamplePath=\"\" Reverse=\"0\" Attack=\"0\" "
               "Release=\"0.010000000000000000208\" BendRange=\"2\" Velocity=\"100\" Level=\"0\" Noise=\"100\" Speed=\"1\" Hold=\"-1\" "
               "Width=\"100\" Transpose=\"0\" Fine=\"0\" Decay=\"0.5\" Sustain=\"100\" ExponentialAttack=\"0\" ExponentialDecay=\"1\" "
               "ExponentialRelease=\"0\" Formant=\"0\" VoiceMode=\"0\" Glide=\"0.050000000000000002776\" Loop=\"0\" LoopStart=\"20\" LoopEnd=\"80\" "
               "LoopCrossfade=\"0.050000000000000002776\" LFO1Rate=\"5.5\" LFO1Sync=\"0\" "
               "LFO1Depth=\"100\" LFO1Shape=\"0\" LFO1Mode=\"1\" LFO2Rate=\"2\" LFO2Sync=\"0\" LFO2Depth=\"100\" LFO2Shape=\"0\" "
               "LFO2Mode=\"0\" Mod1Source=\"1\" Mod1Via=\"3\" Mod1Target=\"0\" Mod1Amount=\"3.125\" Mod2Source=\"0\" Mod2Via=\"0\" "
               "Mod2Target=\"0\" Mod2Amount=\"0\" Mod3Source=\"0\" Mod3Via=\"0\" Mod3Target=\"0\" Mod3Amount=\"0\" Mod4Source=\"0\" "
               "Mod4Via=\"0\" Mod4Target=\"0\" Mod4Amount=\"0\" RestoresAttacks=\"1\" MeasuresNoiseInGaps=\"1\" ReleasesEachSample=\"1\"/>");

    MurvaneAudioProcessor source;
    auto& set = source.getParameterSet();
    // Holds a space and multi-byte UTF-8 characters, so the path has to pass through the XML byte
    // for byte.
    const std::string path = "/home/j\xc3\xbcrgen/Samples/\xe5\xa4\xaa\xe9\xbc\x93 pad.wav";
    // Has more digits than a float can hold. The exact comparisons after the restore fail if the
    // value is narrowed anywhere on the way.
    set.set ("Sample Pitch", 261.6255653005986, nullptr);
    set.set ("Frequency Resolution", 209.30045224047888, nullptr);
    set.setData ("Last Sample Path", path.data(), path.size(), nullptr);
    set.set ("Reverse", 1.0, nullptr);
    set.set ("Attack", 0.25, nullptr);
    set.set ("Bend Range", 12.0, nullptr);
    set.set ("Level", -6.5, nullptr);
    set.set ("Transpose", -12.0, nullptr);
    set.set ("Fine", 12.5, nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    MurvaneAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    auto& restored = target.getParameterSet();

    EXPECT_EQ (restored.get ("Sample Pitch")->getValue(), 261.6255653005986);
    EXPECT_EQ (restored.get ("Frequency Resolution")->getValue(), 209.30045224047888);
    EXPECT_EQ (restored.get ("Last Sample Path")->getDisplayText(), path);
    EXPECT_EQ (restored.get ("Reverse")->getValue(), 1.0);
    EXPECT_EQ (restored.get ("Attack")->getValue(), 0.25);
    EXPECT_EQ (restored.get ("Bend Range")->getValue(), 12.0);
    EXPECT_EQ (restored.get ("Level")->getValue(), -6.5);
    EXPECT_EQ (restored.get ("Transpose")->getValue(), -12.0);
    EXPECT_EQ (restored.get ("Fine")->getValue(), 12.5);

    // A chunk without "Reverse" leaves it as it is; one from before the
    // playing parameters gives each the value that plays as then.
    const std::string partial = "<Murvane SamplePitch=\"100\" FrequencyResolution=\"80\" LastSamplePath=\"/x\"/>";
    // Builds the same layout that stateText takes apart: a leading word, the length of the text
    // without its closing zero, the text, and the zero.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) partial.size());
    out.write (partial.data(), partial.size());
    out.writeByte (0);
    target.setStateInformation (out.getData(), (int) out.getDataSize());

    EXPECT_EQ (restored.get ("Sample Pitch")->getValue(), 100.0);
    EXPECT_EQ (restored.get ("Frequency Resolution")->getValue(), 80.0);
    EXPECT_EQ (restored.get ("Last Sample Path")->getDisplayText(), "/x");
    EXPECT_EQ (restored.get ("Reverse")->getValue(), 1.0);

    // target still holds the values of the round trip, such as an attack of 0.25 and a level of
    // -6.5, so a parameter that was merely left alone would be noticed.
    for (const char* name : { "Attack", "Release", "Bend Range", "Velocity", "Level", "Noise", "Speed", "Hold", "Width", "Transpose",
                              "Fine", "Decay", "Sustain", "Exponential Attack", "Exponential Decay", "Exponential Release",
                              "Formant" })
        EXPECT_EQ (restored.get (name)->getValue(), MurvaneAudioProcessor::legacyValue (name)) << name;
    // The loop compares with legacyValue itself; this pins one result as a plain number. It also
    // shows that the legacy value is not the default, which is 2 for "Bend Range".
    EXPECT_EQ (restored.get ("Bend Range")->getValue(), 0.0);
}

// Feeds one chunk per unreadable text to the same processor and checks which parameters keep their
// value and which fall back.
TEST (Processor, AnAttributeHoldingNoNumberRestoresAsIfItWereAbsent)
{
    MurvaneAudioProcessor target;
    auto& set = target.getParameterSet();

    // "nan" and "-inf" parse but are not finite, "1e999" overflows a double, and the last three
    // contain no number at all.
    for (const char* text : { "nan", "-inf", "1e999", "abc", "", " " })
    {
        // Set anew on each turn, because the restore of the turn before has replaced some of them.
        // The values differ from the fallbacks, for example 12 against 0 for "Bend Range", so
        // keeping and falling back can be told apart.
        set.set ("Sample Pitch", 300.0, nullptr);
        set.set ("Reverse", 1.0, nullptr);
        set.set ("Hold", 40.0, nullptr);
        set.set ("Bend Range", 12.0, nullptr);
        set.set ("Level", -6.0, nullptr);

        const std::string value = std::string ("\"") + text + "\"";
        const std::string xml = "<Murvane SamplePitch=" + value + " Reverse=" + value + " BendRange=" + value +
                                " Level=" + value + " Hold=" + value + " RestoresAttacks=" + value +
                                " MeasuresNoiseInGaps=" + value + " Speed=\"2\"/>";
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size());
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        target.setStateInformation (out.getData(), (int) out.getDataSize());

        // The sample parameters stay as they are, the playing ones take the
        // value that plays as before they existed; a readable number still
        // restores.
        EXPECT_EQ (set.get ("Sample Pitch")->getValue(), 300.0) << text;
        EXPECT_EQ (set.get ("Reverse")->getValue(), 1.0) << text;
        EXPECT_EQ (set.get ("Hold")->getValue(), MurvaneAudioProcessor::legacyValue ("Hold")) << text;
        EXPECT_EQ (set.get ("Bend Range")->getValue(), 0.0) << text;
        EXPECT_EQ (set.get ("Level")->getValue(), 0.0) << text;
        EXPECT_EQ (set.get ("Speed")->getValue(), 2.0) << text;

        // The analysis analyses as for a state saved before either switch.
        juce::MemoryBlock saved;
        target.getStateInformation (saved);
        // These two switches are not parameters in the set, so they are read from a newly saved
        // chunk.
        const auto chunk = tovrin::StateChunk::read (saved.getData(), saved.getSize());
        // Guards the dereferences below, which need a chunk that could be read.
        ASSERT_TRUE (chunk.has_value());
        // A fresh processor saves "1" for both, so "0" can only come from the restore.
        EXPECT_EQ (*chunk->getAttribute (MurvaneAudioProcessor::restoresAttacksAttribute), "0") << text;
        EXPECT_EQ (*chunk->getAttribute (MurvaneAudioProcessor::measuresNoiseInGapsAttribute), "0") << text;
    }
}

// Changes the pitch of a held note between two renders and checks three things: the new frequency,
// that the installed sound is the same one, and that the waveform has no jump.
TEST (Processor, ASamplePitchChangePlaysAtOnceAndGlidesWithoutAClick)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    auto tone = steadyTone();
    processor.installPartials (tone, 440.0);
    // Taken before the change; an equal number afterwards shows that no other sound was installed
    // in between.
    const auto version = processor.getInstalledSound()->version;

    // Note 81 of a 440 Hz sample sounds at 880 Hz; taken as an 880 Hz
    // sample, the held note moves to 440 Hz, with no new analysis.
    const auto before = render (processor, { { 0, juce::MidiMessage::noteOn (1, 81, (juce::uint8) 127) } }, 4096, 256);
    processor.getParameterSet().set ("Sample Pitch", 880.0, nullptr);
    const auto after = render (processor, {}, 8192, 256);

    // Measured from sample 500 to leave out the start of the note, and below from 2048 to leave
    // out the glide.
    EXPECT_NEAR (measureFrequency (before.left, 500, 4096, 44100.0), 880.0, 0.5);
    EXPECT_NEAR (measureFrequency (after.left, 2048, 8192, 44100.0), 440.0, 0.5);
    EXPECT_EQ (processor.getInstalledSound()->version, version);

    // No step between samples beyond the steepest of the 880 Hz sine.
    float steepest = std::abs (after.left[0] - before.left.back());
    // steepest starts with the step across the two renders, from the last sample before the change
    // to the first one after it, which this loop over the second render alone would miss.
    for (size_t i = 1; i < after.left.size(); ++i)
        steepest = std::max (steepest, std::abs (after.left[i] - after.left[i - 1]));
    // A sine of amplitude 0.5 at 880 Hz moves at most 0.5 * 2 * pi * 880 / 44100 = 0.0627 per
    // sample. With 2 % of margin the limit is 0.0639.
    EXPECT_LT (steepest, 0.5f * 2.0f * (float) M_PI * 880.0f / 44100.0f * 1.02f);
}

// Starts two notes in normal processing, then sends one bypassed block that contains a note-off, a
// note-on and a pending parameter change.
TEST (Processor, BypassedItFadesToSilenceStillStopsReleasedNotesAndAppliesChanges)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    auto tone = steadyTone (440.0, 0.5, 2.0);
    processor.installPartials (tone, 440.0);

    const auto held = render (processor, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) },
                                           { 10, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127) } }, 1024, 256);
    // The fade and the voice check below mean nothing unless the notes really sound first.
    ASSERT_GT (peak (held.left, 512, 1024), 0.4f);

    // While bypassed: input noise is never heard and the sounding notes
    // fade out within 5 ms; a note-off still ends its note, a note-on
    // starts nothing, and a change made while running is applied.
    processor.getParameterSet().set ("Sample Pitch", 220.0, nullptr);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 6);
    buffer.clear();
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);

    processor.processBlockBypassed (buffer, midi);
    // The first samples are still loud: the fade starts from the level that was playing instead of
    // cutting it off.
    EXPECT_GT (buffer.getMagnitude (0, 0, 10), 0.4f);
    // 5 ms at 44100 Hz is 220.5 samples, so from sample 221 on the output must be exactly zero.
    // The constant 0.5 written to the input would show here as well.
    EXPECT_EQ (buffer.getMagnitude (0, 221, 256 - 221), 0.0f);
    EXPECT_EQ (processor.getParameterSet().get ("Sample Pitch")->getValue(), 220.0);

    // Adds up the note numbers of the active voices. Of the notes 60, 69 and 72 only the last
    // alone gives 72: a 69 that hangs on would make 141, and a 60 that had started would make 132.
    int sounding = 0;
    for (int i = 0; i < processor.getSynthesiser().getNumVoices(); ++i)
        if (processor.getSynthesiser().getVoice (i)->isVoiceActive())
            sounding += processor.getSynthesiser().getVoice (i)->getCurrentlyPlayingNote();
    EXPECT_EQ (sounding, 72) << "only the note still held sounds on";
}

namespace
{
    /** Counts what a plug-in wrapper hears of each parameter. */
    struct HostCounter : juce::AudioProcessorListener
    {
        // May be called from another thread than the one that reads the counts, hence the atomics.
        // There are slots for indices 0 to 3 only, enough because the test changes parameters 0
        // and 3; a test that changes a later one needs a larger array.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::atomic<int> changes[4] {};
    };
}

// Runs 100 blocks in which a parameter change, a key and a host's write come together, and counts
// allocations and frees around the audio-thread part alone.
TEST (Processor, TellsTheHostWithoutAllocatingOnTheAudioThread)
{
    MurvaneAudioProcessor processor;
    HostCounter host;
    processor.addListener (&host);
    processor.prepareToPlay (44100.0, 256);

    auto& set = processor.getParameterSet();
    // Both parameters are looked up before the loop, and the buffers are created there too, so
    // that none of this falls inside the counted part.
    auto* pitch = set.get ("Sample Pitch");
    auto* reverse = processor.getParameters()[3];
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::size_t allocations = 0, frees = 0;

    // The editor changes the pitch and plays its keyboard strip between
    // blocks; the host writes "Reverse"
    // on the audio thread, as VST3 and LV2 wrappers do; the dispatcher tells
    // the host meanwhile.
    for (int block = 0; block < 100; ++block)
    {
        // Runs from 100 to 199 Hz, a new value for each block, so every block has a change to take
        // up.
        set.set (pitch, 100.0 + block, nullptr);
        // The window's keyboard strip plays too.
        if (block % 2 == 0)
            processor.getKeyboardState().noteOn (1, 60 + block % 12, 0.7f);
        else
            processor.getKeyboardState().noteOff (1, 60 + (block - 1) % 12, 0.0f);
        // Created after the editor's work, which is allowed to allocate, and ends with the block,
        // so each turn counts only the host's write and processBlock.
        ScopedAllocationCounter counter;
        reverse->setValue ((float) (block % 2));
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
        frees += counter.getFrees();
    }

    // The counts are read only after this wait, so that notices still under way can arrive. The
    // listener is then removed because host is destroyed before processor, which would otherwise
    // keep a dangling pointer.
    set.waitForDispatcher();
    processor.removeListener (&host);

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    // Asks for at least one notice, not for one per change.
    EXPECT_GT (host.changes[0].load(), 0);
    // Counts the notices for "Reverse", which was written only through setValue, the host's own
    // way in; reporting it back would tell the host of its own change.
    EXPECT_EQ (host.changes[3].load(), 0) << "the host's own writes came back";
}
