#include "../TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{

/** murvane-screenshot draws the window in every state a user meets, at 100
    and 200 %, without a display. */
TEST (ScreenshotTool, DrawsEveryStateAtBothScales)
{
    const auto folder = makeUniqueTempFolder ("murvane-screenshot-test");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { MURVANE_SCREENSHOT, folder.getFullPathName(), MURVANE_DEMO_SAMPLE }));
    const auto output = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << output;

    for (const auto* state : { "editor", "editor-loading", "editor-failed", "editor-missing", "editor-preset" })
        for (const int scale : { 1, 2 })
        {
            const auto name = juce::String (state) + (scale == 2 ? "-200" : "") + ".png";
            const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
            EXPECT_EQ (image.getWidth(), 660 * scale) << name;
            EXPECT_EQ (image.getHeight(), 392 * scale) << name;
        }

    // The loaded window's LED is lit; the failed one's is not.
    const auto loaded = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor.png"));
    const auto failed = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor-failed.png"));
    EXPECT_GT (loaded.getPixelAt (252, 252).getBrightness(), failed.getPixelAt (252, 252).getBrightness() + 0.2f);
    folder.deleteRecursively();
}

} // namespace
