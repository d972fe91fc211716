// MPE played as a controller sends it, measured on the processor's output:
// a configuration message on the master channel, then a note on each member
// channel with its own bend, pressure and slide, each moving its note alone,
// and the master channel moving them all; on steady partials and on a real
// violin's chord.

#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <complex>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int noteStart = 64;

    double keyFrequency (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

    /** An RPN as controllers send it: its number, then the data entry's
        coarse byte. */
    std::vector<juce::MidiMessage> rpn (int channel, int number, int value)
    {
        return { juce::MidiMessage::controllerEvent (channel, 101, number >> 7),
                 juce::MidiMessage::controllerEvent (channel, 100, number & 127),
                 juce::MidiMessage::controllerEvent (channel, 6, value) };
    }

    /** The lower zone with members on channels 2 to 1 + members. */
    std::vector<juce::MidiMessage> configure (int members) { return rpn (1, 6, members); }

    juce::MidiMessage bend (int channel, int offset) { return juce::MidiMessage::pitchWheel (channel, 8192 + offset); }
    juce::MidiMessage on (int channel, int key) { return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100); }
    juce::MidiMessage pressure (int channel, int value) { return juce::MidiMessage::channelPressureChange (channel, value); }
    juce::MidiMessage slide (int channel, int value) { return juce::MidiMessage::controllerEvent (channel, 74, value); }

    /** Semitones a wheel offset up bends by over range. */
    double semitones (int offset, double range) { return range * offset / 8191.0; }

    /** A new instance playing a steady 440 Hz partial as a sample of 440 Hz,
        nothing routed unless the settings say so. */
    struct SteadyInstrument
    {
        explicit SteadyInstrument (std::vector<std::pair<const char*, double>> settings, int samplesPerBlock = 256,
                                   double sampleRate = rate)
            : block (samplesPerBlock)
        {
            processor.prepareToPlay (sampleRate, samplesPerBlock);
            auto tone = steadyTone (440.0, 0.5, 3.0);
            processor.installPartials (tone, 440.0);
            processor.getParameterSet().set ("Mod 1 Source", 0.0, nullptr);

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

    /** Messages all at one sample, in order. */
    void addAt (std::vector<TimedMessage>& to, int sample, const std::vector<juce::MidiMessage>& messages)
    {
        for (const auto& m : messages)
            to.push_back ({ sample, m });
    }

    /** The strongest sine of x in [from, to) within a semitone and a half of
        near: its frequency (the peak of the Hann-windowed spectrum, found to
        a thousandth of a hertz) and its amplitude. The notes of a chord a
        fourth or more apart leave each other's peaks alone. */
    struct Sine
    {
        double hertz = 0.0, amplitude = 0.0;
    };

    Sine strongestNear (const std::vector<float>& x, int from, int to, double near, double sampleRate)
    {
        const int n = to - from;
        auto magnitude = [&] (double hertz)
        {
            std::complex<double> sum = 0.0, turn = std::polar (1.0, -2.0 * M_PI * hertz / sampleRate), phasor = 1.0;

            for (int i = 0; i < n; ++i, phasor *= turn)
                sum += (double) x[(size_t) (from + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n)) * phasor;

            return 4.0 * std::abs (sum) / n;
        };

        const double low = near * std::pow (2.0, -1.5 / 12.0), high = near * std::pow (2.0, 1.5 / 12.0);
        const double coarse = 0.5 * sampleRate / n;
        Sine best;

        for (double hertz = low; hertz <= high; hertz += coarse)
            if (const double m = magnitude (hertz); m > best.amplitude)
                best = { hertz, m };

        // The peak's top between its neighbours on the coarse grid.
        double a = best.hertz - coarse, b = best.hertz + coarse;

        while (b - a > 1e-3)
        {
            const double m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;

            if (magnitude (m1) < magnitude (m2))
                a = m1;
            else
                b = m2;
        }

        return { 0.5 * (a + b), magnitude (0.5 * (a + b)) };
    }

    double centsFrom (double hertz, int key) { return 1200.0 * std::log2 (hertz / keyFrequency (key)); }

    // Three keys a fourth or more apart, each on a member channel of its own.
    constexpr int keys[] = { 57, 64, 72 };
    constexpr int channels[] = { 2, 3, 4 };

    /** The three notes, with before ahead of them (the configuration, the
        channels' bends...) and after from half a second in. */
    std::vector<TimedMessage> chord (const std::vector<juce::MidiMessage>& before, const std::vector<juce::MidiMessage>& after)
    {
        std::vector<TimedMessage> messages;
        addAt (messages, 0, before);

        for (int i = 0; i < 3; ++i)
            messages.push_back ({ noteStart, on (channels[i], keys[i]) });

        addAt (messages, (int) (0.5 * rate), after);
        return messages;
    }

    // Measured well after the start and after the last message.
    constexpr int measureFrom = (int) (0.8 * rate), measureTo = (int) (1.3 * rate), length = measureTo + 100;
}

// Each note's pitch, in cents from its key, as the controller bends the
// channels: each member channel its own note by the per-note range (48
// semitones until the controller sets another), the master channel every
// note of the zone by its own range (2 until set); without a configuration
// every channel bends by the Bend Range, as any controller does.
TEST (Mpe, EachMemberChannelBendsItsOwnNoteAndTheMasterChannelAll)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> before, after;
        std::array<double, 3> cents;
    };

    auto join = [] (std::vector<std::vector<juce::MidiMessage>> parts)
    {
        std::vector<juce::MidiMessage> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    };

    const int up = 700, down = -350;
    const double perNote = 48.0, master = 2.0;
    const Case cases[] = {
        { "a bend on the first and the last member, by the per-note range",
          configure (15), { bend (2, up), bend (4, down) },
          { 100.0 * semitones (up, perNote), 0.0, 100.0 * perNote * down / 8192.0 } },
        { "a bend before the note is the note's from its start",
          join ({ configure (15), { bend (3, up) } }), {}, { 0.0, 100.0 * semitones (up, perNote), 0.0 } },
        { "the master channel bends all, beside each note's own",
          configure (15), { bend (1, 4000), bend (3, up) },
          { 100.0 * semitones (4000, master), 100.0 * (semitones (4000, master) + semitones (up, perNote)),
            100.0 * semitones (4000, master) } },
        { "ranges the controller sets: 12 per note on a member channel, 7 on the master",
          join ({ configure (15), rpn (2, 0, 12), rpn (1, 0, 7) }), { bend (1, 4000), bend (4, up) },
          { 100.0 * semitones (4000, 7.0), 100.0 * semitones (4000, 7.0),
            100.0 * (semitones (4000, 7.0) + semitones (up, 12.0)) } },
        { "a range beyond 96 semitones is kept at 96",
          join ({ configure (15), rpn (2, 0, 127) }), { bend (2, 60) }, { 100.0 * semitones (60, 96.0), 0.0, 0.0 } },
        { "a new configuration starts the ranges again",
          join ({ configure (15), rpn (2, 0, 12), configure (15) }), { bend (2, up) },
          { 100.0 * semitones (up, perNote), 0.0, 0.0 } },
        { "a channel past the zone's members is not one: the Bend Range",
          configure (2), { bend (4, 4000) }, { 0.0, 0.0, 100.0 * semitones (4000, 2.0) } },
        { "no configuration: every channel by the Bend Range", {}, { bend (2, up), bend (1, 4000) },
          { 100.0 * semitones (up, 2.0), 0.0, 0.0 } },
        { "a zone turned off again (no members): as with no configuration",
          join ({ configure (15), configure (0) }), { bend (2, up) }, { 100.0 * semitones (up, 2.0), 0.0, 0.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SteadyInstrument instrument ({ { "Bend Range", 2.0 } });
        const auto out = instrument.play (chord (c.before, c.after), length);

        for (int i = 0; i < 3; ++i)
        {
            const double expected = keyFrequency (keys[i]) * std::pow (2.0, c.cents[(size_t) i] / 1200.0);
            EXPECT_NEAR (centsFrom (strongestNear (out, measureFrom, measureTo, expected, rate).hertz, keys[i]),
                         c.cents[(size_t) i], 0.2)
                << "key " << keys[i];
        }
    }
}

// The pressure and the slide of a member channel, routed in the slots, move
// the note on that channel alone; the channel pressure every note reads (the
// aftertouch source) is left to the master channel and ordinary ones.
TEST (Mpe, PressureAndSlideReachTheirNoteAlone)
{
    const double semitone = 100.0 / 12.0;
    SteadyInstrument plain ({});
    SteadyInstrument routed ({ { "Mod 1 Source", 9 }, { "Mod 1 Via", 0 }, { "Mod 1 Target", 1 }, { "Mod 1 Amount", -50.0 },
                               { "Mod 2 Source", 10 }, { "Mod 2 Amount", semitone },
                               { "Mod 3 Source", 4 }, { "Mod 3 Amount", -2.0 * semitone } });

    // Full pressure on the first note's channel before its note (which it
    // starts with), on the second's after; the third's slide half way up.
    std::vector<juce::MidiMessage> before = configure (15);
    before.push_back (pressure (2, 127));
    // A reset of all controllers on a channel lets go of what it pressed.
    auto messages = chord (before, { pressure (3, 127), slide (4, 64) });
    messages.push_back ({ (int) (0.5 * rate), pressure (5, 127) });
    messages.push_back ({ noteStart, on (5, 76) });
    messages.push_back ({ (int) (0.6 * rate), juce::MidiMessage::controllerEvent (5, 121, 0) });
    const auto unrouted = plain.play (messages, length);
    const auto out = routed.play (messages, length);

    const std::array<double, 3> levels { 0.5, 0.5, 1.0 };
    const std::array<double, 3> cents { 0.0, 0.0, 100.0 * 64.0 / 127.0 };

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (keys[i]);
        const double expected = keyFrequency (keys[i]) * std::pow (2.0, cents[i] / 1200.0);
        const auto note = strongestNear (out, measureFrom, measureTo, expected, rate);
        const auto reference = strongestNear (unrouted, measureFrom, measureTo, keyFrequency (keys[i]), rate);
        EXPECT_NEAR (centsFrom (note.hertz, keys[i]), cents[i], 0.2);
        EXPECT_NEAR (note.amplitude / reference.amplitude, levels[i], 0.01);
    }

    const auto reset = strongestNear (out, measureFrom, measureTo, keyFrequency (76), rate);
    EXPECT_NEAR (reset.amplitude / strongestNear (unrouted, measureFrom, measureTo, keyFrequency (76), rate).amplitude,
                 1.0, 0.01);
}

