// An instrument of several zones through the processor: which zone a key
// and velocity play, at whose pitch; the sample parameters as the selected
// zone's; a project of zones saved and reopened; a zone that fails beside
// good ones; and the instrument's bounds.

#include "../TempFolder.h"
#include "AllocationCounter.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"
#include "NoteSpectrum.h"
#include "SampleFiles.h"
#include "TimbreDistance.h"

#include "instrument/ParameterNames.h"
#include "instrument/voices/AdditiveVoice.h"
#include "instrument/zones/NoteName.h"
#include "tovrin/core/StateChunk.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    juce::MidiMessage noteOn (int key, int velocity)
    {
        return juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity);
    }

    class InstrumentZones : public testing::Test
    {
    protected:
        void SetUp() override
        {
            prepare (processor);
        }

        static void prepare (MurvaneAudioProcessor& instance)
        {
            instance.setShowsLoadingWindows (false);
            instance.prepareToPlay (rate, blockSize);
        }

        /** Half a second of a sine at hertz, at an amplitude, sampleRate. */
        juce::File toneFile (const juce::String& name, double hertz, double amplitude = 0.5, double seconds = 0.5,
                             double sampleRate = rate)
        {
            const int frames = (int) std::lround (seconds * sampleRate);
            juce::AudioBuffer<float> tone (1, frames);

            for (int i = 0; i < frames; ++i)
                tone.setSample (0, i, (float) (amplitude * std::sin (2.0 * M_PI * hertz * i / sampleRate)));

            const auto file = folder.file (name);
            juce::WavAudioFormat wav;
            EXPECT_TRUE (SampleFiles::writeWithJuce (wav, file, tone, sampleRate, 24));
            return file;
        }

        static ZoneSettings zoneOf (const juce::File& file, double pitch)
        {
            return { file.getFullPathName(), 0.8 * pitch, false, pitch };
        }

        /** Plays a note alone; the zone its voice plays, -1 for none. */
        static int zonePlayed (MurvaneAudioProcessor& instance, int key, int velocity)
        {
            instance.getSynthesiser().allNotesOff (0, false);
            render (instance, { { 0, noteOn (key, velocity) } }, blockSize, blockSize);

            for (int i = 0; i < instance.getSynthesiser().getNumVoices(); ++i)
                if (const auto* voice = dynamic_cast<AdditiveVoice*> (instance.getSynthesiser().getVoice (i));
                    voice != nullptr && voice->isVoiceActive() && voice->getCurrentlyPlayingNote() == key)
                    return voice->getZone();

            return -1;
        }

        static Rendered play (MurvaneAudioProcessor& instance, int key, int velocity = 100)
        {
            instance.getSynthesiser().allNotesOff (0, false);
            render (instance, {}, blockSize, blockSize);   // the last note's fade ends
            return render (instance, { { 0, noteOn (key, velocity) } }, 8192, blockSize);
        }

        /** An instrument of four zones, in this order: a loud A4, an A3, a
            soft A4 (the louder's softer layer) and an A5. */
        void addFourZones()
        {
            const auto refusals = processor.addZones ({ zoneOf (toneFile ("a4-loud.wav", 440.0, 0.5), 440.0),
                                                        zoneOf (toneFile ("a3.wav", 220.0), 220.0),
                                                        zoneOf (toneFile ("a4-soft.wav", 440.0, 0.1), 440.0),
                                                        zoneOf (toneFile ("a5.wav", 880.0), 880.0) });
            EXPECT_TRUE (refusals.empty());
            ASSERT_TRUE (processor.waitForLoad (10000));
        }

        SampleFiles::TempFolder folder;
        MurvaneAudioProcessor processor;
    };
}

