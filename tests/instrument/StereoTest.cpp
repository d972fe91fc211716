// Stereo samples: the mid and the side are analysed and played, Width
// scales the side, and a sample whose channels cancel in the mean is a
// sound.

#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include "instrument/loading/SampleFileReader.h"
#include "instrument/loading/SamplePitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace InstrumentTest;

namespace
{
    double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    /** A WAV file's channels and rate. */
    struct Stereo
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
    };

    Stereo readWav (const juce::File& file)
    {
        Stereo read;
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

        if (reader != nullptr)
        {
            read.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&read.audio, 0, (int) reader->lengthInSamples, 0, true, true);
            read.rate = reader->sampleRate;
        }

        return read;
    }

    /** Energy of the side over the mid's, in dB. */
    double sideOverMid (const float* left, const float* right, int frames)
    {
        double mid = 0.0, side = 0.0;

        for (int i = 0; i < frames; ++i)
        {
            mid += std::pow (0.5 * (left[i] + right[i]), 2.0);
            side += std::pow (0.5 * (left[i] - right[i]), 2.0);
        }

        return 10.0 * std::log10 (side / mid);
    }

    /** Energy of the left over the right, in dB: where the sound stands. */
    double leftOverRight (const float* left, const float* right, int frames)
    {
        double l = 0.0, r = 0.0;

        for (int i = 0; i < frames; ++i)
        {
            l += (double) left[i] * left[i];
            r += (double) right[i] * right[i];
        }

        return 10.0 * std::log10 (l / r);
    }

    /** A processor at rate that has loaded file, with the sample pitch and
        a resolution of 0.8 times it, at the width given. */
    struct LoadedStereo
    {
        LoadedStereo (const juce::File& file, double rate, double pitch, double width)
        {
            processor.setShowsLoadingWindows (false);
            auto& parameters = processor.getParameterSet();
            const auto path = file.getFullPathName().toStdString();
            parameters.setData ("Last Sample Path", path.data(), path.size(), nullptr);
            parameters.set ("Sample Pitch", pitch, nullptr);
            parameters.set ("Frequency Resolution", 0.8 * pitch, nullptr);
            parameters.set ("Width", width, nullptr);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.prepareToPlay (rate, 512);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            processor.waitForLoad();
        }

        /** A note (A4 unless given) held for the whole of numSamples. */
        Rendered play (int numSamples, int midiNote = 69)
        {
            return render (processor, { { 0, juce::MidiMessage::noteOn (1, midiNote, (juce::uint8) 127) } }, numSamples,
                           512);
        }

        MurvaneAudioProcessor processor;
    };

    struct StereoNote
    {
        const char* name;
        GeneralMidiNotes::Note note;
    };

    // FluidR3's piano pans its notes by key; the ensemble and the choir are
    // wide by their chorus and the room.
    const StereoNote stereoNotes[] = {
        { "piano C2", { 0, 36, 44100.0, 1.5 } },
        { "piano C6", { 0, 84, 96000.0, 1.5 } },
        { "piano E4 with reverb", { 0, 64, 44100.0, 1.5, 0.0, true } },
        { "string ensemble G3 with reverb", { 48, 55, 96000.0, 1.5, 0.0, true } },
        { "choir aahs C4 with reverb", { 52, 60, 44100.0, 1.5, 0.0, true } },
        { "choir aahs A4 with reverb", { 52, 69, 96000.0, 1.5, 0.0, true } },
    };
}

