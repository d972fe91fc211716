#include "../TempFolder.h"
#include "EditorImagesBinaryData.h"
#include "ResourcesBinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct Picture
{
    const char* name;
    int width, height;
    const char* data; // the copy compiled into the plug-in
    int size;
};

const Picture pictures[] = {
    { "background2.png", 300, 300, EditorImages::background2_png, EditorImages::background2_pngSize },
    { "large_knob.png", 64, 8640, Resources::large_knob_png, Resources::large_knob_pngSize },
    { "button_select_normal.png", 87, 40, Resources::button_select_normal_png, Resources::button_select_normal_pngSize },
    { "button_select_down.png", 87, 40, Resources::button_select_down_png, Resources::button_select_down_pngSize },
    { "button_analyze_normal.png", 92, 46, Resources::button_analyze_normal_png, Resources::button_analyze_normal_pngSize },
    { "button_analyze_down.png", 92, 46, Resources::button_analyze_down_png, Resources::button_analyze_down_pngSize },
    { "led_off.png", 24, 24, EditorImages::led_off_png, EditorImages::led_off_pngSize },
    { "led_on.png", 24, 24, EditorImages::led_on_png, EditorImages::led_on_pngSize },
};

/** PNG header fields: 8 bits per channel, RGBA, not interlaced. */
void expectRgba8 (const juce::MemoryBlock& png)
{
    ASSERT_GT (png.getSize(), 29u);
    const auto* bytes = static_cast<const unsigned char*> (png.getData());
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 6) << "colour type";
    EXPECT_EQ (bytes[28], 0) << "interlace";
}

/** murvane-art draws into a fresh folder once for all tests. */
class ArtTool : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeUniqueTempFolder ("murvane-art-test");
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { MURVANE_ART, folder.getFullPathName() }));
        const auto output = tool.readAllProcessOutput();
        exitCode = (int) tool.getExitCode();
        EXPECT_EQ (exitCode, 0) << output;
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    static juce::File folder;
    static int exitCode;
};

juce::File ArtTool::folder;
int ArtTool::exitCode = -1;
} // namespace

TEST_F (ArtTool, WritesEveryPictureAsRgbaPngAtItsSize)
{
    ASSERT_EQ (exitCode, 0);

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        juce::MemoryBlock png;
        ASSERT_TRUE (folder.getChildFile (picture.name).loadFileAsData (png));
        expectRgba8 (png);

        const auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
    }
}

TEST_F (ArtTool, KnobStripTurnsAndEveryFrameHasClearCornersAndASolidKnob)
{
    ASSERT_EQ (exitCode, 0);
    const auto strip = juce::ImageFileFormat::loadFrom (folder.getChildFile ("large_knob.png"));
    ASSERT_EQ (strip.getHeight(), 135 * 64);

    auto frame = [&] (int index) { return strip.getClippedImage ({ 0, index * 64, 64, 64 }); };
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    // The pointer moves from frame to frame, and a lot between the two ends.
    EXPECT_GT (differingPixels (frame (0), frame (134)), 40);
    EXPECT_GT (differingPixels (frame (0), frame (67)), 40);
    EXPECT_GT (differingPixels (frame (66), frame (67)), 0);

    for (int index = 0; index < 135; ++index)
    {
        SCOPED_TRACE ("frame " + std::to_string (index));
        const auto f = frame (index);
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 63, 0 }, { 0, 63 }, { 63, 63 }, { 4, 4 }, { 59, 59 } })
            EXPECT_EQ (f.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
        EXPECT_EQ (f.getPixelAt (32, 32).getAlpha(), 255);
    }
}

TEST (EmbeddedPictures, DecodeAtTheirSizesAsRgbaPng)
{
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        expectRgba8 (juce::MemoryBlock (picture.data, (size_t) picture.size));
        const auto image = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
    }
}
