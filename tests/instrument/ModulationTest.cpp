// How modulation plays, measured on the processor's output: each source
// moving its target as the slot says, an LFO's rate and depth on a real
// note at several rates and block sizes, and a modulated note that sounds
// the same whatever the host's blocks.

#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <complex>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;

    juce::MidiMessage on (int note = 69, int velocity = 127) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    juce::MidiMessage wheel (int value) { return juce::MidiMessage::controllerEvent (1, 1, value); }

    double keyFrequency (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

    /** A new instance playing a steady 440 Hz partial as a sample of 440 Hz,
        with the settings given. */
    struct SteadyInstrument
    {
        SteadyInstrument (std::initializer_list<std::pair<const char*, double>> settings, int samplesPerBlock = 256,
                          double sampleRate = rate)
            : block (samplesPerBlock)
        {
            processor.prepareToPlay (sampleRate, samplesPerBlock);
            auto tone = steadyTone (440.0, 0.5, 3.0);
            processor.installPartials (tone, 440.0);

            for (const auto& [name, value] : settings)
                processor.getParameterSet().set (name, value, nullptr);
        }

        std::vector<float> play (const std::vector<TimedMessage>& messages, int length)
        {
            return render (processor, messages, length, block).left;
        }

        int block;
        MurvaneAudioProcessor processor;
    };

    double rms (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return std::sqrt (sum / std::max (1, to - from));
    }

    /** The pitch of x's fundamental near f0, in cents from f0, every hop
        samples of [from, to): x brought down by f0 and averaged over two of
        its periods (which takes out the harmonics and the image at 2 f0),
        the slope of the phase left. */
    std::vector<double> centsTrack (const std::vector<float>& x, int from, int to, double f0, double sampleRate, int hop)
    {
        const int length = (int) std::lround (2.0 * sampleRate / f0);
        std::vector<std::complex<double>> sums (1, 0.0);

        for (int i = from; i < to; ++i)
            sums.push_back (sums.back() + (double) x[(size_t) i] * std::polar (1.0, -2.0 * M_PI * f0 * i / sampleRate));

        std::vector<double> cents;
        double last = 0.0;

        for (int i = length; i < to - from; i += hop)
        {
            const double phase = std::arg (sums[(size_t) i] - sums[(size_t) (i - length)]);

            if (i > length)
            {
                const double turned = std::remainder (phase - last, 2.0 * M_PI);
                cents.push_back (1200.0 * std::log2 (1.0 + turned * sampleRate / (2.0 * M_PI * hop * f0)));
            }

            last = phase;
        }

        return cents;
    }

    struct Vibrato
    {
        double hertz;
        double cents;   // either way of the middle
    };

    /** The rate and depth of the sine nearest a cents track taken every
        hopSeconds, between lowest and highest hertz: the peak of its
        spectrum there (so that the note's own wavering, at other rates, is
        left out), and the sine's amplitude at the peak. */
    Vibrato measureVibrato (const std::vector<double>& track, double hopSeconds, double lowest, double highest)
    {
        double mean = 0.0;
        for (const double c : track)
            mean += c / (double) track.size();

        Vibrato best { 0.0, 0.0 };

        for (double hertz = lowest; hertz <= highest; hertz += 0.001)
        {
            std::complex<double> sum = 0.0;
            for (size_t i = 0; i < track.size(); ++i)
                sum += (track[i] - mean) * std::polar (1.0, -2.0 * M_PI * hertz * (double) i * hopSeconds);

            if (const double cents = 2.0 * std::abs (sum) / (double) track.size(); cents > best.cents)
                best = { hertz, cents };
        }

        return best;
    }

    /** Cents of a pitch from the key's frequency. */
    double centsFrom (double hertz, int key) { return 1200.0 * std::log2 (hertz / keyFrequency (key)); }
}

