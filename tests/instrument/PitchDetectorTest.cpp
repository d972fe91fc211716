#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "instrument/vask/PitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    using vask::PitchDetector;

    double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

    /** A tone of the given harmonics' amplitudes (the first is the
        fundamental), with silence before and after it. */
    std::vector<float> tone (double frequency, double rate, double seconds, std::vector<double> harmonics = { 0.5 },
                             double silenceBefore = 0.0, double silenceAfter = 0.0)
    {
        const auto before = (std::size_t) (silenceBefore * rate);
        const auto length = (std::size_t) (seconds * rate);
        std::vector<float> out (before + length + (std::size_t) (silenceAfter * rate), 0.0f);

        for (std::size_t i = 0; i < length; ++i)
        {
            double x = 0.0;

            for (std::size_t h = 0; h < harmonics.size(); ++h)
            {
                const double cycles = frequency * (double) (h + 1) * (double) i / rate;
                x += harmonics[h] * std::sin (2.0 * M_PI * cycles + 0.3 * (double) h);
            }

            out[before + i] = (float) x;
        }

        return out;
    }

    double detect (PitchDetector& detector, std::vector<float> samples)
    {
        return detector.detectPitch (samples.data(), (int) samples.size());
    }

    /** The pitch of one block by the given method. */
    double detectBlock (PitchDetector& detector, int method, std::vector<float>& block)
    {
        return method == PitchDetector::acf ? detector.detectAcfPitchForBlock (block.data(), (int) block.size())
                                            : detector.detectSdfPitchForBlock (block.data(), (int) block.size());
    }

    //==============================================================================
    struct RateCase
    {
        double rate;
        int blockSize;
        int minimumLag;
        int maximumLag;
    };

    std::ostream& operator<< (std::ostream& out, const RateCase& c) { return out << c.rate << " Hz"; }

    // The block is two of the longest periods, truncated before doubling:
    // 11025 / 30 = 367.5 gives 734, not 735. The shortest lag is that of
    // 4200 Hz, truncated, and never below 2. At 3000 Hz the low-pass corner
    // stays below the Nyquist frequency.
    const RateCase rateCases[] = {
        { 44100.0, 2940, 10, 1470 },
        { 48000.0, 3200, 11, 1600 },
        { 22050.0, 1470, 5, 735 },
        { 96000.0, 6400, 22, 3200 },
        { 11025.0, 734, 2, 367 },
        { 3000.0, 200, 2, 100 },
    };

    class PitchDetectorRates : public testing::TestWithParam<RateCase>
    {
    };

    TEST_P (PitchDetectorRates, BlockAndLagsFollowTheRate)
    {
        PitchDetector detector;
        detector.setSampleRate (GetParam().rate);

        EXPECT_EQ (detector.blockSize, GetParam().blockSize);
        EXPECT_EQ ((int) detector.workBuffer.size(), GetParam().blockSize);
        EXPECT_EQ (detector.getMinimumLag(), GetParam().minimumLag);
        EXPECT_EQ (detector.getMaximumLag(), GetParam().maximumLag);
    }

    // One sample short of a block there is nothing to measure; the samples
    // stay as they were.
    TEST_P (PitchDetectorRates, NeedsOneWholeBlock)
    {
        PitchDetector detector;
        detector.setSampleRate (GetParam().rate);
        const auto block = tone (440.0, GetParam().rate, 1.0);

        std::vector<float> shortOfABlock (block.begin(), block.begin() + GetParam().blockSize - 1);
        EXPECT_EQ (detector.detectPitch (shortOfABlock.data(), (int) shortOfABlock.size()), 0.0);
        EXPECT_EQ (shortOfABlock, std::vector<float> (block.begin(), block.begin() + GetParam().blockSize - 1));

        std::vector<float> oneBlock (block.begin(), block.begin() + GetParam().blockSize);
        EXPECT_NEAR (cents (detector.detectPitch (oneBlock.data(), (int) oneBlock.size()), 440.0), 0.0, 5.0);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, PitchDetectorRates, testing::ValuesIn (rateCases));

    TEST (PitchDetector, StartsAt44100HzWithTheAutocorrelation)
    {
        PitchDetector detector;

        EXPECT_EQ (detector.method, PitchDetector::acf);
        EXPECT_EQ (detector.autocorrelation, PitchDetector::Autocorrelation::fft);
        EXPECT_EQ (detector.sampleRate, 44100.0);
        EXPECT_EQ (detector.minFrequency, 30.0f);
        EXPECT_EQ (detector.maxFrequency, 4200.0f);
        EXPECT_EQ (detector.blockSize, 2940);
    }

    //==============================================================================
    struct CombinationCase
    {
        const char* name;
        std::vector<double> blockPitches;
        double expected;
    };

    std::ostream& operator<< (std::ostream& out, const CombinationCase& c) { return out << c.name; }

    const CombinationCase combinationCases[] = {
        { "None", {}, 0.0 },
        { "One", { 330.0 }, 330.0 },
        { "TwoAreAveraged", { 200.0, 210.0 }, 205.0 },
        { "AnOutlierIsLeftOut", { 100.0, 400.0, 100.0, 100.0 }, 100.0 },
        { "EqualPitchesMakeABandOfWidthZero", { 440.0, 440.0, 440.0 }, 440.0 },
        // Mean 109.5, deviation 11, median 109: 120 lies on the band's edge.
        { "BandEdgesAreIn", { 120.0, 100.0, 118.0, 100.0 }, 109.5 },
        // Mean 113.3, deviation 15.3, median 110: 130 lies outside.
        { "AnOddCountIsCentredOnItsMiddleOne", { 130.0, 100.0, 110.0 }, 105.0 },
        { "NoPitchIsLeftOut", { 0.0, 250.0, -1.0, 0.0 }, 250.0 },
    };

    class BlockPitchCombination : public testing::TestWithParam<CombinationCase>
    {
    };

    TEST_P (BlockPitchCombination, IsTheMeanWithinOneDeviationOfTheMedian)
    {
        EXPECT_DOUBLE_EQ (PitchDetector::combineBlockPitches (GetParam().blockPitches), GetParam().expected);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, BlockPitchCombination, testing::ValuesIn (combinationCases),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    // Whole blocks are band-limited in place, by filters that run on from
    // block to block; what follows the last whole block is left alone.
    TEST (PitchDetector, FiltersTheCallersWholeBlocksInPlace)
    {
        PitchDetector detector;
        const int block = detector.blockSize;
        const auto original = tone (440.0, 44100.0, 1.0, { 0.4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.2 });
        std::vector<float> samples (original.begin(), original.begin() + 2 * block + 1000);
        std::vector<float> expected = samples;

        juce::IIRFilter lowPass, highPass;
        lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (44100.0, 4200.0));
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (44100.0, detector.minFrequency));
        lowPass.processSamples (expected.data(), 2 * block);
        highPass.processSamples (expected.data(), 2 * block);

        EXPECT_GT (detector.detectPitch (samples.data(), (int) samples.size()), 0.0);
        EXPECT_EQ (samples, expected);

        for (int i = 0; i < 2 * block; i += 97)
            EXPECT_NE (samples[(size_t) i], original[(size_t) i]) << "sample " << i;
    }

    // A block on its own starts the filters afresh: the same block twice
    // gives the same pitch, the one detectPitch gives it.
    TEST (PitchDetector, ABlockOnItsOwn)
    {
        PitchDetector detector;
        const auto original = tone (261.6, 44100.0, 0.1, { 0.3, 0.2, 0.1 });
        std::vector<float> block (original.begin(), original.begin() + detector.blockSize);

        for (const int method : { PitchDetector::acf, PitchDetector::sdf })
        {
            detector.method = method;
            auto first = block;
            auto second = block;
            const double pitch = detectBlock (detector, method, first);
            EXPECT_NEAR (detector.workBuffer[0], method == PitchDetector::acf ? 1.0f : 0.0f, 1.0e-6f);
            EXPECT_EQ (detect (detector, second), pitch);
            EXPECT_NEAR (cents (pitch, 261.6), 0.0, 2.0);
        }
    }

    // Blocks of any length, shorter than the lags searched or longer than
    // the work buffer, are measured within what they hold.
    TEST (PitchDetector, BlocksOfOtherLengths)
    {
        const auto original = tone (440.0, 44100.0, 0.2);

        for (const int length : { 0, 1, 2, 27, 28, 29, 500, 5000 })
        {
            for (const int method : { PitchDetector::acf, PitchDetector::sdf })
            {
                PitchDetector detector;
                std::vector<float> block (original.begin(), original.begin() + length);
                const double pitch = detectBlock (detector, method, block);
                ASSERT_TRUE (std::isfinite (pitch)) << length;
                EXPECT_GE (pitch, 0.0) << length;

                if (length >= 500)
                {
                    EXPECT_NEAR (cents (pitch, 440.0), 0.0, 5.0) << length << " samples, method " << method;
                }
            }
        }
    }

    TEST (PitchDetector, AnyOtherMethodFindsNoPitch)
    {
        PitchDetector detector;
        detector.method = 2;
        EXPECT_EQ (detect (detector, tone (440.0, 44100.0, 1.0)), 0.0);
    }

    //==============================================================================
    struct Computation
    {
        int method;
        PitchDetector::Autocorrelation autocorrelation;
        const char* name;
    };

    std::ostream& operator<< (std::ostream& out, const Computation& c) { return out << c.name; }

    const Computation computations[] = {
        { PitchDetector::acf, PitchDetector::Autocorrelation::fft, "AcfByFft" },
        { PitchDetector::acf, PitchDetector::Autocorrelation::directSum, "AcfBySum" },
        { PitchDetector::sdf, PitchDetector::Autocorrelation::fft, "SdfByFft" },
        { PitchDetector::sdf, PitchDetector::Autocorrelation::directSum, "SdfBySum" },
    };

    class EveryComputation : public testing::TestWithParam<Computation>
    {
    protected:
        void SetUp() override
        {
            detector.method = GetParam().method;
            detector.autocorrelation = GetParam().autocorrelation;
        }

        PitchDetector detector;
    };

    // Silent blocks used to give the shortest lag, 1633 Hz.
    TEST_P (EveryComputation, FindsNoPitchInASilentFile)
    {
        EXPECT_EQ (detect (detector, std::vector<float> (44100, 0.0f)), 0.0);
    }

    // So quiet that no product of two samples is a float: the normalised
    // function is all 0.
    TEST_P (EveryComputation, FindsNoPitchWhereTheFunctionVanishes)
    {
        EXPECT_EQ (detect (detector, tone (440.0, 44100.0, 1.0, { 1.0e-25 })), 0.0);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, EveryComputation, testing::ValuesIn (computations),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    class BothAutocorrelations : public testing::TestWithParam<Computation>
    {
    protected:
        void SetUp() override { detector.autocorrelation = GetParam().autocorrelation; }

        PitchDetector detector;
    };

    TEST_P (BothAutocorrelations, SilenceBeforeAndAfterAToneMovesNothing)
    {
        EXPECT_NEAR (cents (detect (detector, tone (440.0, 44100.0, 1.0, { 0.5 }, 0.5, 0.7)), 440.0), 0.0, 1.0);
        EXPECT_NEAR (cents (detect (detector, tone (1500.0, 44100.0, 0.5, { 0.5, 0.2 }, 1.0, 0.0)), 1500.0), 0.0, 1.0);
    }

    // Silence as recordings have it: the least significant bit of 16-bit
    // samples, constant or in a pattern, 80 dB and more below the tone.
    TEST_P (BothAutocorrelations, NearSilenceAroundAToneMovesNothing)
    {
        constexpr float bit = 1.0f / 32768.0f;
        auto samples = tone (220.0, 44100.0, 1.0, { 0.5 }, 1.0, 1.5);

        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            if (i < 44100)
                samples[i] = -bit;
            else if (i >= 2 * 44100)
                samples[i] = i % 40 < 20 ? -bit : 0.0f;
        }

        EXPECT_NEAR (cents (detect (detector, samples), 220.0), 0.0, 1.0);
    }

    // A NaN or an infinity costs the block that holds it, not the rest: the
    // filters that run on through the blocks do not keep it.
    TEST_P (BothAutocorrelations, BlocksAfterANonFiniteSampleStillCount)
    {
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            auto samples = tone (330.0, 44100.0, 1.0);
            samples[100] = bad;
            EXPECT_NEAR (cents (detect (detector, samples), 330.0), 0.0, 1.0) << bad;
        }
    }

    // Whole lags alone read 441 Hz (a lag of 100 for 100.23).
    TEST_P (BothAutocorrelations, ReadsA440HzSineWithinOneCent)
    {
        EXPECT_NEAR (cents (detect (detector, tone (440.0, 44100.0, 2.0)), 440.0), 0.0, 1.0);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, BothAutocorrelations, testing::Values (computations[0], computations[1]),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    struct ToneCase
    {
        double frequency;
        double rate;
        std::vector<double> harmonics;
    };

    std::ostream& operator<< (std::ostream& out, const ToneCase& c)
    {
        return out << c.frequency << " Hz, " << c.harmonics.size() << " harmonics at " << c.rate << " Hz";
    }

    std::vector<ToneCase> toneCases()
    {
        const std::vector<double> sine { 0.5 };
        const std::vector<double> fourHarmonics { 0.3, 0.25, 0.15, 0.1 };
        // As low strings and pipes have it: the fundamental far below its
        // overtones, the tone stronger at twice its pitch.
        const std::vector<double> weakFundamental { 0.02, 0.3, 0.15, 0.2, 0.1, 0.1 };
        std::vector<ToneCase> cases;

        for (const double rate : { 44100.0, 48000.0 })
            for (const double frequency : { 32.7, 41.2, 55.0, 110.0, 220.0, 440.0, 880.0, 1500.0 })
                for (const auto* harmonics : { &sine, &fourHarmonics, &weakFundamental })
                    cases.push_back ({ frequency, rate, *harmonics });

        return cases;
    }

    class TonesAcrossTheRange : public testing::TestWithParam<ToneCase>
    {
    };

    // Block by block the filters' restart and the autocorrelation's skewed
    // peak made 55 Hz read up to 90 cents sharp, 1500 Hz 24 cents; a weak
    // fundamental read an octave high.
    TEST_P (TonesAcrossTheRange, ReadTheirPitchWithinOneCent)
    {
        PitchDetector detector;
        detector.setSampleRate (GetParam().rate);
        const auto samples = tone (GetParam().frequency, GetParam().rate, 1.0, GetParam().harmonics);

        EXPECT_NEAR (cents (detect (detector, samples), GetParam().frequency), 0.0, 1.0);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, TonesAcrossTheRange, testing::ValuesIn (toneCases()));

    // The square difference function takes its deepest dip, which on a
    // steady tone may be any multiple of the period within the lags
    // searched; on a sine whose period fits once it reads the pitch.
    TEST (PitchDetector, SquareDifferenceReadsASine)
    {
        for (const auto& c : { ToneCase { 55.0, 44100.0, { 0.5 } }, ToneCase { 55.0, 48000.0, { 0.5 } },
                               ToneCase { 45.0, 44100.0, { 0.5 } } })
        {
            PitchDetector detector;
            detector.setSampleRate (c.rate);
            detector.method = PitchDetector::sdf;

            const double pitch = detect (detector, tone (c.frequency, c.rate, 1.0, c.harmonics));
            EXPECT_NEAR (cents (pitch, c.frequency), 0.0, 3.0) << c;
        }
    }

    //==============================================================================
    struct ModulatedCase
    {
        const char* name;
        double frequency;
        double vibratoCents;  // each way
        double tremoloDepth;  // share of the amplitude
    };

    std::ostream& operator<< (std::ostream& out, const ModulatedCase& c) { return out << c.name; }

    const ModulatedCase modulatedCases[] = {
        { "Vibrato", 392.0, 30.0, 0.0 },
        { "LowVibrato", 98.0, 30.0, 0.0 },
        { "Tremolo", 174.6, 0.0, 0.6 },
        { "Both", 659.3, 20.0, 0.4 },
    };

    class ModulatedTones : public testing::TestWithParam<ModulatedCase>
    {
    };

    // Two seconds, three harmonics, the vibrato at 5.5 Hz, the tremolo at
    // 7 Hz: the pitch is the centre of the vibrato, whatever the tremolo
    // does to the level. (Locked to the vibrato, a tremolo would rightly pull
    // the pitch towards the loud half of each cycle.)
    TEST_P (ModulatedTones, ReadTheirCentreWithinThreeCents)
    {
        constexpr double rate = 48000.0;
        const auto& c = GetParam();
        std::vector<float> samples ((std::size_t) (2.0 * rate));
        double phase = 0.0;

        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const double t = (double) i / rate;
            const double lfo = std::sin (2.0 * M_PI * 5.5 * t);
            const double level = 1.0 - c.tremoloDepth * 0.5 * (1.0 + std::sin (2.0 * M_PI * 7.0 * t));
            samples[i] = (float) (level * (0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase)));
            phase += 2.0 * M_PI * c.frequency * std::pow (2.0, c.vibratoCents * lfo / 1200.0) / rate;
        }

        PitchDetector detector;
        detector.setSampleRate (rate);
        EXPECT_NEAR (cents (detect (detector, samples), c.frequency), 0.0, 3.0);
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, ModulatedTones, testing::ValuesIn (modulatedCases),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    std::vector<float> whiteNoise (double seconds, float level, int seed)
    {
        juce::Random random (seed);
        std::vector<float> out ((std::size_t) (seconds * 44100.0));

        for (auto& x : out)
            x = level * (2.0f * random.nextFloat() - 1.0f);

        return out;
    }

    /** White noise through Paul Kellet's economy filter: -3 dB an octave. */
    std::vector<float> pinkNoise (double seconds)
    {
        auto out = whiteNoise (seconds, 0.5f, 11);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

        for (auto& x : out)
        {
            b0 = 0.99765f * b0 + x * 0.0990460f;
            b1 = 0.96300f * b1 + x * 0.2965164f;
            b2 = 0.57000f * b2 + x * 1.0526913f;
            x = 0.25f * (b0 + b1 + b2 + x * 0.1848f);
        }

        return out;
    }

    /** A General MIDI note as FluidSynth renders it, first channel. */
    std::vector<float> realNote (int program, int midiNote)
    {
        const auto folder = makeUniqueTempFolder ("murvane-pitch-note");
        const GeneralMidiNotes notes (folder);
        double rate = 0.0;
        const auto wav = notes.render ({ program, midiNote, 44100.0, 1.5 });
        const auto mono = wav.existsAsFile() ? GeneralMidiNotes::readMono (wav, rate) : std::vector<double>();
        folder.deleteRecursively();

        if (mono.empty() || rate != 44100.0)
            ADD_FAILURE() << "no real note: " << notes.describeMissing();

        return std::vector<float> (mono.begin(), mono.end());
    }

    struct ConfidenceCase
    {
        const char* name;
        std::function<std::vector<float>()> signal;
        double pitch; // 0: none
    };

    std::ostream& operator<< (std::ostream& out, const ConfidenceCase& c) { return out << c.name; }

    const ConfidenceCase confidenceCases[] = {
        { "Silence", [] { return std::vector<float> (88200, 0.0f); }, 0.0 },
        { "WhiteNoise", [] { return whiteNoise (2.0, 0.5f, 7); }, 0.0 },
        { "PinkNoise", [] { return pinkNoise (2.0); }, 0.0 },
        { "NoiseBurstInSilence",
          []
          {
              auto out = std::vector<float> (22050, 0.0f);
              const auto burst = whiteNoise (0.3, 0.8f, 5);
              out.insert (out.end(), burst.begin(), burst.end());
              out.resize (out.size() + 44100, 0.0f);
              return out;
          },
          0.0 },
        // 80 dB down, in a little noise 20 dB under it.
        { "VeryQuietTone",
          []
          {
              auto out = tone (220.0, 44100.0, 1.0, { 1.0e-4, 5.0e-5 });
              const auto noise = whiteNoise (1.0, 1.0e-5f, 3);

              for (std::size_t i = 0; i < out.size(); ++i)
                  out[i] += noise[i];

              return out;
          },
          220.0 },
        { "RealPianoNote", [] { return realNote (0, 57); }, 220.0 },
    };

    class Confidence : public testing::TestWithParam<ConfidenceCase>
    {
    };

    // A pitch only where the signal repeats clearly: noise, however
    // coloured, repeats at no lag.
    TEST_P (Confidence, DecidesWhetherThereIsAPitch)
    {
        PitchDetector detector;
        auto signal = GetParam().signal();
        const auto estimate = detector.estimatePitch (signal.data(), (int) signal.size());

        if (GetParam().pitch > 0.0)
        {
            EXPECT_NEAR (cents (estimate.pitch, GetParam().pitch), 0.0, 5.0);
            EXPECT_GE (estimate.confidence, detector.minConfidence);
        }
        else
        {
            EXPECT_EQ (estimate.pitch, 0.0);
            EXPECT_LT (estimate.confidence, detector.minConfidence);
        }
    }

    INSTANTIATE_TEST_SUITE_P (PitchDetector, Confidence, testing::ValuesIn (confidenceCases),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    // The FFTs find the lags of the direct sum, so the very same pitch, on
    // tones, tones in noise and noise alone.
    TEST (PitchDetector, FftAndDirectSumAgree)
    {
        juce::Random random (3);
        std::vector<std::vector<float>> signals;

        for (const double frequency : { 61.0, 233.0, 1210.0 })
        {
            signals.push_back (tone (frequency, 44100.0, 0.5, { 0.3, 0.2, 0.1 }));
            auto noisy = signals.back();

            for (auto& x : noisy)
                x += 0.2f * (random.nextFloat() - 0.5f);

            signals.push_back (noisy);
        }

        signals.emplace_back (22050, 0.0f);
        for (auto& x : signals.back())
            x = random.nextFloat() - 0.5f;

        for (const int method : { PitchDetector::acf, PitchDetector::sdf })
        {
            for (const auto& signal : signals)
            {
                PitchDetector byFft, bySum;
                byFft.method = bySum.method = method;
                bySum.autocorrelation = PitchDetector::Autocorrelation::directSum;

                auto a = signal;
                auto b = signal;
                EXPECT_EQ (byFft.detectPitch (a.data(), (int) a.size()), bySum.detectPitch (b.data(), (int) b.size()))
                    << "method " << method;
                EXPECT_EQ (a, b);
            }
        }
    }
}
