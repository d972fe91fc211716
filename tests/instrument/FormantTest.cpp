// Sung and spoken notes transposed with the Formant: at 100 % the smoothed
// spectral envelope of the rendering stays that of the source (within 3 dB
// at the median over sixth-octave bands), where at 0 it moves with the
// transposition; and turning it while a note sounds takes effect within a
// few milliseconds without a step.

#include "../TempFolder.h"
#include "FormantMeasure.h"
#include "GeneralMidiNotes.h"
#include "SpokenNotes.h"
#include "InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace InstrumentTest;

namespace
{
    enum class Source { choir, voice, speech };

    // The General MIDI notes at C4; the speech (espeak-ng's default voice,
    // about 120 Hz) taken as B2.
    int sampleNote (Source source) { return source == Source::speech ? 47 : 60; }

    class Formants : public testing::Test
    {
    protected:
        static void SetUpTestSuite() { folder = makeUniqueTempFolder ("murvane-formants"); }

        static void TearDownTestSuite()
        {
            measures.clear();
            folder.deleteRecursively();
        }

        /** The source analysed, once per suite. */
        static const FormantMeasure& measureOf (Source source)
        {
            auto& measure = measures[source];

            if (measure == nullptr)
            {
                const GeneralMidiNotes notes (folder);
                const SpokenNotes speech (folder);

                if (! notes.isAvailable() || ! speech.isAvailable())
                    ADD_FAILURE() << notes.describeMissing() << speech.describeMissing();

                const auto wav = source == Source::speech
                                     ? speech.render ("Where are you going today? I am walking to the river.")
                                     : notes.render ({ source == Source::choir ? 52 : 53, 60, 44100.0, 2.0 });
                double rate = 0.0;
                auto samples = GeneralMidiNotes::readMono (wav, rate);
                measure = std::make_unique<FormantMeasure> (std::move (samples), rate,
                                                            440.0 * std::pow (2.0, (sampleNote (source) - 69) / 12.0));
            }

            return *measure;
        }

        static inline juce::File folder;
        static inline std::map<Source, std::unique_ptr<FormantMeasure>> measures;
    };
}

TEST_F (Formants, ATransposedVoiceKeepsItsSpectralEnvelope)
{
    struct Case { const char* name; Source source; int semitones; int blockSize; };
    const Case cases[] = {
        { "choir +12", Source::choir, 12, 512 },
        { "choir -24", Source::choir, -24, 64 },
        { "choir +24", Source::choir, 24, 512 },
        { "voice oohs -12", Source::voice, -12, 512 },
        { "voice oohs +12", Source::voice, 12, 333 },
        { "speech -24", Source::speech, -24, 512 },
        { "speech +12", Source::speech, 12, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& measure = measureOf (c.source);
        ASSERT_FALSE (measure.isEmpty());

        const auto off = measure.measure (sampleNote (c.source), c.semitones, 0.0, 44100.0, c.blockSize);
        const auto on = measure.measure (sampleNote (c.source), c.semitones, 100.0, 44100.0, c.blockSize);

        EXPECT_GE (on.bands, 7);
        EXPECT_LT (on.medianDifference, 3.0);
        EXPECT_GT (off.medianDifference, 2.0 * on.medianDifference);
        std::cout << c.name << ": " << off.medianDifference << " dB at Formant 0, " << on.medianDifference
                  << " dB at 100\n";
    }
}

TEST_F (Formants, TurnedWhileANoteSoundsItTakesEffectAtOnceWithoutAStep)
{
    const auto& measure = measureOf (Source::choir);
    ASSERT_FALSE (measure.isEmpty());
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256, length = 44100, turnAt = 16384;

    // Formant 0 until turnAt, then 100; and each throughout.
    const auto play = [&] (double before, double after)
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (rate, blockSize);
        processor.getParameterSet().set ("Formant", before, nullptr);
        auto partials = measure.getPartials();
        processor.installPartials (partials, 440.0 * std::pow (2.0, (60 - 69) / 12.0));
        render (processor, {}, blockSize, blockSize);

        const std::vector<TimedMessage> on { { 0, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127) } };
        auto out = render (processor, on, turnAt, blockSize).left;
        processor.getParameterSet().set ("Formant", after, nullptr);
        const auto rest = render (processor, {}, length - turnAt, blockSize).left;
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };

    const auto turned = play (0.0, 100.0), none = play (0.0, 0.0), all = play (100.0, 100.0);
    const float loudest = peak (all, 0, length);
    ASSERT_GT (loudest, 0.01f);

    // Within 30 ms every partial has reached a breakpoint with the new gain:
    // from there it plays as if the Formant had always been up.
    const int settled = turnAt + (int) (0.03 * rate);
    float apart = 0.0f;
    for (int i = settled; i < length; ++i)
        apart = std::max (apart, std::abs (turned[(size_t) i] - all[(size_t) i]));

    float moved = 0.0f;
    for (int i = settled; i < length; ++i)
        moved = std::max (moved, std::abs (none[(size_t) i] - all[(size_t) i]));

    EXPECT_LT (apart, 1e-4f * loudest);
    EXPECT_GT (moved, 0.1f * loudest) << "the Formant changes this note";

    // The change ramps in over each partial's segment: the signal's
    // curvature never exceeds what either setting plays.
    const auto curvature = [] (const std::vector<float>& x, int from, int to)
    {
        float worst = 0.0f;
        for (int i = std::max (from, 2); i < to; ++i)
            worst = std::max (worst, std::abs (x[(size_t) i] - 2.0f * x[(size_t) i - 1] + x[(size_t) i - 2]));
        return worst;
    };

    const float bound = std::max (curvature (none, 0, length), curvature (all, 0, length));
    EXPECT_LE (curvature (turned, turnAt - blockSize, settled), 1.05f * bound);
}