// Every source reaches its target as far as its slot's amount says, each
// case on its own against the same note without it: the controllers and
// the note's own values, the envelope, an LFO, and the new instance's
// vibrato at rest with the mod wheel down.
TEST (Modulation, EachSourceMovesItsTargetByItsSlotsAmount)
{
    enum class Measure { cents, level };
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, double>> settings;
        std::vector<TimedMessage> before;   // ahead of the note, which starts at sample 64
        int key;
        Measure measure;
        double expected, tolerance;
    };

    const double semitone = 100.0 / 12.0;   // the amount that moves the pitch 100 cents
    const int key = 69;
    const Case cases[] = {
        { "the mod wheel up, a semitone", { { "Mod 1 Source", 3 }, { "Mod 1 Via", 0 }, { "Mod 1 Amount", semitone } },
          { { 0, wheel (127) } }, key, Measure::cents, 100.0, 0.5 },
        { "the mod wheel half way, half", { { "Mod 1 Source", 3 }, { "Mod 1 Via", 0 }, { "Mod 1 Amount", semitone } },
          { { 0, wheel (64) } }, key, Measure::cents, 100.0 * 64 / 127, 0.5 },
        { "the channel's pressure, a semitone down", { { "Mod 2 Source", 4 }, { "Mod 2 Amount", -semitone } },
          { { 0, juce::MidiMessage::channelPressureChange (1, 127) } }, key, Measure::cents, -100.0, 0.5 },
        { "the key, a tenth of an octave per five", { { "Mod 3 Source", 7 }, { "Mod 3 Amount", 10.0 } },
          {}, 81, Measure::cents, 1200.0 * 0.1 * 21.0 / 60.0, 0.5 },
        { "the envelope at a sustain of half, half a semitone",
          { { "Mod 4 Source", 8 }, { "Mod 4 Amount", semitone }, { "Sustain", 50.0 }, { "Decay", 0.05 } },
          {}, key, Measure::cents, 50.0, 0.5 },
        { "the velocity doubling the level", { { "Mod 2 Source", 6 }, { "Mod 2 Target", 1 }, { "Mod 2 Amount", 100.0 } },
          {}, key, Measure::level, 2.0, 0.01 },
        { "the note's own pressure halving the level",
          { { "Mod 2 Source", 5 }, { "Mod 2 Target", 1 }, { "Mod 2 Amount", -100.0 } },
          { { 100, juce::MidiMessage::aftertouchChange (1, key, 64) } }, key, Measure::level, 1.0 - 64.0 / 127.0, 0.01 },
        { "LFO 2, square and free, on the level by half",
          { { "Mod 1 Source", 2 }, { "Mod 1 Via", 0 }, { "Mod 1 Target", 1 }, { "Mod 1 Amount", 50.0 },
            { "LFO 2 Shape", 2 }, { "LFO 2 Rate", 5.0 } },
          {}, key, Measure::level, std::sqrt ((1.5 * 1.5 + 0.5 * 0.5) / 2.0), 0.02 },
        { "the new instance's vibrato, the mod wheel down", {}, {}, key, Measure::cents, 0.0, 0.05 },
        { "... and its level", {}, {}, key, Measure::level, 1.0, 1e-4 },
    };

    // Measured over whole cycles of LFO 2, well after the note's start.
    const int from = (int) (0.5 * rate), to = (int) (1.5 * rate), length = to + 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SteadyInstrument plain ({ { "Mod 1 Source", 0 } });
        SteadyInstrument modulated ({});

        for (const auto& [name, value] : c.settings)
            modulated.processor.getParameterSet().set (name, value, nullptr);

        std::vector<TimedMessage> messages = c.before;
        messages.push_back ({ 64, on (c.key) });
        const auto out = modulated.play (messages, length);

        if (c.measure == Measure::cents)
            EXPECT_NEAR (centsFrom (measureFrequency (out, from, to, rate), c.key), c.expected, c.tolerance);
        else
            EXPECT_NEAR (rms (out, from, to) / rms (plain.play (messages, length), from, to), c.expected, c.tolerance);
    }
}

// A vibrato on a real note: 5 Hz and 50 cents either way, at each rate and
// block size, measured as the fundamental's pitch moves against the same
// note unmodulated (which has a vibrato of its own).
TEST (Modulation, AnLfoOnAViolinsPitchMovesItAtItsRateAndDepth)
{
    const auto folder = makeUniqueTempFolder ("murvane-vibrato");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();

    struct Case { double sampleRate; int block; };

    for (const Case c : { Case { 44100.0, 64 }, Case { 48000.0, 512 }, Case { 96000.0, 4096 } })
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.block));
        const auto wav = notes.render ({ 40, 69, c.sampleRate, 3.0 });
        ASSERT_TRUE (wav.existsAsFile());

        auto play = [&] (bool vibrato)
        {
            MurvaneAudioProcessor processor;
            loadAsAProject (processor, wav, 440.0, 352.0, c.sampleRate, c.block);
            EXPECT_TRUE (processor.isSampleLoaded());
            auto& parameters = processor.getParameterSet();
            parameters.set ("Mod 1 Source", vibrato ? 1.0 : 0.0, nullptr);
            parameters.set ("Mod 1 Via", 0.0, nullptr);
            parameters.set ("Mod 1 Amount", 50.0 / 12.0, nullptr);
            parameters.set ("LFO 1 Rate", 5.0, nullptr);
            return render (processor, { { 0, on (69) } }, (int) (3.0 * c.sampleRate), c.block).left;
        };

        // Whole cycles of the vibrato: 2.4 s from 0.3 s on.
        const int hop = (int) (c.sampleRate / 500.0);
        const int from = (int) (0.3 * c.sampleRate), to = (int) (2.7 * c.sampleRate);
        const auto modulated = centsTrack (play (true), from, to, 440.0, c.sampleRate, hop);
        const auto plain = centsTrack (play (false), from, to, 440.0, c.sampleRate, hop);
        ASSERT_EQ (modulated.size(), plain.size());

        std::vector<double> moved;
        for (size_t i = 0; i < plain.size(); ++i)
            moved.push_back (modulated[i] - plain[i]);

        const auto vibrato = measureVibrato (moved, hop / c.sampleRate, 3.0, 8.0);
        EXPECT_NEAR (vibrato.hertz, 5.0, 0.05);
        EXPECT_NEAR (vibrato.cents, 50.0, 2.0);
        std::cout << c.sampleRate << " Hz, blocks of " << c.block << ": " << vibrato.hertz << " Hz, " << vibrato.cents
                  << " cents\n";
    }
}

