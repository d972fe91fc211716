/*
 * Runs the drawing tool and checks the PNG pictures it writes, then checks the copies compiled
 * into the plug-in against the same table of names and sizes. The fixture runs the tool twice
 * before its first test and keeps both folders and exit codes in static members, which its tests
 * only read. Each of those tests first requires the exit code it depends on to be 0, so a failed
 * run is not reported as a heap of picture faults. The pixel tests load pictures from the first
 * folder; the second serves to compare bytes and holds the preview. The test of the compiled-in
 * copies needs no run of the tool.
 */
#include "../TempFolder.h"
#include "EditorImagesBinaryData.h"
#include "ResourcesBinaryData.h"
#include "instrument/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// The size expected of one picture, in pixels, with its compiled-in bytes. The data pointer is not
// owned, and size counts bytes of the PNG file, not pixels.
struct Picture
{
    const char* name;
    int width, height;
    const char* data; // the copy compiled into the plug-in
    int size;
};

// Each picture comes as a pair, the second twice as wide and as high. The knobs are strips of 135
// square frames, one below the other: 64 x 135 = 8640, and 44 x 135 = 5940. A picture added here
// is checked on disk, between the two runs and in its compiled-in form.
const Picture pictures[] = {
    { "background2.png", 300, 300, EditorImages::background2_png, EditorImages::background2_pngSize },
    { "background2_2x.png", 600, 600, EditorImages::background2_2x_png, EditorImages::background2_2x_pngSize },
    { "background_playing.png", 360, 300, EditorImages::background_playing_png, EditorImages::background_playing_pngSize },
    { "background_playing_2x.png", 720, 600, EditorImages::background_playing_2x_png, EditorImages::background_playing_2x_pngSize },
    { "keyboard_bed.png", 660, 98, EditorImages::keyboard_bed_png, EditorImages::keyboard_bed_pngSize },
    { "keyboard_bed_2x.png", 1320, 196, EditorImages::keyboard_bed_2x_png, EditorImages::keyboard_bed_2x_pngSize },
    { "preset_bar.png", 660, 28, EditorImages::preset_bar_png, EditorImages::preset_bar_pngSize },
    { "preset_bar_2x.png", 1320, 56, EditorImages::preset_bar_2x_png, EditorImages::preset_bar_2x_pngSize },
    { "large_knob.png", 64, 8640, Resources::large_knob_png, Resources::large_knob_pngSize },
    { "large_knob_2x.png", 128, 17280, Resources::large_knob_2x_png, Resources::large_knob_2x_pngSize },
    { "small_knob.png", 44, 5940, Resources::small_knob_png, Resources::small_knob_pngSize },
    { "small_knob_2x.png", 88, 11880, Resources::small_knob_2x_png, Resources::small_knob_2x_pngSize },
    { "button_select_normal.png", 87, 40, Resources::button_select_normal_png, Resources::button_select_normal_pngSize },
    { "button_select_normal_2x.png", 174, 80, Resources::button_select_normal_2x_png, Resources::button_select_normal_2x_pngSize },
    { "button_select_down.png", 87, 40, Resources::button_select_down_png, Resources::button_select_down_pngSize },
    { "button_select_down_2x.png", 174, 80, Resources::button_select_down_2x_png, Resources::button_select_down_2x_pngSize },
    { "button_analyze_normal.png", 92, 46, Resources::button_analyze_normal_png, Resources::button_analyze_normal_pngSize },
    { "button_analyze_normal_2x.png", 184, 92, Resources::button_analyze_normal_2x_png, Resources::button_analyze_normal_2x_pngSize },
    { "button_analyze_down.png", 92, 46, Resources::button_analyze_down_png, Resources::button_analyze_down_pngSize },
    { "button_analyze_down_2x.png", 184, 92, Resources::button_analyze_down_2x_png, Resources::button_analyze_down_2x_pngSize },
    { "led_off.png", 24, 24, EditorImages::led_off_png, EditorImages::led_off_pngSize },
    { "led_off_2x.png", 48, 48, EditorImages::led_off_2x_png, EditorImages::led_off_2x_pngSize },
    { "led_on.png", 24, 24, EditorImages::led_on_png, EditorImages::led_on_pngSize },
    { "led_on_2x.png", 48, 48, EditorImages::led_on_2x_png, EditorImages::led_on_2x_pngSize },
};

