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

    for (const auto* state : { "editor", "editor-loading", "editor-failed", "editor-missing", "editor-preset",
                               "editor-shape", "editor-loop", "editor-lfo", "editor-mod",
                               "editor-zones-one", "editor-zones-several", "editor-zones-layers", "editor-zones-failed" })
        for (const int scale : { 1, 2 })
        {
            const auto name = juce::String (state) + (scale == 2 ? "-200" : "") + ".png";
            const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
            EXPECT_EQ (image.getWidth(), 660 * scale) << name;
            EXPECT_EQ (image.getHeight(), 426 * scale) << name;
        }

    // The loaded window's LED is lit; the failed one's is not.
    const auto loaded = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor.png"));
    const auto failed = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor-failed.png"));
    EXPECT_GT (loaded.getPixelAt (252, 252).getBrightness(), failed.getPixelAt (252, 252).getBrightness() + 0.2f);

    // Each page's picture has its own tab lit, and the first page's only
    // its own.
    const char* const pages[] { "editor", "editor-shape", "editor-loop", "editor-lfo", "editor-mod" };
    for (int page = 0; page < 5; ++page)
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (pages[page]) + ".png"));
        for (int tab = 0; tab < 5; ++tab)
        {
            const auto pixel = image.getPixelAt (345 + 54 * tab + 27, 152);
            const bool lit = pixel.getBlue() > pixel.getRed() + 80;
            EXPECT_EQ (lit, tab == page) << pages[page] << ", tab " << tab;
        }
    }
    folder.deleteRecursively();
}

} // namespace