TEST_F (InstrumentZones, AKeyAndVelocityPlayTheZoneCoveringThemAtItsPitch)
{
    addFourZones();
    ASSERT_EQ (processor.getZoneCount(), 4);

    // Roots 57, 69 (two layers) and 81: the keys split halfway, at 63 and
    // 75; the soft A4 takes velocities 1 to 63 whatever the order added.
    struct Case
    {
        int key, velocity, zone;
    };

    for (const auto& [key, velocity, zone] : { Case { 0, 100, 1 }, Case { 62, 127, 1 }, Case { 63, 1, 2 },
                                                Case { 63, 127, 0 }, Case { 69, 63, 2 }, Case { 69, 64, 0 },
                                                Case { 74, 100, 0 }, Case { 75, 1, 3 }, Case { 127, 127, 3 } })
        EXPECT_EQ (zonePlayed (processor, key, velocity), zone) << "key " << key << ", velocity " << velocity;

    // Each zone plays at its own pitch: every key sounds at its own.
    for (const int key : { 50, 57, 60, 69, 72, 81, 90 })
        EXPECT_NEAR (measureFrequency (play (processor, key).left, 2000, 8192, rate), NoteName::frequencyOf (key),
                     0.002 * NoteName::frequencyOf (key))
            << "key " << key;
}

TEST_F (InstrumentZones, MorphingNotesAllocateNothingOnTheAudioThread)
{
    addFourZones();
    processor.getParameterSet().set (ParameterNames::morph, 1.0, nullptr);
    render (processor, {}, blockSize, blockSize);

    // Keys between every pair of roots, at both layers' velocities, more
    // than there are voices: notes are stolen and fade too.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer on, off, none;

    for (int key = 50; key < 88; key += 2)
        on.addEvent (noteOn (key, key % 4 == 0 ? 20 : 110), key - 50);

    for (int key = 50; key < 88; key += 2)
        off.addEvent (juce::MidiMessage::noteOff (1, key), key * 3);

    ScopedAllocationCounter allocations;

    for (auto* midi : { &on, &none, &off, &none, &on, &none })
        processor.processBlock (buffer, *midi);

    EXPECT_EQ (allocations.getCount(), 0u);
    EXPECT_EQ (allocations.getFrees(), 0u);
}

