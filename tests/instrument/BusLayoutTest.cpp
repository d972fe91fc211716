/*
 * Checks which audio buses the instrument offers to each plugin format and which layouts it
 * accepts. One table of wrapper types drives two parameterised tests: the first asks the layout
 * function directly, the second creates a whole processor as a wrapper would and holds its buses
 * against the same row. A plain test then passes hand-built layouts to the support check. The
 * fixture puts JUCE's process-wide wrapper type back after each parameterised case.
 */
#include "instrument/BusLayout.h"
#include "instrument/MurvaneAudioProcessor.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

namespace
{
    using Processor = juce::AudioProcessor;

    struct WrapperCase
    {
        Processor::WrapperType wrapper;
        const char* name;
        int inputs;   // channels of the one input bus, 0 for no bus
    };

    // GoogleTest finds this by argument-dependent lookup and names the failing row with it;
    // without it the struct would be printed as raw bytes.
    std::ostream& operator<< (std::ostream& out, const WrapperCase& c) { return out << c.name; }

    // Saved VST3, VST2 and AudioUnit projects expect the stereo input bus.
    const WrapperCase wrapperCases[] = {
        { Processor::wrapperType_VST3, "VST3", 2 },
        { Processor::wrapperType_VST, "VST2", 2 },
        { Processor::wrapperType_AudioUnit, "AudioUnit", 2 },
        { Processor::wrapperType_LV2, "LV2", 0 },
        { Processor::wrapperType_Standalone, "Standalone", 0 },
        { Processor::wrapperType_Undefined, "Undefined", 2 },
    };

    class BusesPerWrapper : public testing::TestWithParam<WrapperCase>
    {
    protected:
        /** What a wrapper's PluginHostType answers is process-wide: later
            tests create processors as tools do. */
        void TearDown() override
        {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = Processor::wrapperType_Undefined;
        }
    };

    TEST_P (BusesPerWrapper, OneStereoOutputAndAStereoInputOnlyWhereProjectsExpectOne)
    {
        const auto buses = BusLayout::forWrapper (GetParam().wrapper);

        ASSERT_EQ (buses.outputLayouts.size(), 1);
        EXPECT_EQ (buses.outputLayouts[0].busName, "Audio Output");
        EXPECT_EQ (buses.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
        EXPECT_TRUE (buses.outputLayouts[0].isActivatedByDefault);

        // A row with 2 inputs expects one bus, a row with 0 expects an empty list, so the block
        // below runs only where there is an element 0.
        ASSERT_EQ (buses.inputLayouts.size(), GetParam().inputs > 0 ? 1 : 0);
        if (GetParam().inputs > 0)
        {
            EXPECT_EQ (buses.inputLayouts[0].busName, "Audio Input");
            EXPECT_EQ (buses.inputLayouts[0].defaultLayout.size(), GetParam().inputs);
            EXPECT_TRUE (buses.inputLayouts[0].isActivatedByDefault);
        }
    }

    // Created the way every JUCE wrapper creates it, the LV2 helper that
    // writes the TTL included.
    TEST_P (BusesPerWrapper, TheProcessorAWrapperCreatesHasThoseBusesAndAcceptsThem)
    {
        const auto processor = juce::createPluginFilterOfType (GetParam().wrapper);
        ASSERT_NE (processor, nullptr);

        processor->enableAllBuses();   // as the LV2 wrapper does
        EXPECT_EQ (processor->wrapperType, GetParam().wrapper);
        EXPECT_EQ (processor->getBusCount (true), GetParam().inputs > 0 ? 1 : 0);
        EXPECT_EQ (processor->getTotalNumInputChannels(), GetParam().inputs);
        EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
        // The processor's own default layout goes through its own check, so that what it offers
        // and what it accepts cannot drift apart.
        EXPECT_TRUE (processor->checkBusesLayoutSupported (processor->getBusesLayout()));

        // Input, if any, is cleared and channel 0 is copied to both outputs.
        processor->prepareToPlay (44100.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        // Stands in for whatever a host leaves in the buffer. No sample is loaded and no note is
        // sent, so a peak other than exactly 0 afterwards would be this 0.5 passing through.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, 0.5f);

        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
    }

    // The table's name becomes the suffix of each test's name, so names must be unique and made of
    // letters, digits or underscores.
    INSTANTIATE_TEST_SUITE_P (Wrappers, BusesPerWrapper, testing::ValuesIn (wrapperCases),
                              [] (const auto& test) { return std::string (test.param.name); });

    TEST (BusLayout, PlaysIntoStereoOutputWithAStereoOrNoInput)
    {
        using Set = juce::AudioChannelSet;

        struct Case
        {
            juce::Array<Set> inputs, outputs;
            bool supported;
        };

        // Each row gives inputs, outputs and the expected answer. A disabled input bus and an
        // empty input list both count as no input and are accepted, while a disabled or absent
        // output is refused.
        const Case cases[] = {
            { { Set::stereo() }, { Set::stereo() }, true },
            { { Set::disabled() }, { Set::stereo() }, true },
            { {}, { Set::stereo() }, true },
            { { Set::mono() }, { Set::stereo() }, false },
            { { Set::create5point1() }, { Set::stereo() }, false },
            { { Set::stereo() }, { Set::mono() }, false },
            { {}, { Set::mono() }, false },
            { {}, { Set::disabled() }, false },
            { {}, { Set::create5point1() }, false },
            { {}, {}, false },
        };

        for (const auto& c : cases)
        {
            Processor::BusesLayout layout;
            layout.inputBuses = c.inputs;
            layout.outputBuses = c.outputs;

            EXPECT_EQ (BusLayout::isSupported (layout), c.supported)
                << "in " << layout.getMainInputChannelSet().getDescription()
                << ", out " << layout.getMainOutputChannelSet().getDescription();
        }
    }
}
