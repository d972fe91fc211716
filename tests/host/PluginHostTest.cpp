// Loads the built plug-in binaries the way a DAW does, through JUCE's VST3,
// LV2 and VST2 hosting, and checks what the host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    struct Format
    {
        const char* name;      // JUCE's name of the plug-in format
        const char* location;  // what the format finds the plug-in by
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

    const Format formatsUnderTest[] = {
        { "VST3", MURVANE_VST3_BUNDLE },
        { "LV2", MURVANE_LV2_URI },
       #if JUCE_PLUGINHOST_VST
        { "VST", MURVANE_VST2_LIBRARY },
       #endif
    };

    INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, testing::ValuesIn (formatsUnderTest),
                              [] (const auto& test) { return std::string (test.param.name); });
}