TEST_F (InstrumentZones, TheSampleParametersAreTheSelectedZonesAndSelectingAnalysesNothing)
{
    addFourZones();
    auto& parameters = processor.getParameterSet();
    const auto shownPath = [&] { return juce::String (parameters.get (ParameterNames::samplePath)->getDisplayText()); };
    const auto installed = processor.getInstalledInstrument();

    ASSERT_TRUE (processor.selectZone (1));
    EXPECT_EQ (processor.getSelectedZone(), 1);
    EXPECT_TRUE (shownPath().endsWith ("a3.wav"));
    EXPECT_DOUBLE_EQ (parameters.get (ParameterNames::samplePitch)->getValue(), 220.0);
    EXPECT_EQ (processor.getInstalledSound(), installed->sounds[1]);

    // Longer than a change takes to settle: nothing was loaded again.
    std::this_thread::sleep_for (std::chrono::milliseconds (SampleLoader::settleMs + 150));
    processor.waitForLoad();
    EXPECT_EQ (processor.getInstalledInstrument()->version, installed->version);

    // A host writing Sample Pitch edits the selected zone alone, at once:
    // taken as an octave lower, the A3 sample plays an octave up.
    parameters.set (ParameterNames::samplePitch, 110.0, nullptr);
    EXPECT_NEAR (measureFrequency (play (processor, 57).left, 2000, 8192, rate), 440.0, 1.0);
    EXPECT_NEAR (measureFrequency (play (processor, 69).left, 2000, 8192, rate), 440.0, 1.0);

    // Settled, the new root (A2, 45) lays the keys out again: they split
    // halfway to the A4 layers, at 57, not 63.
    // The voices take the new layout when its install is done, which a slow
    // (sanitizer's) build may finish a while after the settling.
    std::this_thread::sleep_for (std::chrono::milliseconds (SampleLoader::settleMs + 150));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (processor.waitForLoad() && zonePlayed (processor, 57, 100) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_NEAR (processor.getInstalledInstrument()->map[1].root, 45.0, 1e-6);
    EXPECT_EQ (zonePlayed (processor, 56, 100), 1);
    EXPECT_EQ (zonePlayed (processor, 57, 100), 0);

    // The edit stays the zone's when another is selected, and comes back.
    ASSERT_TRUE (processor.selectZone (3));
    EXPECT_TRUE (shownPath().endsWith ("a5.wav"));
    EXPECT_DOUBLE_EQ (parameters.get (ParameterNames::samplePitch)->getValue(), 880.0);
    ASSERT_TRUE (processor.selectZone (1));
    EXPECT_DOUBLE_EQ (parameters.get (ParameterNames::samplePitch)->getValue(), 110.0);

    EXPECT_FALSE (processor.selectZone (4));
    EXPECT_FALSE (processor.selectZone (-1));
    EXPECT_EQ (processor.getSelectedZone(), 1);
}

TEST_F (InstrumentZones, AProjectOfZonesReopensToTheSameSound)
{
    addFourZones();
    processor.selectZone (2);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    MurvaneAudioProcessor reopened;
    prepare (reopened);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (reopened.waitForLoad (10000));
    EXPECT_EQ (reopened.getZoneCount(), 4);
    EXPECT_EQ (reopened.getSelectedZone(), 2);

    for (const auto& [key, velocity] : { std::pair { 50, 100 }, std::pair { 66, 20 }, std::pair { 66, 120 },
                                         std::pair { 90, 100 } })
    {
        const auto heard = play (processor, key, velocity);
        const auto again = play (reopened, key, velocity);
        const float tolerance = 1e-6f * std::max (1e-3f, peak (heard.left, 0, 8192));

        for (size_t i = 0; i < heard.left.size(); ++i)
            ASSERT_NEAR (again.left[i], heard.left[i], tolerance) << "key " << key << ", sample " << i;
    }
}

/** Removing a zone moves the later ones down, each with its sound, its
    settings and a load it had under way, which installs at its new place and
    never on the zone that took its old one; the selection follows its zone. */
TEST_F (InstrumentZones, RemovingAZoneRenumbersTheLaterOnesAndTheLoadsUnderWay)
{
    addFourZones();
    auto& parameters = processor.getParameterSet();

    // The soft A4 (2) loads a long file while the A3 (1) goes.
    ASSERT_TRUE (processor.selectZone (2));
    const auto longer = toneFile ("a4-soft-long.wav", 440.0, 0.1, 6.0);
    const auto path = longer.getFullPathName().toStdString();
    parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
    processor.analyzeSample();
    ASSERT_TRUE (processor.removeZone (1));
    ASSERT_TRUE (processor.waitForLoad (30000));

    const auto installed = processor.getInstalledInstrument();
    ASSERT_EQ (processor.getZoneCount(), 3);
    ASSERT_EQ (installed->map.size(), 3);
    EXPECT_EQ (processor.getSelectedZone(), 1);
    EXPECT_TRUE (installed->sounds[0]->path.endsWith ("a4-loud.wav"));
    EXPECT_EQ (installed->sounds[1]->path, longer.getFullPathName());
    EXPECT_TRUE (installed->sounds[2]->path.endsWith ("a5.wav"));
    EXPECT_DOUBLE_EQ (parameters.get (ParameterNames::samplePitch)->getValue(), 440.0);

    // The A4 layers now reach down to key 0.
    for (const auto& [key, velocity, zone] : { std::array { 40, 100, 0 }, std::array { 40, 20, 1 }, std::array { 90, 100, 2 } })
        EXPECT_EQ (zonePlayed (processor, key, velocity), zone) << "key " << key << ", velocity " << velocity;
    EXPECT_NEAR (measureFrequency (play (processor, 81).left, 2000, 8192, rate), 880.0, 2.0);

    EXPECT_FALSE (processor.removeZone (3));
    EXPECT_FALSE (processor.removeZone (-1));
}

TEST_F (InstrumentZones, AFailingZoneSaysWhichFileAndWhyWhileTheOthersPlay)
{
    const auto missing = folder.file ("gone.wav");
    const auto refusals = processor.addZones ({ zoneOf (toneFile ("a3.wav", 220.0), 220.0), zoneOf (missing, 440.0),
                                                zoneOf (toneFile ("a5.wav", 880.0), 880.0) });
    EXPECT_TRUE (refusals.empty());
    ASSERT_TRUE (processor.waitForLoad (10000));

    const auto installed = processor.getInstalledInstrument();
    ASSERT_EQ (installed->sounds.size(), 3u);
    EXPECT_TRUE (installed->sounds[1]->hasFailed());
    EXPECT_EQ (installed->sounds[1]->path, missing.getFullPathName());
    EXPECT_TRUE (installed->sounds[1]->reason.isNotEmpty());
    EXPECT_TRUE (installed->sounds[0]->hasPartials());
    EXPECT_TRUE (installed->sounds[2]->hasPartials());

    // Its keys are silent; the others' play.
    EXPECT_EQ (peak (play (processor, 69).left, 0, 8192), 0.0f);
    EXPECT_NEAR (measureFrequency (play (processor, 57).left, 2000, 8192, rate), 220.0, 0.5);
    EXPECT_NEAR (measureFrequency (play (processor, 81).left, 2000, 8192, rate), 880.0, 1.0);
}

TEST_F (InstrumentZones, TheInstrumentRefusesZonesBeyondItsBoundsSayingWhy)
{
    // The zones: a new instance's empty one takes the first file, and a
    // file without a pitch has no root.
    const auto file = toneFile ("a4.wav", 440.0, 0.5, 0.05);
    std::vector<ZoneSettings> many (ZoneMap::maxZones + 2, zoneOf (file, 440.0));
    many[3].pitch = 0.0;
    const auto refusals = processor.addZones (many);
    ASSERT_EQ (refusals.size(), 2u);
    EXPECT_TRUE (refusals[0].contains ("no pitch"));
    EXPECT_TRUE (refusals[1].contains ("32"));
    EXPECT_EQ (processor.getZoneCount(), ZoneMap::maxZones);
    processor.waitForLoad();

    // The length: two samples of 5.5 minutes (silence, at a low rate, for a
    // quick analysis) would pass the ten minutes all zones hold together.
    MurvaneAudioProcessor other;
    prepare (other);
    const auto longFile = toneFile ("long.wav", 440.0, 0.0, 330.0, 8000.0);
    other.addZones ({ zoneOf (longFile, 440.0), zoneOf (longFile, 220.0) });
    ASSERT_TRUE (other.waitForLoad (60000));

    const auto installed = other.getInstalledInstrument();
    ASSERT_EQ (installed->sounds.size(), 2u);
    const auto failed = installed->sounds[0]->hasFailed() ? installed->sounds[0] : installed->sounds[1];
    EXPECT_FALSE ((installed->sounds[0]->hasFailed() && installed->sounds[1]->hasFailed()));
    EXPECT_TRUE (failed->hasFailed());
    EXPECT_TRUE (failed->reason.contains ("minutes")) << failed->reason;
    EXPECT_LE (installed->totalSeconds(), MurvaneAudioProcessor::maxTotalSeconds);
}

TEST_F (InstrumentZones, AForgedProjectRestoresZonesWithinTheirBounds)
{
    // Attributes as a damaged or hostile project may hold them: too many
    // zones, a selection of none, ranges beyond the keyboard, numbers that
    // are none.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto chunk = tovrin::StateChunk::read (state.getData(), state.getSize());
    ASSERT_TRUE (chunk);
    chunk->replaceAttribute ("Zones", "1000");
    chunk->replaceAttribute ("SelectedZone", "77");
    chunk->replaceAttribute ("Zone0", "-5 400 0 999 1 1 nan");
    chunk->replaceAttribute ("Zone1", "90 10 127 1 1 1 0");
    chunk->replaceAttribute ("Zone1Sample", "inf -3 7");
    const auto forged = chunk->write();

    processor.setStateInformation (forged.data(), (int) forged.size());
    processor.waitForLoad();
    EXPECT_EQ (processor.getZoneCount(), ZoneMap::maxZones);
    EXPECT_EQ (processor.getSelectedZone(), ZoneMap::maxZones - 1);

    const auto& map = processor.getInstalledInstrument()->map;
    ASSERT_EQ (map.size(), ZoneMap::maxZones);
    EXPECT_EQ ((std::array { map[0].lowKey, map[0].highKey, map[0].lowVelocity, map[0].highVelocity }),
               (std::array { 0, 127, 1, 127 }));
    EXPECT_EQ ((std::array { map[1].lowKey, map[1].highKey, map[1].lowVelocity, map[1].highVelocity }),
               (std::array { 10, 90, 1, 127 }));

    // A pitch that is none restores the parameter's default, within range.
    processor.selectZone (1);
    const auto& pitch = *processor.getParameterSet().get (ParameterNames::samplePitch);
    EXPECT_EQ (pitch.getValue(), pitch.getDefaultValue());
    EXPECT_GE (processor.getParameterSet().get (ParameterNames::resolution)->getValue(),
               processor.getParameterSet().get (ParameterNames::resolution)->getMinValue());
}

TEST (InstrumentZonesOnRealNotes, EachNotePlaysAsItsZonesSampleAloneAndAZoneNearItBeatsOneSampleFarAway)
{
    const auto folder = makeUniqueTempFolder ("murvane-zone-notes");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();
    // Nylon guitar C3, C4 and C5: the sound font plays them from recordings
    // of their own, so a zone's root is a note the one sample at C4 is not.
    constexpr int guitar = 24;
    const int roots[] = { 48, 60, 72 };

    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        const auto realNote = [&] (int key) { return notes.render ({ guitar, key, sampleRate, 1.0 }); };
        const auto instrument = [&] (const std::vector<int>& keys)
        {
            auto made = std::make_unique<MurvaneAudioProcessor>();
            made->setShowsLoadingWindows (false);
            made->prepareToPlay (sampleRate, blockSize);
            // The nearest zone alone, as without morphing.
            made->getParameterSet().set (ParameterNames::morph, 0.0, nullptr);
            std::vector<ZoneSettings> zones;

            for (const int key : keys)
            {
                const double pitch = NoteName::frequencyOf (key);
                zones.push_back ({ realNote (key).getFullPathName(), 0.8 * pitch, false, pitch });
            }

            EXPECT_TRUE (made->addZones (zones).empty());
            EXPECT_TRUE (made->waitForLoad (60000));
            return made;
        };
        const int length = (int) (2.0 * sampleRate);
        const auto play = [length, sampleRate] (MurvaneAudioProcessor& instance, int key, int size)
        {
            const auto out = render (instance, { { 0, noteOn (key, 100) }, { (int) sampleRate, juce::MidiMessage::noteOff (1, key) } },
                                     length, size);
            render (instance, {}, (int) sampleRate, size);   // the release ends
            return out.left;
        };

        const auto zoneMap = instrument ({ 48, 60, 72 });
        std::vector<std::unique_ptr<MurvaneAudioProcessor>> alone;

        for (const int root : roots)
            alone.push_back (instrument ({ root }));

        // Whatever the block size, a note of the zone map is its zone's
        // sample played alone, to float rounding: nothing of another zone
        // or its pitch leaks in. Without noise, whose seed moves on with
        // every note a voice plays.
        const auto setNoise = [&] (double percent)
        {
            for (auto* instance : { zoneMap.get(), alone[0].get(), alone[1].get(), alone[2].get() })
                instance->getParameterSet().set (ParameterNames::noise, percent, nullptr);
        };
        setNoise (0.0);

        for (const int key : { 36, 48, 53, 54, 60, 67, 72, 84 })
        {
            SCOPED_TRACE ("rate " + std::to_string ((int) sampleRate) + ", key " + std::to_string (key));
            const auto zone = zoneMap->getInstalledInstrument()->map.zoneFor (key, 100);
            ASSERT_TRUE (zone);
            const auto heard = play (*zoneMap, key, 64);
            const auto expected = play (*alone[(size_t) *zone], key, blockSize);
            const float tolerance = 1e-5f * peak (expected, 0, length);
            ASSERT_GT (tolerance, 0.0f);

            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (heard[(size_t) i], expected[(size_t) i], tolerance) << "sample " << i;
        }

        setNoise (100.0);

        // What a listener hears: at the outer roots the zone map plays the
        // real note's own recording, where the one sample at C4 is stretched
        // an octave; in sixth-octave bands it comes far nearer.
        for (const int key : { 48, 72 })
        {
            double realRate = 0.0;
            const auto real = GeneralMidiNotes::readMono (realNote (key), realRate);
            const TimbreDistance distance (real, realRate, NoteName::frequencyOf (key));
            const auto asDoubles = [&real] (const std::vector<float>& x)
            {
                return std::vector<double> (x.begin(), x.begin() + (std::ptrdiff_t) std::min (x.size(), real.size()));
            };
            const double zoned = distance.of (asDoubles (play (*zoneMap, key, blockSize)));
            const double stretched = distance.of (asDoubles (play (*alone[1], key, blockSize)));
            EXPECT_LT (zoned, stretched - 3.0) << "key " << key << " at " << sampleRate << " Hz";
        }
    }

    folder.deleteRecursively();
}

