#include "../TempFolder.h"
#include "InstrumentTestSupport.h"
#include "ScopedEnvironment.h"
#include "TimbreDistance.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"
#include "instrument/presets/FactoryPresets.h"
#include "instrument/presets/PresetFile.h"
#include "instrument/presets/UserPresets.h"
#include "instrument/voices/HoldParameter.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/StateChunk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace InstrumentTest;

namespace
{
/** A note held for a second and released, with the release's tail. */
Rendered playNote (MurvaneAudioProcessor& processor, double rate, int blockSize, int note = 60)
{
    const int held = (int) rate;
    return render (processor, { { 0, juce::MidiMessage::noteOn (1, note, 0.8f) }, { held, juce::MidiMessage::noteOff (1, note) } },
                   held + (int) (0.5 * rate), blockSize);
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += (double) v * v;
    return x.empty() ? 0.0 : std::sqrt (sum / (double) x.size());
}

double decibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1e-12));
}

/** A folder of the test's own, and the user's data folder there. */
class UserFolder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    const juce::File folder = makeUniqueTempFolder ("murvane-presets");
    const ScopedEnvironment dataHome { "XDG_DATA_HOME", folder.getFullPathName() };
};

using PresetRoundTrip = UserFolder;

TEST_F (PresetRoundTrip, APresetSavedToAFileSoundsTheSameInAFreshInstance)
{
    // The demo sample with playing settings away from a new instance's.
    MurvaneAudioProcessor original;
    original.setShowsLoadingWindows (false);
    auto& parameters = original.getParameterSet();
    const std::string path = MURVANE_DEMO_SAMPLE;
    parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
    parameters.set (ParameterNames::samplePitch, 220.0, nullptr);
    parameters.set (ParameterNames::resolution, 176.0, nullptr);
    parameters.set (ParameterNames::attack, 0.02, nullptr);
    parameters.set (ParameterNames::speed, 0.7, nullptr);
    parameters.set (ParameterNames::hold, 40.0, nullptr);
    original.analyzeSample();
    ASSERT_TRUE (original.waitForLoad (30000));

    juce::MemoryBlock state;
    original.getStateInformation (state);
    const auto file = UserPresets::fileFor ("Slow Pluck");
    ASSERT_EQ (PresetFile::write (file, state), "");
    EXPECT_TRUE (file.isAChildOf (folder));

    const auto read = PresetFile::read (file);
    ASSERT_EQ (read.failure, "");
    EXPECT_TRUE (read.bytes == state);

    MurvaneAudioProcessor restored;
    restored.setShowsLoadingWindows (false);
    ASSERT_EQ (restored.loadPreset (read.bytes.getData(), read.bytes.getSize(), "Slow Pluck", -1), "");
    ASSERT_TRUE (restored.waitForLoad (30000));
    EXPECT_EQ (restored.getCurrentPreset().getName(), "Slow Pluck");
    EXPECT_TRUE (restored.getCurrentPreset().isUserPreset());

    // Each sound is made again for the rate in the background, as a host
    // prepares: the notes play what is made.
    for (auto* processor : { &original, &restored })
    {
        processor->prepareToPlay (48000.0, 256);
        ASSERT_TRUE (processor->waitForLoad (30000));
    }

    const auto expected = playNote (original, 48000.0, 256, 57);
    const auto heard = playNote (restored, 48000.0, 256, 57);
    ASSERT_EQ (expected.left.size(), heard.left.size());
    const float loudest = peak (expected.left, 0, (int) expected.left.size());
    ASSERT_GT (loudest, 0.05f);

    float worst = 0.0f;
    for (size_t i = 0; i < expected.left.size(); ++i)
        worst = std::max ({ worst, std::abs (expected.left[i] - heard.left[i]), std::abs (expected.right[i] - heard.right[i]) });
    EXPECT_LE (worst, 1e-6f * loudest);
}

/** Every factory preset loads as a host's program and plays a note at each
    rate and block size as loud as at the others: a preset whose sound were
    lost, or rebuilt wrongly for a rate, would be silent or off. */