// Modulation moves on the note's own grid and the free LFOs on the host's
// sample clock: a note under a vibrato, a random LFO on its level and its
// envelope on its pitch, with the mod wheel moving and a second note
// starting mid-block, sounds the same at every block size.
TEST (Modulation, AModulatedRenderDoesNotDependOnTheBlockSize)
{
    const std::vector<TimedMessage> messages {
        { 0, wheel (127) }, { 10, on (69) }, { 9000, wheel (40) }, { 13001, on (76, 90) }, { 20000, wheel (100) },
    };
    std::vector<float> reference;
    float referencePeak = 0.0f;

    for (const int block : { 4096, 1, 64, 512 })
    {
        SCOPED_TRACE (block);
        SteadyInstrument instrument ({ { "Mod 2 Source", 2 }, { "Mod 2 Target", 1 }, { "Mod 2 Amount", 40.0 },
                                       { "LFO 2 Shape", 3 }, { "LFO 2 Rate", 9.0 },
                                       { "Mod 3 Source", 8 }, { "Mod 3 Amount", 2.0 }, { "Sustain", 30.0 }, { "Decay", 0.2 } },
                                     block);
        const auto out = instrument.play (messages, 40000);

        if (reference.empty())
        {
            reference = out;
            referencePeak = peak (out, 0, (int) out.size());
            continue;
        }

        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - reference[i]));

        EXPECT_LE (worst, 1e-6f * referencePeak);
    }

    EXPECT_GT (referencePeak, 0.1f);
}

// The width moves on the note's grid as the other targets do: the mod wheel
// on it by -100 % takes a stereo sample (a 440 Hz mid, a 660 Hz side) from
// as recorded down to its mid alone, left and right the same, and half way
// to half its side.
TEST (Modulation, TheModWheelOnTheWidthNarrowsAStereoNote)
{
    const auto folder = makeUniqueTempFolder ("murvane-width");
    const auto file = folder.getChildFile ("wide.wav");
    auto mid = [] (double t) { return (float) (0.4 * std::sin (2.0 * M_PI * 440.0 * t)); };
    auto side = [] (double t) { return (float) (0.2 * std::sin (2.0 * M_PI * 660.0 * t)); };
    writeStereo (file, rate, 2.0, [&] (double t) { return mid (t) + side (t); }, [&] (double t) { return mid (t) - side (t); });

    auto sideLevel = [&] (int wheelValue)
    {
        MurvaneAudioProcessor processor;
        loadAsAProject (processor, file, 440.0, 176.0, rate, 256);
        EXPECT_TRUE (processor.isSampleLoaded());
        auto& parameters = processor.getParameterSet();
        parameters.set ("Mod 1 Source", 3.0, nullptr);
        parameters.set ("Mod 1 Via", 0.0, nullptr);
        parameters.set ("Mod 1 Target", 5.0, nullptr);
        parameters.set ("Mod 1 Amount", -100.0, nullptr);
        const auto out = render (processor, { { 0, wheel (wheelValue) }, { 64, on (69) } }, (int) (1.2 * rate), 256);

        std::vector<float> difference;
        for (size_t i = 0; i < out.left.size(); ++i)
            difference.push_back (0.5f * (out.left[i] - out.right[i]));
        return rms (difference, (int) (0.5 * rate), (int) (1.0 * rate));
    };

    const double wide = sideLevel (0);
    EXPECT_GT (wide, 0.1);
    EXPECT_NEAR (sideLevel (64) / wide, 1.0 - 64.0 / 127.0, 0.02);
    EXPECT_LT (sideLevel (127) / wide, 1e-3);
}