TEST (Stereo, RealNotesKeepTheirSideToMidEnergyAndBalanceWithin2Decibels)
{
    const auto folder = makeUniqueTempFolder ("murvane-stereo-notes");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();

    for (const auto& [name, note] : stereoNotes)
    {
        SCOPED_TRACE (name);
        const auto wav = notes.render (note);
        const auto original = readWav (wav);
        ASSERT_EQ (original.audio.getNumChannels(), 2);
        const int frames = original.audio.getNumSamples();

        // Played as the sample's own pitch, the key down to its end.
        LoadedStereo loaded (wav, original.rate, noteFrequency (note.midiNote), 100.0);
        ASSERT_TRUE (loaded.processor.isSampleLoaded());
        const auto out = loaded.play (frames, note.midiNote);

        const double source = sideOverMid (original.audio.getReadPointer (0), original.audio.getReadPointer (1), frames);
        const double rendered = sideOverMid (out.left.data(), out.right.data(), frames);
        std::cout << name << ": side/mid " << source << " dB, rendered " << rendered << " dB\n";
        EXPECT_GT (source, -30.0) << "a note with a side to keep";
        EXPECT_NEAR (rendered, source, 2.0);

        // And on the same side: the side is in phase with the mid as recorded.
        EXPECT_NEAR (leftOverRight (out.left.data(), out.right.data(), frames),
                     leftOverRight (original.audio.getReadPointer (0), original.audio.getReadPointer (1), frames), 2.0);
    }

    folder.deleteRecursively();
}

TEST (Stereo, WidthZeroPlaysExactlyTheMidAloneAndWidthScalesTheSide)
{
    const auto folder = makeUniqueTempFolder ("murvane-stereo-width");
    const auto wide = folder.getChildFile ("wide.wav"), mono = folder.getChildFile ("mono.wav");
    // The mid at 440 Hz, the side at 660 Hz, on a grid of 2^-15 so that
    // left, right and their mean are exact in float: the mid as a mono file
    // is the very signal the stereo file's mid is.
    const auto onGrid = [] (double x) { return (float) (std::round (x * 32768.0) / 32768.0); };
    const auto mid = [&] (double t) { return onGrid (0.4 * std::sin (2 * M_PI * 440 * t)); };
    const auto side = [&] (double t) { return onGrid (0.2 * std::sin (2 * M_PI * 660 * t)); };
    writeStereo (wide, 44100.0, 0.5, [&] (double t) { return mid (t) + side (t); },
                 [&] (double t) { return mid (t) - side (t); });
    writeStereo (mono, 44100.0, 0.5, mid, mid);
    constexpr int frames = 16384;

    LoadedStereo narrow (wide, 44100.0, 440.0, 0.0);
    ASSERT_TRUE (narrow.processor.isSampleLoaded());
    ASSERT_FALSE (narrow.processor.getInstalledSound()->sideRecords->empty());
    const auto mean = narrow.play (frames);
    EXPECT_EQ (mean.left, mean.right);

    // A file whose channels are one has no side: its mid alone, at any width.
    LoadedStereo alone (mono, 44100.0, 440.0, 100.0);
    ASSERT_TRUE (alone.processor.getInstalledSound()->sideRecords->empty());
    const auto midAlone = alone.play (frames);
    EXPECT_EQ (midAlone.left, mean.left);
    EXPECT_EQ (midAlone.right, mean.left);

    // The side/mid energy follows the width squared: 2 * 20 log10 (width / 1)
    // from the recording's 0.25.
    for (const double width : { 50.0, 100.0, 200.0 })
    {
        SCOPED_TRACE (width);
        LoadedStereo played (wide, 44100.0, 440.0, width);
        const auto out = played.play (frames);
        const double expected = 20.0 * std::log10 (0.5 * width / 100.0);
        EXPECT_NEAR (sideOverMid (out.left.data() + 2048, out.right.data() + 2048, frames - 4096), expected, 0.5);
    }

    folder.deleteRecursively();
}