// The sustain pedal on the master channel holds the notes of every member
// channel, and its release ends them; without a zone it holds its own
// channel's alone, as on any controller.
TEST (Mpe, TheMasterChannelsSustainPedalHoldsTheZonesNotes)
{
    const int pedalUp = 20000;

    for (const bool configured : { true, false })
    {
        SCOPED_TRACE (configured ? "a zone" : "no zone");
        SteadyInstrument instrument ({ { "Release", 0.01 } });
        std::vector<TimedMessage> messages;

        if (configured)
            addAt (messages, 0, configure (15));

        messages.push_back ({ noteStart, on (2, 57) });
        messages.push_back ({ noteStart, on (3, 64) });
        messages.push_back ({ 1000, juce::MidiMessage::controllerEvent (1, 64, 127) });
        messages.push_back ({ 2000, juce::MidiMessage::noteOff (2, 57) });
        messages.push_back ({ 2000, juce::MidiMessage::noteOff (3, 64) });
        messages.push_back ({ pedalUp, juce::MidiMessage::controllerEvent (1, 64, 0) });
        const auto out = instrument.play (messages, pedalUp + 4000);

        EXPECT_GT (peak (out, 1000, 2000), 0.1f);
        EXPECT_EQ (peak (out, pedalUp - 2000, pedalUp) > 0.1f, configured);
        EXPECT_EQ (peak (out, pedalUp + 2000, pedalUp + 4000), 0.0f);
    }
}