TEST (FactoryPresets, EachLoadsAsAProgramAndSoundsAlikeAtEveryRateAndBlockSize)
{
    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 12u);

    std::set<juce::String> names;
    for (const auto& preset : presets)
        names.insert (preset.name);
    EXPECT_EQ (names.size(), presets.size()) << "two presets of one name";

    struct Setting { double rate; int blockSize; };
    const Setting settings[] = { { 44100.0, 64 }, { 48000.0, 480 }, { 96000.0, 1024 } };

    for (int program = 0; program < (int) presets.size(); ++program)
    {
        std::vector<double> levels;

        for (const auto& setting : settings)
        {
            MurvaneAudioProcessor processor;
            processor.setShowsLoadingWindows (false);
            processor.prepareToPlay (setting.rate, setting.blockSize);
            EXPECT_EQ (processor.getProgramName (program), presets[(size_t) program].name);

            processor.setCurrentProgram (program);
            ASSERT_TRUE (processor.waitForLoad (30000)) << presets[(size_t) program].name;
            EXPECT_EQ (processor.getCurrentProgram(), program);
            EXPECT_EQ (processor.getCurrentPreset().getName(), presets[(size_t) program].name);
            EXPECT_FALSE (processor.getCurrentPreset().isEdited (processor.getParameterSet()));

            const auto status = processor.getLoadStatus();
            EXPECT_EQ (status.failure, "") << presets[(size_t) program].name;
            EXPECT_TRUE (status.fromCopy) << presets[(size_t) program].name << ": it plays the copy it carries";
            // Every zone plays the copy it carries, whatever lies where its
            // sample was made: the name is never opened.
            for (int zone = processor.getZoneCount(); --zone >= 0;)
            {
                ASSERT_TRUE (processor.selectZone (zone));
                const auto path = processor.getParameterSet().get ("Last Sample Path")->getDisplayText();
                EXPECT_FALSE (juce::File::isAbsolutePath (path)) << presets[(size_t) program].name << ": " << path;
                EXPECT_TRUE (processor.getLoadStatus().fromCopy) << presets[(size_t) program].name << ": " << path;
            }

            const auto out = playNote (processor, setting.rate, setting.blockSize);
            const bool finite = std::all_of (out.left.begin(), out.left.end(), [] (float v) { return std::isfinite (v) && std::abs (v) < 4.0f; });
            EXPECT_TRUE (finite) << presets[(size_t) program].name;
            levels.push_back (decibels (rms (out.left) + rms (out.right)));
        }

        const auto [quietest, loudest] = std::minmax_element (levels.begin(), levels.end());
        EXPECT_GT (*quietest, -40.0) << presets[(size_t) program].name << " is silent";
        EXPECT_LT (*loudest - *quietest, 0.5) << presets[(size_t) program].name << ": the level changes with the rate";
    }
}

/** The sample a preset carries, as one channel (the mean of a stereo
    one's), and its rate. */
std::vector<double> carriedSample (const MurvaneAudioProcessor& processor, double& rate)
{
    const auto sound = processor.getInstalledSound();
    if (sound == nullptr || sound->copy == nullptr)
        return {};

    juce::FlacAudioFormat flac;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (sound->copy->flac, false), true));
    if (reader == nullptr)
        return {};

    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    std::vector<double> mono ((size_t) audio.getNumSamples(), 0.0);
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[(size_t) i] += audio.getSample (channel, i) / audio.getNumChannels();
    return mono;
}

/** Played at its root, each preset whose playing settings keep the sound's
    timbre (no formant kept, no reverse, no stretch) sounds like the
    FluidSynth note or synthetic sample it was made from: the spectrum a
    listener hears, in sixth-octave bands, within 1.5 dB of the source's.
    The note plays the whole sample through, without the preset's envelope
    and hold, which weigh its parts differently: what is measured is the
    sound the preset made of its sample. */