TEST (InstrumentZonesOnRealNotes, MorphingLeavesNoStepInLevelOrBrightnessAtAZoneEdge)
{
    const auto folder = makeUniqueTempFolder ("murvane-morph-notes");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();

    // Zones at C3 and C4 from the font's own notes; their keys split at 54.
    constexpr int lowRoot = 48, highRoot = 60, edge = 54;

    struct Case
    {
        const char* name;
        int program;
        double rate;
        int blockSize;
    };

    for (const Case& c : { Case { "nylon guitar", 24, 44100.0, 64 }, Case { "violin", 40, 48000.0, 512 } })
    {
        SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) c.rate) + " Hz, blocks of "
                      + std::to_string (c.blockSize));
        const double sampleRate = c.rate;
        const int size = c.blockSize;
        const int seconds = (int) sampleRate;

        // Each key's level (dB) and brightness (its spectral centroid in
        // octaves above its fundamental), played with Morph on or off.
        const auto measure = [&] (bool morph)
        {
            MurvaneAudioProcessor instance;
            instance.setShowsLoadingWindows (false);
            instance.prepareToPlay (sampleRate, size);
            instance.getParameterSet().set (ParameterNames::morph, morph ? 1.0 : 0.0, nullptr);
            std::vector<ZoneSettings> zones;

            for (const int root : { lowRoot, highRoot })
            {
                const double pitch = NoteName::frequencyOf (root);
                zones.push_back ({ notes.render ({ c.program, root, sampleRate, 1.0 }).getFullPathName(), 0.8 * pitch, false, pitch });
            }

            EXPECT_TRUE (instance.addZones (zones).empty());
            EXPECT_TRUE (instance.waitForLoad (60000));
            std::vector<std::pair<double, double>> heard;

            for (int key = lowRoot; key <= highRoot; ++key)
            {
                const auto out = render (instance, { { 0, noteOn (key, 100) }, { seconds, juce::MidiMessage::noteOff (1, key) } },
                                         seconds, size);
                render (instance, {}, seconds, size);   // the release ends
                // Both ears: the power of left and right together, and
                // their spectra's centroids weighted by it.
                double energy = 0.0, weightedCentroid = 0.0;
                const double f0 = NoteName::frequencyOf (key);

                for (const auto* channel : { &out.left, &out.right })
                {
                    const std::vector<double> samples (channel->begin(), channel->end());
                    double channelEnergy = 0.0;

                    for (const double x : samples)
                        channelEnergy += x * x;

                    energy += channelEnergy;
                    weightedCentroid += channelEnergy * NoteSpectrum (samples, sampleRate).centroid (0.7 * f0, 0.45 * sampleRate);
                }

                heard.emplace_back (10.0 * std::log10 (energy / (2.0 * (double) out.left.size())),
                                    std::log2 (weightedCentroid / energy / f0));
            }

            return heard;
        };

        // The step from the key below to this one, in what a listener
        // hears as a step: 1 dB of level, a twentieth of an octave of
        // brightness.
        const auto stepAt = [] (const std::vector<std::pair<double, double>>& heard, int key)
        {
            const auto& below = heard[(size_t) (key - 1 - lowRoot)];
            const auto& at = heard[(size_t) (key - lowRoot)];
            return std::max (std::abs (at.first - below.first) / 1.0, std::abs (at.second - below.second) / 0.05);
        };

        // Without morphing the edge is heard (the guitar's level, the
        // violin's brightness); morphing spreads the change over the keys.
        const auto plain = measure (false), morphed = measure (true);
        EXPECT_GT (stepAt (plain, edge), 1.0);
        EXPECT_LT (stepAt (morphed, edge), 0.5);

        // At the roots a morph is all one zone's: the zone alone plays.
        EXPECT_EQ (morphed.front(), plain.front());
        EXPECT_EQ (morphed.back(), plain.back());
    }

    folder.deleteRecursively();
}