/** PNG header fields: 8 bits per channel, RGBA, not interlaced. */
void expectRgba8 (const juce::MemoryBlock& png)
{
    // The 8-byte signature, the 8 bytes of chunk length and type, and the 13-byte header chunk
    // make 29 bytes, so the reads below stay in bounds. A failed ASSERT leaves only this function;
    // the calling test goes on.
    ASSERT_GT (png.getSize(), 29u);
    const auto* bytes = static_cast<const unsigned char*> (png.getData());
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 6) << "colour type";
    EXPECT_EQ (bytes[28], 0) << "interlace";
}

/** Runs murvane-art with the given arguments; its exit code, or -1 if it
    did not start. */
int runTool (juce::StringArray arguments, juce::String& output)
{
    // ChildProcess takes the program as the first item of the list. The list is passed by value,
    // so the caller's copy does not change.
    arguments.insert (0, MURVANE_ART);
    juce::ChildProcess tool;
    if (! tool.start (arguments))
        return -1;
    // Reading the output to its end before asking for the exit code keeps the tool from stalling
    // on a full pipe. When the tool did not start, output keeps its old contents.
    output = tool.readAllProcessOutput();
    return (int) tool.getExitCode();
}

/** murvane-art draws into a fresh folder once for all tests, and once more,
    with a preview, into a second one. */
class ArtTool : public testing::Test
{
protected:
    // Drawing is done once here rather than per test. The EXPECTs show the tool's output when a
    // run fails, and the stored exit codes let each test stop for itself.
    static void SetUpTestSuite()
    {
        folder = makeUniqueTempFolder ("murvane-art-test");
        again = makeUniqueTempFolder ("murvane-art-again");
        juce::String output;
        exitCode = runTool ({ folder.getFullPathName() }, output);
        EXPECT_EQ (exitCode, 0) << output;
        // The preview is written inside the second folder, so it goes when that folder is deleted.
        // Only this run has the extra option, so comparing the two runs also shows that a preview
        // leaves the pictures themselves unchanged.
        againExitCode = runTool ({ "--preview", again.getChildFile ("preview.png").getFullPathName(), again.getFullPathName() }, output);
        EXPECT_EQ (againExitCode, 0) << output;
    }

    static void TearDownTestSuite()
    {
        folder.deleteRecursively();
        again.deleteRecursively();
    }

    // Loads from the first run's folder. A missing or undecodable file gives an invalid image,
    // whose width and height are 0.
    static juce::Image load (const char* name) { return juce::ImageFileFormat::loadFrom (folder.getChildFile (name)); }

    // Static because googletest makes a new fixture object for each test, while these must last
    // from SetUpTestSuite to TearDownTestSuite.
    static juce::File folder, again;
    static int exitCode, againExitCode;
};

juce::File ArtTool::folder, ArtTool::again;
// Starts at -1, so the checks for 0 fail unless a run has really succeeded.
int ArtTool::exitCode = -1;
int ArtTool::againExitCode = -1;

/** A pixel's brightness over black, 0 to 255: its clear parts count as
    dark, whatever colour they keep. */
float level (juce::Colour c)
{
    // getBrightness is the largest of the three channels, from 0 to 1. White at alpha 128 comes
    // out as 128, and fully clear white as 0.
    return c.getBrightness() * c.getFloatAlpha() * 255.0f;
}

/** Mean of the colour channels over an area, 0 to 255. */
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    // Unlike level(), this ignores alpha and averages the three channels. The area must not be
    // empty, because its width and height divide the sum. Pixels outside the image read as
    // transparent black and pull the mean down.
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
        }
    return (float) (sum / (double) area.getWidth() / (double) area.getHeight());
}
} // namespace

TEST_F (ArtTool, WritesEveryPictureAsRgbaPngAtItsSize)
{
    ASSERT_EQ (exitCode, 0);

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        juce::MemoryBlock png;
        ASSERT_TRUE (folder.getChildFile (picture.name).loadFileAsData (png));
        // The raw bytes are checked before decoding, because the decoded image no longer tells
        // which bit depth or interlacing the file used.
        expectRgba8 (png);

        const auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
    }
}