TEST (Stereo, ASampleWhoseChannelsCancelInTheMeanLoadsAndPlaysItsSide)
{
    const auto folder = makeUniqueTempFolder ("murvane-stereo-cancel");
    const auto file = folder.getChildFile ("cancelling.wav");
    const auto tone = [] (double t) { return (float) (0.5 * std::sin (2 * M_PI * 440 * t)); };
    writeStereo (file, 44100.0, 0.5, tone, [&] (double t) { return -tone (t); });
    constexpr int frames = 16384;

    EXPECT_NEAR (detectSamplePitch (file.getFullPathName()), 440.0, 2.0);

    LoadedStereo loaded (file, 44100.0, 440.0, 100.0);
    ASSERT_TRUE (loaded.processor.isSampleLoaded());
    const auto sound = loaded.processor.getInstalledSound();
    EXPECT_EQ (sound->outcome, InstalledSound::Outcome::loaded);
    EXPECT_TRUE (sound->records->empty());

    // Left is the tone, right the tone inverted, as recorded.
    const auto out = loaded.play (frames);
    EXPECT_GT (peak (out.left, 2048, frames), 0.4f);
    EXPECT_NEAR (measureFrequency (out.left, 2048, frames, 44100.0), 440.0, 2.2);
    float sum = 0.0f;
    for (int i = 0; i < frames; ++i)
        sum = std::max (sum, std::abs (out.left[(size_t) i] + out.right[(size_t) i]));
    EXPECT_LT (sum, 1e-6f);

    // At width 0 it is the mean: silence.
    LoadedStereo narrow (file, 44100.0, 440.0, 0.0);
    ASSERT_TRUE (narrow.processor.isSampleLoaded());
    const auto mean = narrow.play (frames);
    EXPECT_EQ (peak (mean.left, 0, frames), 0.0f);
    EXPECT_EQ (peak (mean.right, 0, frames), 0.0f);

    folder.deleteRecursively();
}

TEST (Stereo, TheProjectsCopyKeepsBothChannels)
{
    const auto folder = makeUniqueTempFolder ("murvane-stereo-copy");
    const auto file = folder.getChildFile ("wide.wav");
    writeStereo (file, 44100.0, 0.3, [] (double t) { return (float) (0.5 * std::sin (2 * M_PI * 440 * t)); },
                 [] (double t) { return (float) (0.25 * std::sin (2 * M_PI * 550 * t)); });

    LoadedStereo loaded (file, 44100.0, 440.0, 100.0);
    const auto copy = loaded.processor.getInstalledSound()->copy;
    ASSERT_NE (copy, nullptr);

    // Read as the instrument reads it.
    const auto opened = SampleFileReader::openMemory (copy->flac.getData(), copy->flac.getSize());
    ASSERT_NE (opened.reader, nullptr) << opened.failure;
    ASSERT_EQ (opened.reader->getNumChannels(), 2);

    const auto original = readWav (file);
    juce::AudioBuffer<float> copied (2, (int) opened.reader->getNumFrames());
    ASSERT_EQ (opened.reader->read (copied.getArrayOfWritePointers(), 2, copied.getNumSamples()), copied.getNumSamples());
    ASSERT_EQ (copied.getNumSamples(), original.audio.getNumSamples());

    // Kept at 24 bits.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < copied.getNumSamples(); ++i)
            ASSERT_NEAR (copied.getSample (channel, i), original.audio.getSample (channel, i), 1e-6f) << channel;

    folder.deleteRecursively();
}

TEST (Stereo, ThePitchOfAStereoFileIsReadInEitherChannel)
{
    const auto folder = makeUniqueTempFolder ("murvane-stereo-pitch");
    const auto tone = [] (double t) { return (float) (0.5 * std::sin (2 * M_PI * 330 * t)); };
    const auto silence = [] (double) { return 0.0f; };
    const auto left = folder.getChildFile ("left.wav"), right = folder.getChildFile ("right.wav");
    writeStereo (left, 44100.0, 0.5, tone, silence);
    writeStereo (right, 44100.0, 0.5, silence, tone);

    EXPECT_NEAR (detectSamplePitch (left.getFullPathName()), 330.0, 2.0);
    EXPECT_NEAR (detectSamplePitch (right.getFullPathName()), 330.0, 2.0);

    folder.deleteRecursively();
}
