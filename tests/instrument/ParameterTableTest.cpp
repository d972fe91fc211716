// The parameter table is the one place a parameter is described: what each
// row says must be what hosts, the window, murvane-render and the voices get.

#include "InstrumentTestSupport.h"

#include "instrument/ParameterTable.h"
#include "instrument/editor/EditorLayout.h"
#include "tovrin/core/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

using namespace InstrumentTest;

namespace
{
bool isNumeric (ParameterTable::Kind kind)
{
    return kind != ParameterTable::Kind::text && kind != ParameterTable::Kind::toggle;
}

/** A number as the help and the messages write it: 0.001, 10, -60. */
std::string shortest (double number)
{
    std::ostringstream text;
    text << number;
    return text.str();
}
} // namespace

TEST (ParameterTable, EveryRowReachesTheHostAsItSays)
{
    MurvaneAudioProcessor processor;
    const auto& rows = ParameterTable::rows();
    const auto& hosted = processor.getParameters();
    ASSERT_EQ ((size_t) hosted.size(), rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        auto* host = dynamic_cast<juce::RangedAudioParameter*> (hosted[(int) i]);
        ASSERT_NE (host, nullptr);
        const auto* parameter = processor.getParameterSet().get ((int) i);

        EXPECT_EQ (host->getName (64), juce::String (row.name));
        EXPECT_EQ (host->getLabel(), juce::String::fromUTF8 (row.unit));
        EXPECT_EQ (parameter->getDisplayPrecision(), row.precision);
        EXPECT_EQ (MurvaneAudioProcessor::legacyValue (row.name), row.playing ? row.playing->legacy : 0.0);

        if (! isNumeric (row.kind))
            continue;

        // LV2 shows the range in the parameter's own unit.
        EXPECT_EQ (host->getNormalisableRange().start, (float) row.minimum);
        EXPECT_EQ (host->getNormalisableRange().end, (float) row.maximum);
        EXPECT_EQ (parameter->getValue(), row.newInstance);
        EXPECT_FLOAT_EQ (host->getDefaultValue(), (float) parameter->toScaledValue (row.newInstance));
        // The host's default is the value itself, without the float's error:
        // in the unit LV2 shows (Level's 0 dB, not -1.4e-6), and as a host's
        // reset writes it.
        EXPECT_EQ (host->convertFrom0to1 (host->getDefaultValue()), (float) row.newInstance);
        host->setValue (host->getDefaultValue());
        EXPECT_DOUBLE_EQ (parameter->getValue(), row.newInstance);

        // Kept within the range where it is set, by the host or a state.
        processor.getParameterSet().set ((size_t) i, row.maximum + 1000.0, nullptr);
        EXPECT_EQ (parameter->getValue(), row.maximum);
        processor.getParameterSet().set ((size_t) i, row.minimum - 1000.0, nullptr);
        EXPECT_EQ (parameter->getValue(), row.minimum);
        host->setValue (1.0f);
        EXPECT_NEAR (parameter->getValue(), row.maximum, 1e-9 * std::abs (row.maximum));
    }
}

// A host's text entry reads a pitch as the window's field does: a note's
// name, with cents if need be, or a number of hertz.
TEST (ParameterTable, AHostTypesTheSamplePitchAsANoteOrInHertz)
{
    MurvaneAudioProcessor processor;
    const auto& table = ParameterTable::rows();
    const auto row = std::find_if (table.begin(), table.end(),
                                   [] (const auto& r) { return r.name == ParameterNames::samplePitch; });
    auto* host = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) (row - table.begin())]);
    ASSERT_NE (host, nullptr);

    const std::pair<const char*, double> cases[] = {
        { "G3", 195.9977 },  { "A4+12c", 443.0604 }, { "C#2 -5c", 69.0958 }, { "Bb3", 233.0819 },
        { "C0", 50.0 },      { "440", 440.0 },       { "60", 60.0 },         { "1.5 kHz", 1500.0 },
    };

    for (const auto& [text, hertz] : cases)
        EXPECT_NEAR (host->convertFrom0to1 (host->getValueForText (text)), hertz, 1e-4 * hertz) << text;
}

// A host shows the voice mode by name and reads it back from its name or
// its number.
TEST (ParameterTable, AHostShowsAndTypesTheVoiceModeByName)
{
    MurvaneAudioProcessor processor;
    const auto index = (int) (ParameterTable::find (ParameterNames::voiceMode) - ParameterTable::rows().data());
    auto* host = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    ASSERT_NE (host, nullptr);

    struct Case
    {
        const char* typed;
        float mode;
        const char* shown;
    };

    for (const Case c : { Case { "poly", 0.0f, "poly" }, Case { "mono", 1.0f, "mono" }, Case { "legato", 2.0f, "legato" },
                          Case { "1", 1.0f, "mono" } })
    {
        const float scaled = host->getValueForText (c.typed);
        EXPECT_EQ (host->convertFrom0to1 (scaled), c.mode) << c.typed;
        EXPECT_EQ (host->getText (scaled, 64), c.shown) << c.typed;
    }
}