TEST_F (ArtTool, DrawsTheSameBytesOnEveryRunAndComposesTheWholeWindow)
{
    ASSERT_EQ (exitCode, 0);
    ASSERT_EQ (againExitCode, 0);

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        juce::MemoryBlock first, second;
        ASSERT_TRUE (folder.getChildFile (picture.name).loadFileAsData (first));
        ASSERT_TRUE (again.getChildFile (picture.name).loadFileAsData (second));
        // Comparing whole files rather than pixels means nothing that differs from run to run,
        // such as a time of writing, may get into the PNG either.
        EXPECT_TRUE (first == second);
    }

    // The whole window, at rest and pressed, one above the other.
    const auto preview = juce::ImageFileFormat::loadFrom (again.getChildFile ("preview.png"));
    ASSERT_TRUE (preview.isValid());
    EXPECT_EQ (preview.getWidth(), EditorLayout::window.getWidth());
    // The height is that of two windows plus 10 pixels.
    EXPECT_EQ (preview.getHeight(), 2 * EditorLayout::window.getHeight() + 10);
}

TEST_F (ArtTool, KnobStripsTurnAndEveryFrameHasClearCornersAndASolidKnob)
{
    ASSERT_EQ (exitCode, 0);

    for (const auto* name : { "large_knob.png", "large_knob_2x.png", "small_knob.png", "small_knob_2x.png" })
    {
        SCOPED_TRACE (name);
        const auto strip = load (name);
        // Frames are square, so the strip's width is also the height of a frame.
        const int size = strip.getWidth();
        ASSERT_EQ (strip.getHeight(), 135 * size);

        // Frames count from the top: in the 64-pixel strip, frame 67 starts at row 67 x 64 = 4288.
        // The height check above has to come first, or the last frames could lie outside the
        // strip.
        auto frame = [&] (int index) { return strip.getClippedImage ({ 0, index * size, size, size }); };
        auto differingPixels = [size] (const juce::Image& a, const juce::Image& b)
        {
            int count = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            return count;
        };

        // The pointer moves from frame to frame, and a lot between the two ends.
        EXPECT_GT (differingPixels (frame (0), frame (134)), 40);
        // Frame 67 is the middle of 0 to 134. Testing it as well as the last frame catches a strip
        // that turns in one half only.
        EXPECT_GT (differingPixels (frame (0), frame (67)), 40);
        EXPECT_GT (differingPixels (frame (66), frame (67)), 0);

        // The inner points lie a sixteenth of the size in from two opposite corners, so more than
        // the outermost pixel must be clear. At size 64 they are (4, 4) and (59, 59).
        const int last = size - 1, in = size / 16;
        for (int index = 0; index < 135; ++index)
        {
            SCOPED_TRACE ("frame " + std::to_string (index));
            const auto f = frame (index);
            for (const auto& [x, y] : { std::pair { 0, 0 }, { last, 0 }, { 0, last }, { last, last }, { in, in }, { last - in, last - in } })
                EXPECT_EQ (f.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            // Together with the clear corners, an opaque centre rules out both an empty frame and
            // one filled edge to edge.
            EXPECT_EQ (f.getPixelAt (size / 2, size / 2).getAlpha(), 255);
        }
    }
}

TEST_F (ArtTool, TwiceTheSizeIsTheSamePictureInFinerDetail)
{
    ASSERT_EQ (exitCode, 0);

    for (const auto* name : { "background2", "background_playing", "keyboard_bed", "button_analyze_down", "led_on" })
    {
        SCOPED_TRACE (name);
        // The temporary String lives until the end of the whole statement, so the pointer from
        // toRawUTF8 stays valid while load() uses it.
        const auto small = load ((juce::String (name) + ".png").toRawUTF8());
        const auto big = load ((juce::String (name) + "_2x.png").toRawUTF8());
        // Every small pixel is compared with the 2x2 block at twice its position, which fits only
        // if the sizes are exactly double.
        ASSERT_EQ (big.getWidth(), 2 * small.getWidth());

        // Averaged down, the 2x picture matches the 1x one closely...
        double difference = 0.0;
        int sharpBlocks = 0;
        for (int y = 0; y < small.getHeight(); ++y)
            for (int x = 0; x < small.getWidth(); ++x)
            {
                // low and high start at the opposite ends of the range, so the first pixel of the
                // block replaces both.
                float mean = 0.0f, low = 255.0f, high = 0.0f;
                for (const auto& [dx, dy] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } })
                {
                    const float v = level (big.getPixelAt (2 * x + dx, 2 * y + dy));
                    mean += v / 4.0f;
                    low = std::min (low, v);
                    high = std::max (high, v);
                }
                // A block with levels 0, 0, 200 and 200 has a mean of 100 to compare with the
                // small pixel, and its spread of 200 also counts it as sharp.
                difference += std::abs (mean - level (small.getPixelAt (x, y)));
                sharpBlocks += high - low > 24.0f ? 1 : 0;
            }
        EXPECT_LT (difference / (small.getWidth() * small.getHeight()), 6.0);

        // ...and, drawn rather than enlarged, has edges inside its 2x2 blocks.
        EXPECT_GT (sharpBlocks, 20);
    }
}