TEST (FactoryPresets, PlayedAtTheirRootTheySoundLikeTheirSource)
{
    for (int program = 0; program < (int) FactoryPresets::all().size(); ++program)
    {
        MurvaneAudioProcessor processor;
        processor.setShowsLoadingWindows (false);
        processor.setCurrentProgram (program);
        ASSERT_TRUE (processor.waitForLoad (30000));
        const auto& name = FactoryPresets::all()[(size_t) program].name;
        auto& parameters = processor.getParameterSet();

        if (parameters.get (ParameterNames::reverse)->getValue() != 0.0 || parameters.get (ParameterNames::formant)->getValue() != 0.0
            || parameters.get (ParameterNames::speed)->getValue() != 1.0)
            continue;

        parameters.set (ParameterNames::attack, 0.0, nullptr);
        parameters.set (ParameterNames::sustain, 100.0, nullptr);
        parameters.set (ParameterNames::hold, HoldParameter::off, nullptr);

        double rate = 0.0;
        const auto source = carriedSample (processor, rate);
        ASSERT_FALSE (source.empty()) << name;

        const double pitch = parameters.get (ParameterNames::samplePitch)->getValue();
        const int root = juce::roundToInt (69.0 + 12.0 * std::log2 (pitch / 440.0));
        // The sound is made again for the rate in the background, as a host
        // prepares: the note plays what is made.
        processor.prepareToPlay (rate, 512);
        ASSERT_TRUE (processor.waitForLoad (30000)) << name;
        const int length = (int) source.size();
        const auto out = render (processor, { { 0, juce::MidiMessage::noteOn (1, root, 1.0f) },
                                              { length, juce::MidiMessage::noteOff (1, root) } }, length, 512);

        std::vector<double> heard (out.left.size());
        for (size_t i = 0; i < heard.size(); ++i)
            heard[i] = 0.5 * ((double) out.left[i] + out.right[i]);

        const double distance = TimbreDistance (source, rate, pitch).of (heard);
        EXPECT_LT (distance, 1.5) << name << " at " << root;
    }
}

TEST (FactoryPresets, ProgramsOutOfRangeChangeNothing)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    const int count = processor.getNumPrograms();
    EXPECT_EQ (count, (int) FactoryPresets::all().size());

    for (const int program : { -1, count, 1 << 30 })
    {
        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentPreset().getName(), "") << program;
        EXPECT_EQ (processor.getProgramName (program), "") << program;
    }
}

/** What is no preset is refused whole, says why, and leaves the sound as
    it was. */
using BadPresets = UserFolder;

TEST_F (BadPresets, AreRefusedWithTheirReason)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    processor.setCurrentProgram (0);
    ASSERT_TRUE (processor.waitForLoad (30000));
    const auto pathBefore = processor.getParameterSet().get (ParameterNames::samplePath)->getDisplayText();

    const auto chunkBytes = [] (const std::string& tag, int attributes)
    {
        tovrin::StateChunk chunk (tag);
        for (int i = 0; i < attributes; ++i)
            chunk.setAttribute ("A" + std::to_string (i), "1");
        const auto bytes = chunk.write();
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };

    struct Case { const char* name; juce::MemoryBlock content; const char* reason; };
    const Case cases[] = {
        { "empty", {}, "is not a preset" },
        { "text", juce::MemoryBlock ("<Murvane Release=\"1\"/>", 23), "is not a preset" },
        { "another plug-in's state", chunkBytes ("Another", 3), "is not a preset" },
        { "too many attributes", chunkBytes ("Murvane", 2000), "holds too much" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (juce::String (c.name) + UserPresets::extension);
        ASSERT_TRUE (file.create() && (c.content.isEmpty() || file.replaceWithData (c.content.getData(), c.content.getSize())));
        const auto read = PresetFile::read (file);
        ASSERT_EQ (read.failure, "") << c.name;

        const auto failure = processor.loadPreset (read.bytes.getData(), read.bytes.getSize(), c.name, -1);
        EXPECT_TRUE (failure.contains (c.reason)) << c.name << ": " << failure;
        EXPECT_TRUE (failure.startsWith (c.name)) << failure;
        EXPECT_EQ (processor.getParameterSet().get (ParameterNames::samplePath)->getDisplayText(), pathBefore) << c.name;
        EXPECT_EQ (processor.getCurrentPreset().getName(), FactoryPresets::all()[0].name) << c.name;
    }

    // Files that cannot be read at all, or only at a cost no preset needs.
    const auto huge = folder.getChildFile ("huge.murvane");
    {
        juce::FileOutputStream stream (huge);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (stream.setPosition (PresetFile::maximumBytes));
        stream.writeByte (1);
    }

    struct Unreadable { juce::File file; const char* reason; };
    const Unreadable unreadable[] = {
        { folder.getChildFile ("missing.murvane"), "is not there" },
        { folder, "is not there" },
        { huge, "is too large" },
    };

    for (const auto& u : unreadable)
    {
        const auto read = PresetFile::read (u.file);
        EXPECT_TRUE (read.failure.contains (u.reason)) << u.file.getFileName() << ": " << read.failure;
        EXPECT_EQ (read.bytes.getSize(), 0u);
    }
}