TEST (ParameterTable, EveryPlayingParameterHasAKnobAndAnOptionThatTellItsRange)
{
    std::set<std::pair<ParameterTable::Page, int>> places;
    std::set<std::string> options;

    for (const auto& row : ParameterTable::rows())
    {
        if (! row.playing)
            continue;

        SCOPED_TRACE (row.name);
        const auto& option = row.playing->option;
        if (const auto& control = row.playing->control; control.shown())
        {
            const auto& grid = EditorLayout::pageGrids[(size_t) control.page];
            const int cells = control.page == ParameterTable::Page::play ? (int) std::size (EditorLayout::playingKnobs)
                                                                         : grid.columns * grid.rows;
            EXPECT_GE (control.cell, 0);
            EXPECT_LT (control.cell, cells) << "a cell of its page";
            EXPECT_TRUE (places.insert ({ control.page, control.cell }).second) << "a place of its own";
        }

        EXPECT_TRUE (options.insert (option.name).second) << "an option of its own";

        // The help and the refusal say what the row says: a toggle's two
        // words, another's numbers.
        if (row.kind == ParameterTable::Kind::toggle)
        {
            ASSERT_NE (option.offWord, nullptr);
            ASSERT_NE (option.onWord, nullptr);
            const std::string words = std::string (option.offWord) + " or " + option.onWord;
            const std::string byDefault = "default " + std::string (row.newInstance > 0.5 ? option.onWord : option.offWord);
            EXPECT_NE (std::string (option.help).find (byDefault), std::string::npos) << option.help;
            EXPECT_EQ (std::string (option.range), words);
            continue;
        }

        // A choice's words, in the help and the refusal, its default named.
        if (option.words != nullptr)
        {
            std::vector<std::string> words;
            std::istringstream list (option.words);

            for (std::string word; std::getline (list, word, '|');)
                words.push_back (word);

            ASSERT_EQ ((double) words.size(), row.maximum - row.minimum + 1.0);

            for (const auto& word : words)
            {
                EXPECT_NE (std::string (option.help).find (word), std::string::npos) << word;
                EXPECT_NE (std::string (option.range).find (word), std::string::npos) << word;
            }

            const auto& byDefault = words[(size_t) (row.newInstance - row.minimum)];
            EXPECT_NE (std::string (option.help).find ("(default " + byDefault + ")"), std::string::npos);
            continue;
        }

        const double lowest = std::max (row.minimum, option.lowestNumber);
        const std::string range = shortest (lowest) + " to " + shortest (row.maximum);
        const bool offByDefault = option.offWord != nullptr && row.newInstance == row.minimum;
        const std::string byDefault =
            "default " + (offByDefault ? std::string (option.offWord) : shortest (row.newInstance));
        EXPECT_NE (std::string (option.help).find (range), std::string::npos) << option.help;
        EXPECT_NE (std::string (option.help).find (byDefault), std::string::npos) << option.help;
        EXPECT_NE (std::string (option.range).find ("from " + range), std::string::npos) << option.range;
    }
}

// A whole number keeps a NaN a host wrote; every playing parameter then
// plays as it did before the table: the mapped ones at their defaults, the
// bend range (whose NaN reached the voices) as no bend.
TEST (ParameterTable, ANaNPlaysAsItAlwaysDid)
{
    const std::pair<const char*, double> cases[] = {
        { "Attack", 0.0 }, { "Release", 0.01 }, { "Bend Range", 0.0 }, { "Velocity", 100.0 },
        { "Level", 0.0 },  { "Noise", 100.0 },  { "Speed", 1.0 },      { "Hold", -1.0 },
        { "Transpose", 0.0 }, { "Fine", 0.0 },
    };

    const auto play = [] (const char* name, double value)
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        auto tone = steadyTone (440.0, 0.5, 0.5);

        for (auto it = tone.front().begin(); it != tone.front().end(); ++it)
            (*it).bandwidth = 0.3;

        processor.installPartials (tone, 440.0);
        processor.getParameterSet().set (name, value, nullptr);
        return render (processor,
                       { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 64) },
                         { 2000, juce::MidiMessage::pitchWheel (1, 16383) },
                         { 6000, juce::MidiMessage::noteOff (1, 69) } },
                       8820, 256)
            .left;
    };

    for (const auto& [name, expected] : cases)
    {
        const auto reference = play (name, expected);
        EXPECT_GT (peak (reference, 0, 6000), 0.01f) << name;
        EXPECT_EQ (play (name, std::numeric_limits<double>::quiet_NaN()), reference) << name;
    }
}
