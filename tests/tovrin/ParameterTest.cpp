/*
 * Checks how each kind of parameter turns raw and scaled input into a stored value and a display
 * text, and how parameters keep and tell their observers. A raw value is in the parameter's own
 * unit, while a scaled one runs from 0 to 1 across its range; both setters lead to the same stored
 * value, which the getters and the text then show. NaN is followed through the number kinds
 * because they treat it differently. Each test builds its own parameters and shares only constants
 * and helpers with the others, so the tests can run in any order. One test uses a second thread,
 * to show that removing an observer waits for a walk in progress.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>

#include "tovrin/core/BlobParameter.h"
#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/StringParameter.h"
#include "tovrin/core/VoidParameter.h"
#include "TestObservers.h"

using namespace tovrin;

namespace
{

// NaN compares unequal even to itself, so tests that feed it in expect a default, a text or
// std::isnan, not equality with this constant.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Counts notifications by replacing notifyObservers, so the setters inherited from Base run
// unchanged but observers added to such a parameter are not told. The counter is mutable because
// the overridden method is const.
template <typename Base>
class CountingParameter : public Base
{
public:
    using Base::Base;
    void notifyObservers() const override { ++notified; }
    mutable int notified = 0;
};

// The starting value is shown as given, even outside 20 to 20000: the display cases below pass
// 1234567.0 and NaN here and expect both in the text. Only the setters are expected to clamp.
std::unique_ptr<Parameter> frequency (double hz, unsigned int precision = 1)
{
    auto parameter = std::make_unique<FrequencyParameter> ("F", 20.0, 20000.0, hz);
    parameter->setDisplayPrecision (precision);
    return parameter;
}

} // namespace

TEST (SafeName, KeepsOnlyAsciiLettersAndDigits)
{
    // The last input needs its explicit length of 12, since a plain literal would end at the
    // embedded NUL and never reach the bytes after it. The accented letter is two UTF-8 bytes, and
    // both are dropped.
    const std::pair<std::string, std::string> cases[] = {
        { "Sample Pitch", "SamplePitch" },
        { "Frequency Resolution", "FrequencyResolution" },
        { "Last Sample Path", "LastSamplePath" },
        { "Reverse", "Reverse" },
        { "", "" },
        { " -_!?.\t", "" },
        { "a-1 b_2 C3", "a1b2C3" },
        { "Fr\xC3\xA9quence", "Frquence" },
        { std::string ("Nul\0Byte\x01\x7F\x80\xFF", 12), "NulByte" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (Parameter::makeSafeName (input), expected) << "input: " << input;
}

TEST (DisplayText, RendersEveryKind)
{
    // Each row holds a function that makes the parameter, so one is built only when its row is
    // tested and is gone after the comparison. Precision applies after the unit is chosen:
    // 1234.5678 Hz becomes 1.2345678 kHz, and three decimals give 1.235.
    const std::pair<std::function<std::unique_ptr<Parameter>()>, std::string> cases[] = {
        { [] { return frequency (440.0); }, "440.0 Hz" },
        { [] { return frequency (40.0); }, "40.0 Hz" },
        { [] { return frequency (1000.0); }, "1.0 kHz" },
        { [] { return frequency (10000.0); }, "10.0 kHz" },
        // The threshold is tested on the unrounded value.
        { [] { return frequency (999.96); }, "1000.0 Hz" },
        { [] { return frequency (999.94); }, "999.9 Hz" },
        { [] { return frequency (1234.5678, 3); }, "1.235 kHz" },
        { [] { return frequency (12.7, 0); }, "13 Hz" },
        { [] { return frequency (1234567.0, 2); }, "1234.57 kHz" },
        { [] { return frequency (notANumber); }, "nan Hz" },
        { [] { return std::make_unique<BooleanParameter> ("B"); }, "Disabled" },
        { [] { return std::make_unique<BooleanParameter> ("B", true); }, "Enabled" },
        { [] { return std::make_unique<FloatParameter> ("G", 0.0, 10.0, 2.5); }, "2.5" },
        { [] { return std::make_unique<FloatParameter> ("G", -1e6, 1e6, -123456.789); }, "-123456.8" },
        { [] { return std::make_unique<IntegerParameter> ("V", 1, 16, 8); }, "8" },
        { [] { return std::make_unique<StringParameter> ("S", "/a path/x.wav"); }, "/a path/x.wav" },
        { [] { return std::make_unique<BlobParameter> ("D"); }, "0 bytes" },
        { [] { return std::make_unique<BlobParameter> ("D", "x"); }, "1 byte" },
        { [] { return std::make_unique<BlobParameter> ("D", "xyz"); }, "3 bytes" },
        { [] { return std::make_unique<VoidParameter> ("T"); }, "" },
    };
    for (const auto& [make, expected] : cases)
        EXPECT_EQ (make()->getDisplayText(), expected);
}

TEST (DisplayText, AtAnyScaledValueWithoutChangingTheParameter)
{
    FrequencyParameter pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    BooleanParameter reverse ("Reverse");
    FloatParameter gain ("G", 0.0, 10.0, 2.5);
    IntegerParameter voices ("V", 1, 16, 8);
    StringParameter path ("Last Sample Path", "/x.wav");

    // Worked by hand: pitch at 0.5 is 50 * 200^0.5 = 707.1 Hz, and voices at 0.5 is 1 + 0.5 * 15 =
    // 8.5, which rounds to 9. A text has no scale, so it gives its own content at any position.
    const std::tuple<const Parameter*, double, std::string> cases[] = {
        { &pitch, 0.5, "707.1 Hz" },   { &pitch, 1.0, "10.0 kHz" },   { &pitch, 0.0, "50.0 Hz" },
        { &reverse, 0.51, "Enabled" }, { &reverse, 0.5, "Disabled" }, { &gain, 0.25, "2.5" },
        { &voices, 0.5, "9" },         { &path, 0.7, "/x.wav" },
    };
    for (const auto& [parameter, scaled, expected] : cases)
        EXPECT_EQ (parameter->getDisplayTextForScaledValue (scaled), expected) << parameter->getName();

    EXPECT_EQ (pitch.getValue(), 440.0);
    // ln (440 / 50) / ln (10000 / 50) = 2.17475 / 5.29832 = 0.410461.
    EXPECT_NEAR (pitch.toScaledValue (pitch.getDefaultValue()), 0.410461, 1e-6);
    EXPECT_EQ (reverse.toScaledValue (1.0), 1.0);
    EXPECT_EQ (gain.toScaledValue (5.0), 0.5);
    EXPECT_EQ (path.toScaledValue (1.0), 0.0);
}

TEST (FrequencyParameter, ScalesLogarithmically)
{
    FrequencyParameter pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    FrequencyParameter resolution ("Frequency Resolution", 30.0, 10000.0, 40.0);
    EXPECT_NEAR (pitch.getScaledValue(), 0.410461, 1e-6);
    EXPECT_NEAR (resolution.getScaledValue(), 0.049522, 1e-6);

    pitch.setScaledValue (0.5);
    resolution.setScaledValue (0.5);
    // Halfway on a logarithmic scale is the geometric mean of the limits: sqrt (50 * 10000) =
    // 707.107 and sqrt (30 * 10000) = 547.723.
    EXPECT_NEAR (pitch.getValue(), 707.107, 1e-3);
    EXPECT_NEAR (resolution.getValue(), 547.723, 1e-3);

    pitch.setScaledValue (0.0);
    EXPECT_NEAR (pitch.getValue(), 50.0, 1e-12);
    pitch.setScaledValue (1.0);
    EXPECT_NEAR (pitch.getValue(), 10000.0, 1e-9);
    // Values outside the range are clamped to it; NaN gives the default.
    const std::pair<double, double> outside[] = {
        { 1.5, 10000.0 }, { -0.5, 50.0 }, { std::numeric_limits<double>::infinity(), 10000.0 },
        { -std::numeric_limits<double>::infinity(), 50.0 }, { notANumber, 440.0 },
    };
    // The comparison is exact here, unlike at 0.0 and 1.0 above: input past an end must give the
    // limit itself, with no rounding error from the logarithmic formula.
    for (const auto& [scaled, hz] : outside)
    {
        pitch.setScaledValue (scaled);
        EXPECT_EQ (pitch.getValue(), hz) << "scaled " << scaled;
    }
    // Naming std::pair on the first entry fixes the element type, so the others can be plain
    // braces.
    for (const auto& [raw, hz] : { std::pair { 0.0, 50.0 }, { -3.0, 50.0 }, { 1e300, 10000.0 }, { notANumber, 440.0 } })
    {
        pitch.setValue (raw);
        EXPECT_EQ (pitch.getValue(), hz) << "raw " << raw;
    }

    // Going to scaled and back may cost a few rounding errors, so the tolerance grows with the
    // frequency.
    for (double hz : { 50.0, 123.456, 440.0, 999.96, 1000.0, 7777.0, 10000.0 })
    {
        pitch.setValue (hz);
        const double scaled = pitch.getScaledValue();
        pitch.setScaledValue (scaled);
        EXPECT_NEAR (pitch.getValue(), hz, hz * 1e-12);
    }
}

TEST (BooleanParameter, TurnsOnStrictlyAboveOneHalf)
{
    const std::pair<double, double> cases[] = {
        { 0.5, 0.0 }, { 0.5000001, 1.0 }, { 1.0, 1.0 }, { 0.0, 0.0 }, { -3.0, 0.0 }, { 2.0, 1.0 }, { notANumber, 0.0 },
    };
    BooleanParameter reverse ("Reverse");
    for (const auto& [input, expected] : cases)
    {
        // Starting from on makes an ignored input visible: if NaN or 0.5 left the value alone, it
        // would still read 1.0 instead of 0.0.
        reverse.setValue (1.0);
        reverse.setValue (input);
        EXPECT_EQ (reverse.getValue(), expected) << input;
        EXPECT_EQ (reverse.getScaledValue(), expected) << input;
    }
    reverse.setScaledValue (0.7);
    EXPECT_EQ (reverse.getDisplayText(), "Enabled");
}

TEST (Parameter, NotifiesOnlyOnChangeAndAFrequencyNaNIsItsDefault)
{
    CountingParameter<FrequencyParameter> pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    pitch.setValue (440.0);
    EXPECT_EQ (pitch.notified, 0);
    pitch.setValue (441.0);
    EXPECT_EQ (pitch.notified, 1);
    // NaN is the default, so the first changes the value and the second not.
    pitch.setValue (notANumber);
    pitch.setValue (notANumber);
    // The first NaN moves 441 back to the default 440 and is counted; the second finds 440 already
    // there, so the count stops at 2.
    EXPECT_EQ (pitch.notified, 2);
    EXPECT_EQ (pitch.getValue(), 440.0);

    CountingParameter<StringParameter> path ("Last Sample Path");
    // Setting a text notifies even when the bytes are the same, unlike setting a number.
    path.setValue ("same", 4);
    path.setValue ("same", 4);
    EXPECT_EQ (path.notified, 2);
}

TEST (Parameter, KeepsObserversInOrderAndRemovesEveryEntry)
{
    FrequencyParameter pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    test::RecordingObserver a (true), b (false), c (true);
    pitch.addObserver (&a);
    pitch.addObserver (&b);
    pitch.addObserver (&a);
    pitch.addObserver (&c);
    // Adding an observer twice keeps two entries, so the list is a, b, a, c. One removal of a then
    // takes out both and leaves b and c in their order.
    ASSERT_EQ (pitch.getNumObservers(), 4u);
    EXPECT_EQ (pitch.getObserver (1), &b);
    EXPECT_EQ (pitch.getObserver (4), nullptr);

    pitch.removeObserver (&a);
    ASSERT_EQ (pitch.getNumObservers(), 2u);
    EXPECT_EQ (pitch.getObserver (0), &b);
    EXPECT_EQ (pitch.getObserver (1), &c);

    test::RecordingObserver stranger (true);
    // Removing an observer that was never added changes nothing.
    pitch.removeObserver (&stranger);
    EXPECT_EQ (pitch.getNumObservers(), 2u);
}

TEST (Parameter, RemoveObserverWaitsForAWalkOnAnotherThread)
{
    FrequencyParameter pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    test::RecordingObserver observer (false);
    pitch.addObserver (&observer);

    // The gates fix the order: the walk must have begun before removal starts, or there would be
    // nothing to wait for.
    test::Gate walking, finish;
    std::atomic<bool> walkEnded{ false };
    std::thread walker (
        [&]
        {
            Parameter::ObserverWalk walk (pitch);
            walking.open();
            finish.wait();
            // Gives the main thread time to enter removeObserver while the walk is still open.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            walkEnded = true; // the last thing before the walk ends
        });
    walking.wait();
    // Must come before removeObserver, which blocks this thread until the walk ends; opened
    // afterwards, the two threads would wait for each other forever.
    finish.open();
    pitch.removeObserver (&observer);
    // Read before the join, so only the wait inside removeObserver can have made it true.
    EXPECT_TRUE (walkEnded);
    walker.join();
    EXPECT_EQ (pitch.getNumObservers(), 0u);
}

TEST (StringParameter, TakesAnyBytesAndIgnoresNumbers)
{
    StringParameter path ("Last Sample Path", "default");
    const char bytes[] = { 'a', '\0', 'b', '\xFF' };
    // The length is passed along, so the NUL in the middle does not cut the text short; a length
    // of 0 empties it.
    path.setValue (bytes, sizeof (bytes));
    EXPECT_EQ (path.getDisplayText(), std::string (bytes, sizeof (bytes)));
    path.setValue (bytes, 0);
    EXPECT_EQ (path.getDisplayText(), "");

    path.setValue (5.0);
    path.setScaledValue (0.7);
    EXPECT_EQ (path.getValue(), 0.0);
    EXPECT_EQ (path.getScaledValue(), 0.0);
}

TEST (ParameterKinds, FollowTheClassTree)
{
    IntegerParameter voices ("Voices", 0, 3, 0);
    FrequencyParameter pitch ("Sample Pitch", 50.0, 10000.0, 440.0);
    BooleanParameter reverse ("Reverse");
    StringParameter path ("Last Sample Path");
    BlobParameter blob ("Blob");
    // An IntegerParameter is also a FloatParameter, so code that tells kinds apart by dynamic_cast
    // has to ask for the integer first. Frequency and boolean parameters are not part of that
    // branch.
    EXPECT_NE (dynamic_cast<FloatParameter*> (&voices), nullptr);
    EXPECT_EQ (dynamic_cast<FloatParameter*> (static_cast<Parameter*> (&pitch)), nullptr);
    EXPECT_EQ (dynamic_cast<IntegerParameter*> (static_cast<Parameter*> (&reverse)), nullptr);
    EXPECT_NE (dynamic_cast<DataParameter*> (static_cast<Parameter*> (&path)), nullptr);
    EXPECT_NE (dynamic_cast<DataParameter*> (static_cast<Parameter*> (&blob)), nullptr);
}

TEST (FloatAndIntegerParameters, ScaleLinearlyAndIntegersRound)
{
    FloatParameter gain ("Gain", -10.0, 10.0, 0.0);
    EXPECT_EQ (gain.getScaledValue(), 0.5);
    gain.setScaledValue (0.25);
    // -10 + 0.25 * 20 = -5.
    EXPECT_EQ (gain.getValue(), -5.0);

    IntegerParameter voices ("Voices", 0, 3, 0);
    voices.setScaledValue (0.5); // 1.5 rounds away from zero
    EXPECT_EQ (voices.getValue(), 2.0);
    IntegerParameter offset ("Offset", -3, 3, 0);
    offset.setValue (-0.6);
    EXPECT_EQ (offset.getValue(), -1.0);
    EXPECT_EQ (offset.getDisplayText(), "-1");

    // With equal limits the span is zero and a plain division would be 0 / 0; the scaled value is
    // 0 instead.
    FloatParameter fixed ("Fixed", 1.0, 1.0, 1.0);
    EXPECT_EQ (fixed.getScaledValue(), 0.0);
}

TEST (FloatAndIntegerParameters, KeepEveryValueWithinTheirRangeAndANaNAsItCame)
{
    FloatParameter gain ("Gain", -10.0, 10.0, 0.0);
    IntegerParameter voices ("Voices", 1, 16, 8);
    const double infinity = std::numeric_limits<double>::infinity();
    // Integers end up both whole and in range: 0.4 rounds to 0 but is stored as the minimum 1, and
    // 16.6 is stored as 16, not 17.
    const std::tuple<Parameter*, double, double> cases[] = {
        { &gain, 10.5, 10.0 },    { &gain, -1e300, -10.0 }, { &gain, infinity, 10.0 }, { &gain, 3.25, 3.25 },
        { &voices, 16.6, 16.0 },  { &voices, 0.4, 1.0 },    { &voices, -infinity, 1.0 }, { &voices, 20.0, 16.0 },
    };
    for (const auto& [parameter, raw, stored] : cases)
    {
        parameter->setValue (raw);
        EXPECT_EQ (parameter->getValue(), stored) << parameter->getName() << " " << raw;
    }

    // From the host's side too: a scaled value past either end.
    gain.setScaledValue (1.5);
    EXPECT_EQ (gain.getValue(), 10.0);
    voices.setScaledValue (-2.0);
    EXPECT_EQ (voices.getValue(), 1.0);

    // The owner decides what a NaN means.
    gain.setValue (notANumber);
    // Unlike a frequency, which falls back to its default, and a boolean, which turns off, these
    // two store the NaN, so whoever reads the value must be ready for it.
    voices.setValue (notANumber);
    EXPECT_TRUE (std::isnan (gain.getValue()));
    EXPECT_TRUE (std::isnan (voices.getValue()));
}

TEST (BlobAndVoidParameters, HoldBytesOrNothing)
{
    BlobParameter blob ("Blob");
    // The leading zero byte shows that the size comes from the length given, not from a
    // terminator.
    const unsigned char bytes[] = { 0, 1, 2, 250 };
    blob.setValue (bytes, sizeof (bytes));
    ASSERT_EQ (blob.getDataSize(), 4);
    EXPECT_EQ (std::memcmp (blob.getData(), bytes, sizeof (bytes)), 0);
    EXPECT_EQ (blob.copyBytes(), std::string (reinterpret_cast<const char*> (bytes), 4));

    VoidParameter trigger ("Trigger");
    // A void parameter has nothing to store, so both setters leave it at 0.
    trigger.setValue (3.0);
    trigger.setScaledValue (1.0);
    EXPECT_EQ (trigger.getValue(), 0.0);
    EXPECT_EQ (trigger.getScaledValue(), 0.0);
}