TEST_F (ArtTool, PlayingFaceHasADarkPartialsWellAndPlainMetalUnderTheScaleChooser)
{
    ASSERT_EQ (exitCode, 0);
    // The layout's rectangles share the window's coordinates, while the picture starts at the
    // face's own corner.
    const auto faceOrigin = EditorLayout::playingFace.getPosition();

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        const auto face = load (scale == 1 ? "background_playing.png" : "background_playing_2x.png");
        // The origin is taken off before scaling, because the layout is in 1x pixels. An area 60
        // pixels right of the face's corner starts at x = 120 in the 2x picture.
        auto onFace = [&] (juce::Rectangle<int> area) { return (area - faceOrigin) * scale; };

        // Drawn in by 4 layout pixels on each side, so that the rim of the well does not brighten
        // the mean.
        EXPECT_LT (meanBrightness (face, onFace (EditorLayout::partialsView.reduced (4))), 40.0f);
        EXPECT_GT (meanBrightness (face, onFace (EditorLayout::scaleChooser)), 150.0f);

        // No caption or mark under the chooser: the metal varies only by its grain.
        const auto chooser = onFace (EditorLayout::scaleChooser);
        float low = 255.0f, high = 0.0f;
        for (int y = chooser.getY(); y < chooser.getBottom(); ++y)
            for (int x = chooser.getX(); x < chooser.getRight(); ++x)
            {
                const float v = face.getPixelAt (x, y).getBrightness() * 255.0f;
                low = std::min (low, v);
                high = std::max (high, v);
            }
        // The spread between darkest and brightest pixel is tested because a thin caption would
        // hardly move the mean, but would widen the spread.
        EXPECT_LT (high - low, 40.0f);

        // The keyboard's bed is dark where the zone map and the keys go,
        // metal around them.
        const auto bed = load (scale == 1 ? "keyboard_bed.png" : "keyboard_bed_2x.png");
        const auto keyboardOrigin = EditorLayout::keyboard.getPosition();
        EXPECT_LT (meanBrightness (bed, (EditorLayout::keyboardKeys - keyboardOrigin) * scale), 40.0f);
        EXPECT_LT (meanBrightness (bed, (EditorLayout::zoneMap - keyboardOrigin) * scale), 40.0f);
        // A strip two layout pixels high, one below the top edge, across the whole bed. At 2x it
        // covers rows 2 to 5.
        EXPECT_GT (meanBrightness (bed, juce::Rectangle<int> (0, 1, EditorLayout::keyboard.getWidth(), 2) * scale), 150.0f);
    }
}

TEST (EmbeddedPictures, DecodeAtTheirSizesAsRgbaPng)
{
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        // MemoryBlock copies the bytes, so the header check works on them just as it does on a
        // file.
        expectRgba8 (juce::MemoryBlock (picture.data, (size_t) picture.size));
        const auto image = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
    }
}
