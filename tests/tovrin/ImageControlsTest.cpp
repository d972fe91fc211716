/*
 * Checks how pictures are cached by name and how a knob ties them to a parameter. The fixture
 * encodes a strip of frames in memory, adds it to a cache and builds knobs on both the cache and a
 * parameter set. A knob's move goes into the set as a queued change, and a change from elsewhere
 * comes back to the knob through the message loop, so the tests must drain the set and pump
 * messages.
 */
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/juce/ImageKnobLarge.h"
#include "tovrin/juce/MessagePump.h"
#include "tovrin/juce/ResourceCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using tovrin::ResourceCache;

/** A PNG of the given size, encoded by JUCE. */
juce::MemoryBlock pngOfSize (int width, int height)
{
    // Cleared on creation, so the half-transparent fill lies on a fully transparent ground.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics (image).fillAll (juce::Colours::red.withAlpha (0.5f));
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

/** Keeps what is written to JUCE's log while it is installed. */
struct LogLines : juce::Logger
{
    // JUCE keeps a bare pointer to the current logger and does not own it, so the destructor must
    // take it out again.
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Names are compared without underscores and hyphens but with their case: "large_knob" and
// "large-knob" both become "largeknob", while "Large_Knob" differs.
TEST (ResourceCache, FindsASetByItsSafeNameOnly)
{
    const auto png = pngOfSize (4, 8);
    ResourceCache cache;
    cache.add ("large_knob", static_cast<const char*> (png.getData()), (int) png.getSize());

    struct Case { const char* name; bool found; };
    for (const auto& c : { Case { "large_knob", true }, Case { "largeknob", true }, Case { "large-knob", true },
                           Case { "Large_Knob", false }, Case { "knob", false } })
        EXPECT_EQ (cache.get (c.name) != nullptr, c.found) << c.name;

    const auto* set = cache["large_knob"];
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->normal.getBounds(), juce::Rectangle<int> (0, 0, 4, 8));
    // Only one picture was given, so the other two states stay null images.
    EXPECT_FALSE (set->secondState.isValid());
    EXPECT_FALSE (set->thirdState.isValid());

    // Bytes that are no picture give a null image, not a failure.
    const char junk[] = "not a png";
    cache.add ("junk", junk, (int) sizeof (junk), junk, (int) sizeof (junk));
    ASSERT_NE (cache.get ("junk"), nullptr);
    EXPECT_FALSE (cache.get ("junk")->normal.isValid());
}

class ImageKnobTest : public ::testing::Test
{
protected:
    ImageKnobTest()
    {
        parameters.add (new tovrin::FrequencyParameter ("Sample Pitch", 50.0, 10000.0, 440.0));
        // A column of 135 square frames, 64 pixels each, numbered 0 to 134.
        strip = pngOfSize (64, 64 * 135);
        cache.add ("large_knob", static_cast<const char*> (strip.getData()), (int) strip.getSize());
    }

    tovrin::ConcurrentParameterSet parameters;
    juce::MemoryBlock strip;
    ResourceCache cache;
};

// The frame is the scaled value times 134, cut to a whole number: 0.9999 gives 133.99 and so 133,
// and only 1.0 reaches 134. The starting value of 440 scales to about 0.4105 and gives 55.
TEST_F (ImageKnobTest, ShowsTheTruncatedFrameOfTheScaledValue)
{
    tovrin::ImageKnobLarge knob (parameters, "Sample Pitch", &cache, "large_knob");

    EXPECT_EQ (knob.getFrameIndex(), 55);
    struct Case { double scaled; int frame; };
    for (const auto& c : { Case { 0.0, 0 }, Case { 0.5, 67 }, Case { 0.9999, 133 }, Case { 1.0, 134 } })
    {
        // Without a notification the parameter is left alone and only the knob's picture changes.
        knob.setValue (c.scaled, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameIndex(), c.frame) << c.scaled;
    }
}

TEST_F (ImageKnobTest, BindingFailuresAreLoggedAndRegisterNothing)
{
    LogLines log;
    {
        tovrin::ImageKnob unknown (parameters, "Volume", &cache, "large_knob");
        tovrin::ImageKnob noImage (parameters, "Sample Pitch", &cache, "small_knob");
        tovrin::ImageKnob noCache (parameters, "Sample Pitch", nullptr, "large_knob");
        tovrin::ImageKnob quiet (parameters, "Sample Pitch", nullptr, "");
        // Three of the four knobs found their parameter and observe it even though they have no
        // picture; only the unknown name registers nothing.
        EXPECT_EQ (parameters.get ("Sample Pitch")->getNumObservers(), 3u);
    }
    EXPECT_EQ (log.lines, juce::StringArray ({ "Could not bind component to parameter: Volume",
                                               "Could not find image resource for component: small_knob",
                                               "Could not initialize component with NULL ResourceCache" }));
    // The knobs left the parameter when they were destroyed, so no dangling observer remains.
    EXPECT_EQ (parameters.get ("Sample Pitch")->getNumObservers(), 0u);
}

TEST_F (ImageKnobTest, ADragIsQueuedWithTheKnobAsSenderAndHostChangesMoveTheKnob)
{
    // Running: changes wait for the next real-time drain.
    parameters.resume();
    tovrin::ImageKnob knob (parameters, "Sample Pitch", &cache, "large_knob");

    knob.setValue (0.5);
    EXPECT_EQ (parameters.get ("Sample Pitch")->getValue(), 440.0);
    parameters.processRealtimeEvents();
    EXPECT_NEAR (parameters.get ("Sample Pitch")->getValue(), 707.107, 1e-3);

    // A null sender means that the knob is told as well.
    parameters.setScaled ("Sample Pitch", 0.25, nullptr);
    parameters.processRealtimeEvents();
    // The knob follows only while messages are being handled, so the loop is pumped until its
    // value arrives.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return std::abs (knob.getValue() - 0.25) < 1e-9; }));
    parameters.pause();
}

} // namespace