// A member channel's bend moves its note's pitch at once, within the
// partials' segments (it does not wait for their next breakpoints, 10 ms
// apart here), on the note's own grid: the same to the sample whatever the
// host's blocks, at each rate.
TEST (Mpe, ANotesOwnBendMovesAtOnceWhateverTheBlocks)
{
    // Just after the breakpoint half a second into the sample, two semitones
    // up: the next breakpoint is 10 ms away.
    const int key = 81;
    const int bendAt = noteStart + (int) (0.5 * rate) + 8;
    std::vector<TimedMessage> messages;
    addAt (messages, 0, configure (15));
    messages.push_back ({ noteStart, on (2, key) });
    messages.push_back ({ bendAt, bend (2, 8191 / 24) });

    // The bend glides over a few milliseconds: most of its 200 cents are
    // there within the first breakpoint's 10 ms.
    SteadyInstrument instrument ({});
    const auto out = instrument.play (messages, bendAt + 1000);
    EXPECT_GT (centsFrom (measureFrequency (out, bendAt + 150, bendAt + 420, rate), key), 140.0);

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        std::vector<TimedMessage> scaled;
        for (const auto& m : messages)
            scaled.push_back ({ (int) std::lround (m.sample * sampleRate / rate), m.message });

        // With a vibrato on too: the modulated path moves the bend as well.
        for (const double vibrato : { 0.0, 3.0 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, Mod 1 Source " << vibrato);
            const int samples = (int) std::lround ((bendAt + 4000) * sampleRate / rate);
            SteadyInstrument reference ({ { "Mod 1 Source", vibrato } }, 4096, sampleRate);
            const auto whole = reference.play (scaled, samples);

            for (const int block : { 1, 37, 512 })
            {
                SteadyInstrument split ({ { "Mod 1 Source", vibrato } }, block, sampleRate);
                const auto pieces = split.play (scaled, samples);
                float worst = 0.0f;

                for (size_t i = 0; i < whole.size(); ++i)
                    worst = std::max (worst, std::abs (whole[i] - pieces[i]));

                EXPECT_LT (worst, 1e-6f * peak (whole, 0, samples)) << "blocks of " << block;
            }
        }
    }
}

