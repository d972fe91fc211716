#include "InstrumentTestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (Processor, OutputIsMonoOnEveryChannelAndInputIsNeverHeard)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    auto tone = steadyTone();
    processor.getSynthesiser().setup (tone, 440.0);

    // The render helper fills both inputs with noise before every block.
    const auto silent = render (processor, {}, 4096, 256);
    EXPECT_EQ (peak (silent.left, 0, 4096), 0.0f);
    EXPECT_EQ (peak (silent.right, 0, 4096), 0.0f);

    const auto out = render (processor, { { 100, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 4096, 256);
    EXPECT_GT (peak (out.left, 0, 4096), 0.4f);
    EXPECT_EQ (out.left, out.right);
}
