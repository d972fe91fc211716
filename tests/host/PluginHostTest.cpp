// Loads the built plug-in binaries the way a DAW does, through JUCE's VST3,
// LV2 and VST2 hosting, and checks what the host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    struct Format
    {
        const char* name;      // JUCE's name of the plug-in format
        const char* location;  // what the format finds the plug-in by
        int inputs;            // audio input channels the host sees
    };

    std::ostream& operator<< (std::ostream& out, const Format& format) { return out << format.name; }

    class PluginHost : public testing::TestWithParam<Format>
    {
    protected:
        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 512;

        void SetUp() override
        {
            formats.addDefaultFormats();

            for (auto* f : formats.getFormats())
                if (f->getName() == GetParam().name)
                    format = f;

            ASSERT_NE (format, nullptr) << "JUCE was built without hosting " << GetParam().name;

            juce::String location = GetParam().location;

            // LV2 plug-ins are found by URI once the folder holding the bundle is searched.
            if (format->getName() == "LV2")
                format->searchPathsForPlugins (juce::FileSearchPath (juce::File (MURVANE_LV2_BUNDLE).getParentDirectory().getFullPathName()), false);

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, location);
            ASSERT_EQ (found.size(), 1) << "no plug-in found at " << location;
            description = *found[0];

            juce::String error;
            instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
            ASSERT_NE (instance, nullptr) << error;
        }

        void TearDown() override
        {
            if (instance != nullptr)
                instance->releaseResources();
        }

        /** Renders one block with the given MIDI; the input channels carry noise. */
        juce::AudioBuffer<float> render (juce::MidiBuffer midi)
        {
            const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::Random random (1);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            instance->processBlock (buffer, midi);
            return buffer;
        }

        juce::AudioPluginFormatManager formats;
        juce::AudioPluginFormat* format = nullptr;
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    TEST_P (PluginHost, SeesTheInstrumentsIdentity)
    {
        // JUCE's VST2 host names a plug-in after its file and shows the
        // effect's own name as the descriptive name.
        const bool isVst2 = format->getName() == "VST";
        EXPECT_EQ (isVst2 ? description.descriptiveName : description.name, "Murvane");
        EXPECT_EQ (description.manufacturerName, "Nembrisk");
        EXPECT_TRUE (description.isInstrument);

        // LV2 descriptions carry no version; VST2 versions have four parts.
        if (format->getName() == "VST3")
        {
            EXPECT_EQ (description.version, "1.0.3");
        }
        else if (isVst2)
        {
            EXPECT_EQ (description.version, "1.0.3.0");
        }

        EXPECT_EQ (instance->getName(), "Murvane");
        EXPECT_TRUE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
        EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
        EXPECT_EQ (instance->getTotalNumInputChannels(), GetParam().inputs);
        EXPECT_EQ (instance->getMainBusNumInputChannels(), GetParam().inputs);
        EXPECT_EQ (instance->getLatencySamples(), 0);
    }

    TEST_P (PluginHost, RendersNotesWithoutErrorAndIgnoresItsInput)
    {
        instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), 2, sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);

        juce::MidiBuffer notesOn;
        for (int note : { 48, 60, 69, 81 })
            notesOn.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), note);

        juce::MidiBuffer notesOff;
        for (int note : { 48, 60, 69, 81 })
            notesOff.addEvent (juce::MidiMessage::noteOff (1, note), 100 + note);

        // Without a sample every note is silent, and no input reaches the output.
        for (auto midi : { notesOn, juce::MidiBuffer(), notesOff, juce::MidiBuffer() })
        {
            const auto out = render (midi);
            for (int c = 0; c < instance->getTotalNumOutputChannels(); ++c)
                EXPECT_EQ (out.getMagnitude (c, 0, blockSize), 0.0f) << "channel " << c;
        }
    }

    /** The instrument's parameters, found by name in the host's list, in
        the instrument's order. (A JUCE LV2 host lists parameters by ID, and
        JUCE's VST3 and LV2 wrappers add a bypass switch, which is left out.) */
    std::vector<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> ours;
        int others = 0;

        for (const char* name : { "Sample Pitch", "Frequency Resolution", "Last Sample Path", "Reverse" })
            for (auto* parameter : plugin.getParameters())
                if (parameter->getName (64) == name)
                    ours.push_back (parameter);

        for (auto* parameter : plugin.getParameters())
            if (! juce::StringArray { "Bypass", "Enabled" }.contains (parameter->getName (64)))
                ++others;

        EXPECT_EQ (others, 4) << "parameters the instrument does not have";
        return ours;
    }

    /** LV2 has no way to ask a plug-in for a value's text: hosts show the
        number. */
    bool showsPluginTexts (const juce::AudioPluginFormat& f) { return f.getName() != "LV2"; }

    TEST_P (PluginHost, SeesFourParametersAndWritesThem)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        const auto parameters = instrumentParameters (*instance);
        ASSERT_EQ (parameters.size(), 4u);

        struct Expected { const char* name; float scaled; const char* text; };
        const Expected expected[] = {
            { "Sample Pitch", 0.410461f, "440.0 Hz" },
            { "Frequency Resolution", 0.049522f, "40.0 Hz" },
            { "Last Sample Path", 0.0f, "" },
            { "Reverse", 0.0f, "Disabled" },
        };

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (parameters[i]->getName (64), expected[i].name);
            EXPECT_NEAR (parameters[i]->getValue(), expected[i].scaled, 1e-5f) << expected[i].name;

            if (showsPluginTexts (*format))
            {
                EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].text) << expected[i].name;
            }
        }

        // Writes reach the plug-in at the next block (LV2 passes them there).
        parameters[3]->setValue (1.0f);
        parameters[2]->setValue (0.6f);
        render ({});

        EXPECT_EQ (parameters[3]->getValue(), 1.0f);

        if (showsPluginTexts (*format))
        {
            EXPECT_EQ (parameters[3]->getCurrentValueAsText(), "Enabled");
            EXPECT_EQ (parameters[2]->getCurrentValueAsText(), "");
        }

        // The path ignores host writes. VST3 and LV2 hosts keep the value they
        // sent, since the plug-in never reports changes; VST2 asks the plug-in.
        if (format->getName() == "VST")
        {
            EXPECT_EQ (parameters[2]->getValue(), 0.0f);
        }

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);
    }

    TEST_P (PluginHost, RestoresAllFourValuesFromASavedState)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        const auto parameters = instrumentParameters (*instance);
        ASSERT_EQ (parameters.size(), 4u);

        parameters[0]->setValue (0.75f);
        parameters[1]->setValue (0.25f);
        parameters[3]->setValue (1.0f);
        render ({});

        juce::MemoryBlock state;
        instance->getStateInformation (state);

        juce::String error;
        auto restored = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (restored, nullptr) << error;
        restored->prepareToPlay (sampleRate, blockSize);
        restored->setStateInformation (state.getData(), (int) state.getSize());

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        restored->processBlock (buffer, midi);

        // The restored plug-in saves exactly what it was given, which is not
        // what a fresh one saves.
        juce::MemoryBlock again, fresh;
        restored->getStateInformation (again);
        EXPECT_EQ (again, state);

        auto other = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (other, nullptr) << error;
        other->getStateInformation (fresh);
        EXPECT_NE (fresh, state);

        // A VST3 controller and a VST2 host read the values from the plug-in;
        // an LV2 host keeps its own, since the plug-in never reports changes.
        if (format->getName() != "LV2")
        {
            const auto restoredParameters = instrumentParameters (*restored);
            ASSERT_EQ (restoredParameters.size(), 4u);

            const float expected[] = { 0.75f, 0.25f, 0.0f, 1.0f };
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR (restoredParameters[i]->getValue(), expected[i], 1e-6f) << parameters[i]->getName (64);

            EXPECT_EQ (restoredParameters[0]->getCurrentValueAsText(), parameters[0]->getCurrentValueAsText());
        }

        restored->releaseResources();
    }

    // VST3 and VST2 projects were saved with a stereo input; an LV2 host
    // without the LV2 core vocabulary takes a plug-in with audio inputs for an
    // effect, so the LV2 plug-in has none.
    const Format formatsUnderTest[] = {
        { "VST3", MURVANE_VST3_BUNDLE, 2 },
        { "LV2", MURVANE_LV2_URI, 0 },
       #if JUCE_PLUGINHOST_VST
        { "VST", MURVANE_VST2_LIBRARY, 2 },
       #endif
    };

    INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, testing::ValuesIn (formatsUnderTest),
                              [] (const auto& test) { return std::string (test.param.name); });
}