// In legato one voice plays the last key held: the note is expressed by the
// channel of that key, not by the first key's.
TEST (Mpe, ALegatoNoteTakesTheChannelOfTheKeyItMovedTo)
{
    SteadyInstrument instrument ({ { "Voice Mode", 2 }, { "Glide", 0.0 } });
    std::vector<TimedMessage> messages;
    addAt (messages, 0, configure (15));
    messages.push_back ({ 0, bend (2, 2000) });
    messages.push_back ({ noteStart, on (2, 57) });
    messages.push_back ({ noteStart + 2000, on (3, 64) });
    messages.push_back ({ (int) (0.5 * rate), bend (3, 300) });
    const auto out = instrument.play (messages, length);

    const double expected = 100.0 * semitones (300, 48.0);
    const double hertz = keyFrequency (64) * std::pow (2.0, expected / 1200.0);
    EXPECT_NEAR (centsFrom (strongestNear (out, measureFrom, measureTo, hertz, rate).hertz, 64), expected, 0.2);
}

// On a real violin note, at each rate and block size: a chord of two keys on
// member channels, the lower bent two semitones mid-note, the upper pressed
// down to half its level; each fundamental moves by its own channel's alone,
// measured against the same chord played plain.
TEST (Mpe, ARealNotesChordMovesNoteByNote)
{
    const auto folder = makeUniqueTempFolder ("murvane-mpe");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();

    struct Case { double sampleRate; int block; };
    const int low = 62, high = 69, offset = 8191 / 24;

    for (const Case c : { Case { 44100.0, 64 }, Case { 48000.0, 512 }, Case { 96000.0, 4096 } })
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, blocks of " + std::to_string (c.block));
        const auto wav = notes.render ({ 40, 69, c.sampleRate, 3.0 });
        ASSERT_TRUE (wav.existsAsFile());

        auto play = [&] (bool expressed)
        {
            MurvaneAudioProcessor processor;
            loadAsAProject (processor, wav, 440.0, 352.0, c.sampleRate, c.block);
            EXPECT_TRUE (processor.isSampleLoaded());
            auto& parameters = processor.getParameterSet();
            for (const auto& [name, value] : std::vector<std::pair<const char*, double>> {
                     { "Mod 1 Source", 9 }, { "Mod 1 Via", 0 }, { "Mod 1 Target", 1 }, { "Mod 1 Amount", -50.0 } })
                parameters.set (name, value, nullptr);

            std::vector<TimedMessage> messages;
            addAt (messages, 0, configure (15));
            messages.push_back ({ 0, on (2, low) });
            messages.push_back ({ 0, on (3, high) });

            if (expressed)
            {
                const int at = (int) (0.5 * c.sampleRate);
                messages.push_back ({ at, bend (2, offset) });
                messages.push_back ({ at, pressure (3, 127) });
            }

            return render (processor, messages, (int) (2.6 * c.sampleRate), c.block).left;
        };

        const auto plain = play (false), expressed = play (true);
        const int from = (int) (0.9 * c.sampleRate), to = (int) (2.4 * c.sampleRate);
        const double bent = semitones (offset, 48.0);

        const auto lowPlain = strongestNear (plain, from, to, keyFrequency (low), c.sampleRate);
        const auto lowBent = strongestNear (expressed, from, to, keyFrequency (low) * std::pow (2.0, bent / 12.0), c.sampleRate);
        EXPECT_NEAR (1200.0 * std::log2 (lowBent.hertz / lowPlain.hertz), 100.0 * bent, 3.0);
        EXPECT_NEAR (lowBent.amplitude / lowPlain.amplitude, 1.0, 0.05);

        const auto highPlain = strongestNear (plain, from, to, keyFrequency (high), c.sampleRate);
        const auto highPressed = strongestNear (expressed, from, to, keyFrequency (high), c.sampleRate);
        EXPECT_NEAR (1200.0 * std::log2 (highPressed.hertz / highPlain.hertz), 0.0, 1.0);
        EXPECT_NEAR (highPressed.amplitude / highPlain.amplitude, 0.5, 0.02);
        std::cout << c.sampleRate << " Hz, blocks of " << c.block << ": bent "
                  << 1200.0 * std::log2 (lowBent.hertz / lowPlain.hertz) - 100.0 * bent << " cents off, pressed to "
                  << highPressed.amplitude / highPlain.amplitude << "\n";
    }
}