/** Which preset plays: a project restored by a host is none, a change of
    any parameter marks it edited, saving it makes it the user's. */
TEST (CurrentPreset, FollowsLoadsEditsSavesAndProjects)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    const auto& current = processor.getCurrentPreset();
    EXPECT_EQ (current.getName(), "");
    EXPECT_FALSE (current.isEdited (processor.getParameterSet()));

    processor.setCurrentProgram (1);
    ASSERT_TRUE (processor.waitForLoad (30000));
    EXPECT_FALSE (current.isEdited (processor.getParameterSet()));

    processor.getParameterSet().set (ParameterNames::release, 2.5, nullptr);
    EXPECT_TRUE (current.isEdited (processor.getParameterSet()));

    processor.presetSaved ("Mine");
    EXPECT_EQ (current.getName(), "Mine");
    EXPECT_TRUE (current.isUserPreset());
    EXPECT_EQ (processor.getCurrentProgram(), 1) << "hosts keep the last program they know";
    EXPECT_FALSE (current.isEdited (processor.getParameterSet()));

    // A text parameter is an edit too.
    const std::string path = "/elsewhere/other.wav";
    processor.getParameterSet().setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
    EXPECT_TRUE (current.isEdited (processor.getParameterSet()));

    juce::MemoryBlock project;
    processor.getStateInformation (project);
    processor.setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_EQ (current.getName(), "");
    EXPECT_FALSE (current.isEdited (processor.getParameterSet()));
}

/** User presets live in the XDG data folder, as named, and nowhere else. */
TEST (UserPresets, LiveInTheUsersDataFolderUnderTheirOwnNames)
{
    const auto home = makeUniqueTempFolder ("murvane-home");
    const ScopedEnvironment homeVariable ("HOME", home.getFullPathName());
    ScopedEnvironment dataVariable ("XDG_DATA_HOME", "/data/of/user");

    EXPECT_EQ (UserPresets::folder(), juce::File ("/data/of/user/Nembrisk/Murvane/Presets"));

    for (const char* unusable : { "", "relative/place" })
    {
        dataVariable.set (juce::String (unusable));
        EXPECT_EQ (UserPresets::folder(), home.getChildFile (".local/share/Nembrisk/Murvane/Presets")) << unusable;
    }

    struct Case { const char* typed; const char* file; };
    const Case cases[] = {
        { "Warm Pad", "Warm Pad.murvane" },
        { "  Spaced  ", "Spaced.murvane" },
        { "../../escape", "escape.murvane" },
        { "a/b\\c", "abc.murvane" },
        { ".hidden", "hidden.murvane" },
    };

    for (const auto& c : cases)
    {
        const auto file = UserPresets::fileFor (c.typed);
        EXPECT_EQ (file.getParentDirectory(), UserPresets::folder()) << c.typed;
        EXPECT_EQ (file.getFileName(), c.file) << c.typed;
    }

    for (const char* nothing : { "", "   ", "..", "/" })
        EXPECT_EQ (UserPresets::fileFor (nothing), juce::File()) << nothing;

    home.deleteRecursively();
}
} // namespace
