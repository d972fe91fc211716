// How the instrument plays: what a saved project sounds like, and the
// playing parameters' effect on the output.

#include "InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int phraseLength = 66150;   // 1.5 s

    /** A phrase that touches everything a note responds to: two velocities,
        overlapping notes, releases, the pitch wheel and the sustain pedal. */
    std::vector<TimedMessage> phrase()
    {
        return {
            { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127) },
            { 4410, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 40) },
            { 8820, juce::MidiMessage::pitchWheel (1, 12000) },
            { 13230, juce::MidiMessage::noteOff (1, 57) },
            { 17640, juce::MidiMessage::controllerEvent (1, 64, 127) },
            { 22050, juce::MidiMessage::noteOff (1, 64) },
            { 26460, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 90) },
            { 30870, juce::MidiMessage::pitchWheel (1, 8192) },
            { 35280, juce::MidiMessage::controllerEvent (1, 64, 0) },
            { 44100, juce::MidiMessage::noteOff (1, 69) },
        };
    }

    /** A state as builds before the playing parameters saved it. */
    juce::MemoryBlock oldState()
    {
        const juce::String xml = juce::String ("<Murvane SamplePitch=\"220\" FrequencyResolution=\"176\" LastSamplePath=\"")
                                 + MURVANE_DEMO_SAMPLE + "\" Reverse=\"0\"/>";
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::vector<float> renderOldState()
    {
        MurvaneAudioProcessor processor;
        processor.setShowsLoadingWindows (false);
        processor.prepareToPlay (rate, blockSize);
        const auto state = oldState();
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
        EXPECT_TRUE (processor.isSampleLoaded());
        return render (processor, phrase(), phraseLength, blockSize).left;
    }

    const juce::File referenceFile { juce::String (MURVANE_TEST_DATA) + "/old-state-render.f32" };
}

// MURVANE_WRITE_REFERENCE=1 writes the reference from this build instead.
TEST (PlayingParameters, AProjectSavedBeforeThemSoundsAsItDid)
{
    const auto rendered = renderOldState();

    if (std::getenv ("MURVANE_WRITE_REFERENCE") != nullptr)
    {
        referenceFile.replaceWithData (rendered.data(), rendered.size() * sizeof (float));
        GTEST_SKIP() << "wrote " << referenceFile.getFullPathName();
    }

    juce::MemoryBlock reference;
    ASSERT_TRUE (referenceFile.loadFileAsData (reference));
    ASSERT_EQ (reference.getSize(), rendered.size() * sizeof (float));
    const auto* expected = static_cast<const float*> (reference.getData());

    const float referencePeak = peak (std::vector<float> (expected, expected + rendered.size()), 0, phraseLength);
    ASSERT_GT (referencePeak, 0.05f);

    float worst = 0.0f;
    int where = 0;
    for (int i = 0; i < phraseLength; ++i)
    {
        const float difference = std::abs (rendered[(size_t) i] - expected[i]);
        if (difference > worst)
        {
            worst = difference;
            where = i;
        }
    }

    EXPECT_LE (worst, 1e-6f * referencePeak) << "at sample " << where;
}
