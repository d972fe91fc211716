// murvane-art: draws the editor's pictures and writes them as PNG files
// (8-bit RGBA) into a folder. The pictures in instrument/editor/resources/ are its
// output; the drawing is deterministic, so a redraw changes only what the
// code changed.
//
//   murvane-art [--preview FILE [--preview-scale 2]] FOLDER
//
// Every picture is drawn twice, at 1x and natively at 2x (NAME_2x.png), so
// the window stays sharp when the editor is scaled up. --preview also
// composes the whole window from the pictures just written, with the
// controls placed, scaled and labelled as the editor does, so the art can be
// checked by eye without a host; --preview-scale 2 composes it from the 2x
// pictures at twice the size.

#include "instrument/editor/EditorLayout.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace juce;

namespace
{
constexpr int knobFrames = 135;
constexpr float knobTravel = 150.0f; // degrees either side of twelve o'clock

const Rectangle<int> selectImageSize { 0, 0, 87, 40 };
const Rectangle<int> analyzeImageSize { 0, 0, 92, 46 };
const Rectangle<int> ledImageSize { 0, 0, 24, 24 };

/** Where ImageButton draws an image of the given size inside a button's
    bounds: rescaled to fit with its proportions kept, centred, in whole
    pixels, as juce::ImageButton::paintButton computes it. */
Rectangle<int> imageButtonPlacement (Rectangle<int> bounds, Rectangle<int> image)
{
    const int w = bounds.getWidth(), h = bounds.getHeight();
    const float imageRatio = (float) image.getHeight() / (float) image.getWidth();
    const float boundsRatio = (float) h / (float) w;
    int newW = w, newH = h;

    if (imageRatio > boundsRatio)
        newW = roundToInt ((float) h / imageRatio);
    else
        newH = roundToInt ((float) w * imageRatio);

    return { bounds.getX() + (w - newW) / 2, bounds.getY() + (h - newH) / 2, newW, newH };
}

namespace Palette
{
const Colour metal { 0xffc4c6c9 };
const Colour ink { 0xff2a2d32 };          // engraved captions
const Colour inkSoft { 0xff4a4e55 };      // scale marks
const Colour display { 0xff12161a };      // number and file-name windows
const Colour accent { 0xff2c95f2 };       // LED, lit buttons
const Colour accentLight { 0xffa9dcff };
const Colour darkKey { 0xff33373d };
const Colour lightKey { 0xffdfe1e4 };
const Colour legendLight { 0xffeef0f2 };
} // namespace Palette

// ---------------------------------------------------------------------------
// Drawing helpers

/** Averages factor x factor blocks of premultiplied pixels: an exact box
    filter, so detail drawn at a multiple of the size lands cleanly on 1x
    pixels (JUCE's own rescaling is bilinear and aliases at large ratios). */
Image boxDownsample (const Image& big, int factor)
{
    Image small (Image::ARGB, big.getWidth() / factor, big.getHeight() / factor, true);
    const Image::BitmapData src (big, Image::BitmapData::readOnly);
    Image::BitmapData dst (small, Image::BitmapData::writeOnly);
    const int count = factor * factor;

    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
        {
            int a = 0, r = 0, g = 0, b = 0;

            for (int sy = 0; sy < factor; ++sy)
                for (int sx = 0; sx < factor; ++sx)
                {
                    const auto* p = reinterpret_cast<const PixelARGB*> (src.getPixelPointer (x * factor + sx, y * factor + sy));
                    a += p->getAlpha();
                    r += p->getRed();
                    g += p->getGreen();
                    b += p->getBlue();
                }

            auto* out = reinterpret_cast<PixelARGB*> (dst.getPixelPointer (x, y));
            out->setARGB ((uint8) ((a + count / 2) / count), (uint8) ((r + count / 2) / count),
                          (uint8) ((g + count / 2) / count), (uint8) ((b + count / 2) / count));
        }

    return small;
}

/** Draws in 1x coordinates on a canvas `scale * factor` times larger, then
    box-filters it down to `scale` times the 1x size. */
Image supersampled (int width, int height, int scale, int factor, const std::function<void (Graphics&)>& draw)
{
    Image big (Image::ARGB, width * scale * factor, height * scale * factor, true);
    {
        Graphics g (big);
        g.addTransform (AffineTransform::scale ((float) (scale * factor)));
        draw (g);
    }
    return boxDownsample (big, factor);
}

Font captionFont (float height)
{
    return Font ("DejaVu Sans", height, Font::bold).withExtraKerningFactor (0.1f);
}

bool hasTypeface (const String& name)
{
    return Font::findAllTypefaceNames().contains (name);
}

Font logoFont (float height)
{
    Font font = hasTypeface ("URW Gothic") ? Font ("URW Gothic", "Demi", height) : Font ("DejaVu Sans", height, Font::bold);
    return font.withExtraKerningFactor (0.02f);
}

/** The captions need their typefaces: without them JUCE substitutes others
    and the redrawn pictures drift from the committed ones. */
void warnAboutMissingTypefaces()
{
    const std::pair<const char*, const char*> typefaces[] { { "DejaVu Sans", "fonts-dejavu-core" },
                                                            { "URW Gothic", "fonts-urw-base35" } };
    for (const auto& [name, package] : typefaces)
        if (! hasTypeface (name))
            std::cerr << "murvane-art: warning: typeface " << name << " is missing (Debian package " << package
                      << "); its text is drawn in another\n";
}

/** Text cut into the metal: dark ink over a light lower edge. */
void engrave (Graphics& g, const String& text, Rectangle<float> area, const Font& font,
              Justification justification, Colour ink = Palette::ink)
{
    g.setFont (font);
    g.setColour (Colours::white.withAlpha (0.45f));
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (ink);
    g.drawText (text, area, justification, false);
}

/** A point at `radius` from `centre` in the direction `degrees` clockwise
    from twelve o'clock. */
Point<float> onDial (Point<float> centre, float radius, float degrees)
{
    const float radians = degreesToRadians (degrees);
    return centre + Point<float> (std::sin (radians), -std::cos (radians)) * radius;
}

bool writePng (const Image& image, const File& file)
{
    file.deleteFile();
    FileOutputStream out (file);
    PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

// ---------------------------------------------------------------------------
// Knob

/** A knob's proportions. The small knob is the large one drawn to 44 px,
    with fewer, relatively wider ridges so its knurling stays legible. */
struct KnobGeometry
{
    int size;
    float skirtRadius, capRadius;
    int ridges;
    float ridgeWidth;
    float unit; // the large knob's fixed offsets and strokes are multiplied by this
};

const KnobGeometry largeKnob { 64, 24.5f, 17.5f, 48, 0.55f, 1.0f };
const KnobGeometry smallKnob { 44, 16.75f, 12.0f, 36, 0.45f, 44.0f / 64.0f };

/** One frame: a black knurled skirt with a white index, and a spun-aluminium
    cap. The lighting stays put while the knob turns; only the index and the
    knurling move with it. */
Image drawKnobFrame (const KnobGeometry& knob, float angle, int scale)
{
    constexpr int factor = 4;
    const float c = (float) knob.size * 0.5f;
    const Point<float> centre (c, c);
    const float skirtRadius = knob.skirtRadius, capRadius = knob.capRadius, u = knob.unit;
    const int canvas = knob.size * scale * factor;

    Image big (Image::ARGB, canvas, canvas, true);
    {
        Graphics g (big);
        g.addTransform (AffineTransform::scale ((float) (scale * factor)));

        // Contact shadow, kept well inside the frame so its corners stay clear.
        for (int i = 0; i < 8; ++i)
        {
            const float r = skirtRadius + 3.5f * u - (float) i * 0.5f * u;
            g.setColour (Colours::black.withAlpha (0.035f));
            g.fillEllipse (c - r, c - r + 1.6f * u, 2.0f * r, 2.0f * r);
        }

        // Skirt: dark, lit from above.
        const Rectangle<float> skirt (c - skirtRadius, c - skirtRadius, 2.0f * skirtRadius, 2.0f * skirtRadius);
        g.setGradientFill (ColourGradient (Colour (0xff4a4e55), c, c - skirtRadius,
                                           Colour (0xff16181b), c, c + skirtRadius, false));
        g.fillEllipse (skirt);

        // Knurling: fine ridges that turn with the knob.
        const int ridges = knob.ridges;
        const float halfPitch = 180.0f / (float) ridges, inner = capRadius + 1.0f * u, outer = skirtRadius - 0.6f * u;
        for (int i = 0; i < ridges; ++i)
        {
            const float a = angle + 360.0f * (float) i / (float) ridges;
            const float light = 0.5f + 0.5f * std::cos (degreesToRadians (a - 330.0f));
            g.setColour (Colours::white.withAlpha (0.05f + 0.13f * light));
            g.drawLine (Line<float> (onDial (centre, inner, a), onDial (centre, outer, a)), knob.ridgeWidth);
            g.setColour (Colours::black.withAlpha (0.35f));
            g.drawLine (Line<float> (onDial (centre, inner, a + halfPitch), onDial (centre, outer, a + halfPitch)), knob.ridgeWidth);
        }

        g.setColour (Colours::white.withAlpha (0.28f));
        g.drawEllipse (skirt.reduced (0.5f * u), 0.8f * u);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawEllipse (skirt, 0.6f * u);

        // Index on the skirt: a white line to the rim.
        Path index;
        index.addRoundedRectangle (-1.3f * u, -skirtRadius + 0.9f * u, 2.6f * u, skirtRadius - capRadius + 0.6f * u, 1.0f * u);
        const auto turn = AffineTransform::rotation (degreesToRadians (angle)).translated (c, c);
        g.setColour (Colour (0xfff4f6f8));
        g.fillPath (index, turn);

        // Cap bevel and shadow onto the skirt.
        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillEllipse (c - capRadius - 1.0f * u, c - capRadius, 2.0f * (capRadius + 1.0f * u), 2.0f * (capRadius + 1.5f * u));
    }

    // Spun-aluminium cap, per pixel: concentric grain and the two opposite
    // highlights of a turned surface.
    {
        Image::BitmapData data (big, Image::BitmapData::readWrite);
        const float f = (float) (scale * factor);
        Random grain (7);
        std::vector<float> rings (400);
        for (auto& ring : rings)
            ring = grain.nextFloat() - 0.5f;

        for (int y = 0; y < big.getHeight(); ++y)
            for (int x = 0; x < big.getWidth(); ++x)
            {
                const float px = ((float) x + 0.5f) / f - c, py = ((float) y + 0.5f) / f - c;
                const float r = std::sqrt (px * px + py * py);
                if (r > capRadius)
                    continue;

                const float theta = std::atan2 (px, -py); // clockwise from up
                const float sheen = std::pow (std::abs (std::cos (theta + 0.55f)), 6.0f);
                const float ring = rings[(size_t) jlimit (0, 399, (int) (r * 20.0f))];
                float v = 0.66f + 0.26f * sheen + 0.035f * ring - 0.10f * (py / capRadius);
                if (r > capRadius - 1.0f * u)
                    v = v * 0.85f + (py < 0 ? 0.15f : 0.0f); // chamfer: bright on top, dark below
                const auto level = (uint8) jlimit (0, 255, roundToInt (v * 255.0f));
                auto* p = reinterpret_cast<PixelARGB*> (data.getPixelPointer (x, y));
                p->setARGB (255, level, (uint8) jmin (255, level + 2), (uint8) jmin (255, level + 5));
            }
    }

    {
        Graphics g (big);
        g.addTransform (AffineTransform::scale ((float) (scale * factor)));
        // Index on the cap: an engraved groove in line with the skirt's.
        Path groove;
        groove.addRoundedRectangle (-1.0f * u, -capRadius + 2.5f * u, 2.0f * u, 9.0f * u, 1.0f * u);
        const auto turn = AffineTransform::rotation (degreesToRadians (angle)).translated (c, c);
        g.setColour (Colour (0xff1e2024));
        g.fillPath (groove, turn);
        g.setColour (Colours::white.withAlpha (0.5f));
        g.fillPath (groove, AffineTransform::translation (0.0f, 0.5f * u).followedBy (turn));
        g.setColour (Colour (0xff1e2024));
        g.fillPath (groove, AffineTransform::translation (0.0f, -0.2f * u).followedBy (turn));
    }

    return boxDownsample (big, factor);
}

/** The frames top to bottom, turning evenly from one end of the travel to
    the other. */
Image drawKnobStrip (const KnobGeometry& knob, int scale)
{
    const int size = knob.size * scale;
    Image strip (Image::ARGB, size, size * knobFrames, true);
    Graphics g (strip);

    for (int frame = 0; frame < knobFrames; ++frame)
    {
        const float angle = -knobTravel + 2.0f * knobTravel * (float) frame / (float) (knobFrames - 1);
        g.drawImageAt (drawKnobFrame (knob, angle, scale), 0, frame * size);
    }

    return strip;
}

// ---------------------------------------------------------------------------
// Buttons

/** A key cap whose face is partly clear, so the legend printed on the panel
    under it reads through. Pressed, the cap sinks and lights blue. */
struct KeyStyle
{
    Colour rimTop, rimBottom, face;
    float faceAlpha;
};

Image drawKey (Rectangle<int> size, const KeyStyle& style, bool down, int pixelScale)
{
    return supersampled (size.getWidth(), size.getHeight(), pixelScale, 4, [&] (Graphics& g)
    {
        const auto bounds = size.toFloat();
        const float scale = bounds.getHeight() / 46.0f;
        const float corner = 7.0f * scale, rim = 3.0f * scale;
        const auto cap = bounds.reduced (0.5f);

        // Rim: lit from above; pressed, the light falls on its lower edge.
        g.setGradientFill (ColourGradient (down ? style.rimBottom : style.rimTop, 0.0f, cap.getY(),
                                           down ? style.rimTop : style.rimBottom, 0.0f, cap.getBottom(), false));
        Path outer;
        outer.addRoundedRectangle (cap, corner);
        Path face;
        const auto faceArea = cap.reduced (rim).translated (0.0f, down ? 0.6f * scale : -0.4f * scale);
        face.addRoundedRectangle (faceArea, jmax (1.0f, corner - rim));
        Path ring (outer);
        ring.setUsingNonZeroWinding (false);
        ring.addPath (face);
        g.fillPath (ring);

        g.setColour (Colours::black.withAlpha (0.55f));
        g.strokePath (outer, PathStrokeType (0.8f));

        // Face: tinted glass with a sheen on its upper half. Pressed, light
        // enters at the edges, so the legend in the middle stays clear.
        if (down)
        {
            Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (face);
            g.setColour (Palette::accent.withAlpha (0.3f));
            g.fillPath (face);
            for (int i = 1; i <= 6; ++i)
            {
                g.setColour (Palette::accentLight.withAlpha (0.16f));
                g.strokePath (face, PathStrokeType ((float) i * 1.6f * scale + 0.5f));
            }
            g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.35f), 0.0f, faceArea.getY(),
                                               Colours::black.withAlpha (0.0f), 0.0f, faceArea.getY() + 3.0f * scale, false));
            g.fillPath (face);
        }
        else
        {
            g.setColour (style.face.withAlpha (style.faceAlpha));
            g.fillPath (face);
            Path sheen;
            sheen.addRoundedRectangle (faceArea.withHeight (faceArea.getHeight() * 0.45f), jmax (1.0f, corner - rim));
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), 0.0f, faceArea.getY(),
                                               Colours::white.withAlpha (0.0f), 0.0f, faceArea.getY() + faceArea.getHeight() * 0.45f, false));
            g.fillPath (sheen);
        }

        g.setColour (Colours::black.withAlpha (down ? 0.5f : 0.3f));
        g.strokePath (face, PathStrokeType (0.7f));
    });
}

const KeyStyle selectKey { Colour (0xfff4f5f7), Colour (0xff9fa4aa), Palette::lightKey, 0.2f };
const KeyStyle analyzeKey { Colour (0xff6c727a), Colour (0xff23262a), Palette::darkKey, 0.2f };

// ---------------------------------------------------------------------------
// LED

Image drawLed (bool on, int scale)
{
    return supersampled (24, 24, scale, 4, [&] (Graphics& g)
    {
        const Point<float> centre (12.0f, 12.0f);
        auto circle = [&] (float r) { return Rectangle<float> (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r); };

        // Bezel.
        g.setGradientFill (ColourGradient (Colour (0xff2a2d31), 12.0f, 1.0f, Colour (0xfff0f2f4), 12.0f, 23.0f, false));
        g.fillEllipse (circle (11.0f));
        g.setColour (Colour (0xff15171a));
        g.fillEllipse (circle (9.0f));

        if (on)
        {
            ColourGradient lamp (Colour (0xfff2fbff), 12.0f, 11.5f, Colour (0xff1769c4), 12.0f + 8.0f, 11.5f, true);
            lamp.addColour (0.45, Colour (0xff49b0ff));
            g.setGradientFill (lamp);
            g.fillEllipse (circle (8.0f));
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.9f), 12.0f, 10.5f, Colours::white.withAlpha (0.0f), 12.0f + 4.0f, 10.5f, true));
            g.fillEllipse (circle (4.0f).translated (0.0f, -1.5f));
            // Glow spilling over the bezel.
            g.setGradientFill (ColourGradient (Palette::accentLight.withAlpha (0.6f), 12.0f, 12.0f, Palette::accent.withAlpha (0.0f), 12.0f + 12.0f, 12.0f, true));
            g.fillEllipse (circle (12.0f));
        }
        else
        {
            g.setGradientFill (ColourGradient (Colour (0xff2c3a48), 12.0f, 10.0f, Colour (0xff0d1116), 12.0f + 8.0f, 12.0f, true));
            g.fillEllipse (circle (8.0f));
        }

        // Glass highlight.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (on ? 0.55f : 0.35f), 12.0f, 5.0f,
                                           Colours::white.withAlpha (0.0f), 12.0f, 11.0f, false));
        g.fillEllipse (Rectangle<float> (7.5f, 4.6f, 9.0f, 6.0f));
    });
}

// ---------------------------------------------------------------------------
// Background

/** Brushed aluminium: horizontal grain of smoothed noise, a brighter band
    of sheen and a little light from above. `width` and `height` are at 1x;
    at a larger scale the brush strokes keep their length, and a finer grain
    its contrast. Each plate of the window has its own seed, so no two share
    a grain. */
Image drawBrushedMetal (int logicalWidth, int logicalHeight, int scale, int64 seed)
{
    const int width = logicalWidth * scale, height = logicalHeight * scale;
    Image image (Image::ARGB, width, height, false);
    Image::BitmapData data (image, Image::BitmapData::writeOnly);
    Random random (seed);
    const float grain = 0.09f * std::sqrt ((float) scale);
    const float base = Palette::metal.getBrightness();
    std::vector<float> row ((size_t) width), smooth ((size_t) width);

    for (int y = 0; y < height; ++y)
    {
        for (auto& v : row)
            v = random.nextFloat() - 0.5f;

        // A long running mean along the row: the grain of the brush.
        const int span = 9 * scale;
        for (int x = 0; x < width; ++x)
        {
            float sum = 0.0f;
            for (int k = -span; k <= span; ++k)
                sum += row[(size_t) ((x + k + width) % width)];
            smooth[(size_t) x] = sum / (float) (2 * span + 1);
        }

        const float rowTone = (random.nextFloat() - 0.5f) * 0.018f;

        for (int x = 0; x < width; ++x)
        {
            const float fx = (float) x / (float) width, fy = (float) y / (float) height;
            const float sheen = 0.035f * std::exp (-std::pow ((fx - 0.35f + 0.3f * fy) * 2.2f, 2.0f));
            const float v = base + rowTone + grain * smooth[(size_t) x] + 0.012f * row[(size_t) x]
                            + sheen + 0.03f * (0.5f - fy);
            const auto level = (uint8) jlimit (0, 255, roundToInt (v * 255.0f));
            auto* p = reinterpret_cast<PixelARGB*> (data.getPixelPointer (x, y));
            p->setARGB (255, level, (uint8) jmin (255, level + 2), (uint8) jmin (255, level + 4));
        }
    }

    return image;
}

/** A window cut into the panel for the editor's labels. */
void drawDisplay (Graphics& g, Rectangle<float> area)
{
    g.setColour (Colours::white.withAlpha (0.6f));
    g.fillRoundedRectangle (area.expanded (1.0f).translated (0.0f, 0.5f), 3.5f);
    g.setColour (Colour (0xff5d6269));
    g.fillRoundedRectangle (area.expanded (1.0f), 3.5f);
    g.setGradientFill (ColourGradient (Colour (0xff0b0e11), 0.0f, area.getY(), Palette::display, 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, 2.5f);
    // Inner shadow along the top edge.
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.6f), 0.0f, area.getY(), Colours::black.withAlpha (0.0f), 0.0f, area.getY() + 4.0f, false));
    g.fillRoundedRectangle (area.withHeight (4.0f), 2.5f);
}

/** The recess a key sits in, and the legend printed under its clear face. */
void drawKeyBed (Graphics& g, Rectangle<int> drawn, Colour plate, Colour legendColour,
                 const std::function<void (Graphics&, Rectangle<float>)>& legend)
{
    const auto area = drawn.toFloat();
    const float corner = 7.0f * area.getHeight() / 46.0f;

    g.setColour (Colours::white.withAlpha (0.5f));
    g.fillRoundedRectangle (area.expanded (1.5f).translated (0.0f, 1.0f), corner + 1.5f);
    g.setColour (Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (area.expanded (1.5f), corner + 1.5f);

    g.setColour (plate);
    g.fillRoundedRectangle (area.reduced (1.0f), corner);
    g.setColour (legendColour);
    legend (g, area.reduced (1.0f));
}

void drawTextLegend (Graphics& g, Rectangle<float> area, const String& text, float height)
{
    g.setFont (captionFont (height));
    g.drawText (text, area.translated (0.0f, -0.5f), Justification::centred, false);
}

void drawArrowLegend (Graphics& g, Rectangle<float> area)
{
    const auto c = area.getCentre().translated (0.0f, -0.5f);
    Path arrow;
    arrow.startNewSubPath (c.x - 10.0f, c.y);
    arrow.lineTo (c.x + 6.0f, c.y);
    g.strokePath (arrow, PathStrokeType (2.0f, PathStrokeType::mitered, PathStrokeType::butt));
    Path head;
    head.addTriangle (c.x + 4.0f, c.y - 4.5f, c.x + 11.0f, c.y, c.x + 4.0f, c.y + 4.5f);
    g.fillPath (head);
}

/** A rounded panel frame with its title set into the top edge. */
void drawPanel (Graphics& g, Rectangle<float> area, const String& title)
{
    g.setColour (Colours::black.withAlpha (0.06f));
    g.fillRoundedRectangle (area, 6.0f);

    const auto font = captionFont (8.0f);
    const float titleWidth = font.getStringWidthFloat (title) + 12.0f;
    const Rectangle<float> gap (area.getCentreX() - titleWidth * 0.5f, area.getY() - 5.0f, titleWidth, 10.0f);

    Graphics::ScopedSaveState save (g);
    g.excludeClipRegion (gap.toNearestInt());
    Path frame;
    frame.addRoundedRectangle (area, 6.0f);
    g.setColour (Colours::white.withAlpha (0.55f));
    g.strokePath (frame, PathStrokeType (1.0f), AffineTransform::translation (0.5f, 1.0f));
    g.setColour (Palette::inkSoft.withAlpha (0.8f));
    g.strokePath (frame, PathStrokeType (1.0f));
}

void drawPanelTitle (Graphics& g, Rectangle<float> area, const String& title)
{
    engrave (g, title, Rectangle<float> (area.getX(), area.getY() - 5.5f, area.getWidth(), 10.0f),
             captionFont (8.0f), Justification::centred);
}

/** A knob scale's ticks (their radii and strokes) and the boxes of its two
    range texts, set `gap` off the ends of the travel. */
struct ScaleStyle
{
    float tickInner, tickMid, tickEnd, midStroke, endStroke;
    float textRadius, textHeight, gap, lowWidth, highWidth, fontHeight;
};

const ScaleStyle largeKnobScale { 27.5f, 30.0f, 31.5f, 1.0f, 1.4f, 31.0f, 9.0f, 4.0f, 32.0f, 34.0f, 7.0f };
const ScaleStyle smallKnobScale { 19.0f, 20.75f, 22.0f, 0.8f, 1.2f, 21.5f, 8.0f, 3.0f, 28.0f, 28.0f, 6.5f };

/** Ticks around a knob over its travel, and the range at its two ends. */
void drawKnobScale (Graphics& g, Rectangle<int> knob, const String& minimum, const String& maximum,
                    const ScaleStyle& style = largeKnobScale)
{
    const auto centre = knob.toFloat().getCentre();

    for (int i = 0; i <= 10; ++i)
    {
        const float a = -knobTravel + 2.0f * knobTravel * (float) i / 10.0f;
        const bool end = i == 0 || i == 10;
        g.setColour (end ? Palette::ink : Palette::inkSoft);
        g.drawLine (Line<float> (onDial (centre, style.tickInner, a), onDial (centre, end ? style.tickEnd : style.tickMid, a)),
                    end ? style.endStroke : style.midStroke);
    }

    const auto font = captionFont (style.fontHeight).withExtraKerningFactor (0.02f);
    const auto low = onDial (centre, style.textRadius, -knobTravel);
    const auto high = onDial (centre, style.textRadius, knobTravel);
    const float top = style.textHeight * 0.5f + 0.5f;
    engrave (g, minimum, Rectangle<float> (low.x - (style.gap + style.lowWidth), low.y - top, style.lowWidth, style.textHeight),
             font, Justification::centredRight);
    engrave (g, maximum, Rectangle<float> (high.x + style.gap, high.y - top, style.highWidth, style.textHeight),
             font, Justification::centredLeft);
}

/** The brand mark: the first partials of a harmonic tone, 1/n high. */
void drawPartialsMark (Graphics& g, Rectangle<float> area)
{
    constexpr int partials = 7;
    const float step = area.getWidth() / (float) partials;

    for (int n = 1; n <= partials; ++n)
    {
        const float h = area.getHeight() / std::sqrt ((float) n);
        const Rectangle<float> bar (area.getX() + step * (float) (n - 1), area.getBottom() - h, step * 0.55f, h);
        g.setColour (Palette::accent.interpolatedWith (Palette::ink, (float) (n - 1) / (float) partials * 0.6f));
        g.fillRoundedRectangle (bar, 0.8f);
    }
}

/** A countersunk hex screw holding the face. */
void drawScrew (Graphics& g, Point<float> centre, float turn)
{
    const auto head = Rectangle<float> (7.0f, 7.0f).withCentre (centre);
    g.setColour (Colours::white.withAlpha (0.55f));
    g.fillEllipse (head.expanded (0.6f).translated (0.0f, 0.6f));
    g.setColour (Colours::black.withAlpha (0.4f));
    g.fillEllipse (head.expanded (0.6f));
    g.setGradientFill (ColourGradient (Colour (0xffeef0f2), centre.x, head.getY(), Colour (0xff8c9096), centre.x, head.getBottom(), false));
    g.fillEllipse (head);

    Path hex;
    hex.addPolygon (centre, 6, 1.7f, turn);
    g.setColour (Colour (0xff3a3e44));
    g.fillPath (hex);
}

/** A plate's edges: lit along the top and left, in shade along the bottom
    and right. */
void drawPlateEdges (Graphics& g, Rectangle<float> plate)
{
    const float left = plate.getX(), top = plate.getY(), right = plate.getRight(), bottom = plate.getBottom();
    g.setColour (Colours::white.withAlpha (0.6f));
    g.drawLine (left, top + 0.5f, right, top + 0.5f, 1.0f);
    g.drawLine (left + 0.5f, top, left + 0.5f, bottom, 1.0f);
    g.setColour (Colours::black.withAlpha (0.35f));
    g.drawLine (left, bottom - 0.5f, right, bottom - 0.5f, 1.0f);
    g.drawLine (right - 0.5f, top, right - 0.5f, bottom, 1.0f);
}

/** The four screws holding a face, each head turned its own way (top left,
    top right, bottom left, bottom right). */
void drawCornerScrews (Graphics& g, Rectangle<float> face, const std::array<float, 4>& turns)
{
    constexpr float inset = 6.5f;
    drawScrew (g, { face.getX() + inset, face.getY() + inset }, turns[0]);
    drawScrew (g, { face.getRight() - inset, face.getY() + inset }, turns[1]);
    drawScrew (g, { face.getX() + inset, face.getBottom() - inset }, turns[2]);
    drawScrew (g, { face.getRight() - inset, face.getBottom() - inset }, turns[3]);
}

Image drawBackground (int scale)
{
    Image image = drawBrushedMetal (300, 300, scale, 1974);
    Graphics g (image);
    g.addTransform (AffineTransform::scale ((float) scale));

    drawPlateEdges (g, EditorLayout::sourceFace.toFloat());
    drawCornerScrews (g, EditorLayout::sourceFace.toFloat(), { 0.2f, 0.7f, 0.45f, 0.05f });

    // Source: the sample's file name and the select key.
    const Rectangle<float> source (12.0f, 24.0f, 276.0f, 58.0f);
    drawPanel (g, source, "SOURCE");
    drawPanelTitle (g, source, "SOURCE");
    engrave (g, "SAMPLE", Rectangle<float> (26.0f, 32.0f, 120.0f, 10.0f), captionFont (7.5f), Justification::centredLeft);
    drawDisplay (g, EditorLayout::sampleLabel.toFloat());

    const auto selectKeyArea = imageButtonPlacement (EditorLayout::selectButton, selectImageSize);
    drawKeyBed (g, selectKeyArea, Colour (0xffe9ebee), Palette::ink,
                [] (Graphics& gg, Rectangle<float> a) { drawTextLegend (gg, a, "SELECT", 8.5f); });

    // Logo.
    drawPartialsMark (g, Rectangle<float> (22.0f, 89.0f, 22.0f, 18.0f));
    engrave (g, "Murvane", Rectangle<float> (50.0f, 85.0f, 150.0f, 26.0f), logoFont (26.0f), Justification::centredLeft);
    engrave (g, "NEMBRISK", Rectangle<float> (178.0f, 89.0f, 110.0f, 9.0f), captionFont (7.5f).withExtraKerningFactor (0.3f),
             Justification::centredRight);
    engrave (g, "additive resynthesis", Rectangle<float> (168.0f, 99.0f, 120.0f, 9.0f),
             Font ("DejaVu Sans", 7.5f, Font::plain).withExtraKerningFactor (0.05f), Justification::centredRight, Palette::inkSoft);

    // Analysis: pitch and resolution, their knobs and number windows, the
    // key that copies one to the other, reverse and analyze.
    const Rectangle<float> analysis (12.0f, 118.0f, 276.0f, 170.0f);
    drawPanel (g, analysis, "ANALYSIS");
    drawPanelTitle (g, analysis, "ANALYSIS");

    engrave (g, "PITCH", EditorLayout::pitchKnob.toFloat().withY (120.0f).withHeight (9.0f), captionFont (7.5f), Justification::centred);
    engrave (g, "RESOLUTION", EditorLayout::resolutionKnob.toFloat().withY (120.0f).withHeight (9.0f).expanded (10.0f, 0.0f),
             captionFont (7.5f), Justification::centred);
    drawKnobScale (g, EditorLayout::pitchKnob, "50 Hz", "10 kHz");
    drawKnobScale (g, EditorLayout::resolutionKnob, "30 Hz", "10 kHz");

    drawDisplay (g, EditorLayout::pitchLabel.toFloat().reduced (1.0f, 2.0f));
    drawDisplay (g, EditorLayout::resolutionLabel.toFloat().reduced (1.0f, 2.0f));

    const auto arrowKeyArea = imageButtonPlacement (EditorLayout::arrowButton, analyzeImageSize);
    drawKeyBed (g, arrowKeyArea, Palette::darkKey, Palette::legendLight, drawArrowLegend);
    engrave (g, CharPointer_UTF8 ("\xc3\x97" "0.8"), arrowKeyArea.toFloat().withY ((float) arrowKeyArea.getBottom() + 3.0f).withHeight (9.0f),
             captionFont (7.0f).withExtraKerningFactor (0.02f), Justification::centred, Palette::inkSoft);

    const auto reverseKeyArea = imageButtonPlacement (EditorLayout::reverseButton, analyzeImageSize);
    drawKeyBed (g, reverseKeyArea, Palette::darkKey, Palette::legendLight,
                [] (Graphics& gg, Rectangle<float> a) { drawTextLegend (gg, a, "REVERSE", 7.5f); });

    const auto analyzeKeyArea = imageButtonPlacement (EditorLayout::analyzeButton, analyzeImageSize);
    drawKeyBed (g, analyzeKeyArea, Palette::darkKey, Palette::legendLight,
                [] (Graphics& gg, Rectangle<float> a) { drawTextLegend (gg, a, "ANALYZE", 10.0f); });

    // The LED's well.
    const auto led = EditorLayout::ledButton.toFloat();
    g.setColour (Colours::white.withAlpha (0.5f));
    g.fillEllipse (led.reduced (0.0f).translated (0.0f, 1.0f));
    g.setColour (Colours::black.withAlpha (0.4f));
    g.fillEllipse (led);

    return image;
}

/** A playing knob's caption and the two ends of its parameter's range. */
struct PlayingKnob
{
    Rectangle<int> bounds;
    const char* caption;
    String minimum, maximum;
};

std::vector<PlayingKnob> playingKnobs()
{
    const String times = CharPointer_UTF8 ("\xc3\x97");
    const String minus = CharPointer_UTF8 ("\xe2\x88\x92");
    return {
        { EditorLayout::noiseKnob, "NOISE", "0 %", "100 %" },
        { EditorLayout::speedKnob, "SPEED", "0.25" + times, "4" + times },
        { EditorLayout::holdKnob, "HOLD", "OFF", "END" },
        { EditorLayout::attackKnob, "ATTACK", "0 s", "5 s" },
        { EditorLayout::releaseKnob, "RELEASE", "1 ms", "10 s" },
        { EditorLayout::bendRangeKnob, "BEND", "0", "24 st" },
        { EditorLayout::velocityKnob, "VELOCITY", "0 %", "100 %" },
        { EditorLayout::levelKnob, "LEVEL", minus + "60 dB", "+12 dB" },
        { EditorLayout::widthKnob, "WIDTH", "0", "200 %" },
        { EditorLayout::formantKnob, "FORMANT", "0 %", "100 %" },
    };
}

/** The right-hand face, drawn in window coordinates: the well the editor
    paints the partials into, and the playing knobs' captions and
    scales. The scale chooser's corner stays plain metal. */
Image drawPlayingBackground (int scale)
{
    const auto face = EditorLayout::playingFace.toFloat();
    Image image = drawBrushedMetal (EditorLayout::playingFace.getWidth(), EditorLayout::playingFace.getHeight(), scale, 1975);
    Graphics g (image);
    g.addTransform (AffineTransform::translation (-face.getX(), -face.getY()).scaled ((float) scale));

    drawPlateEdges (g, face);
    drawCornerScrews (g, face, { 0.6f, 0.15f, 0.8f, 0.35f });

    const auto partials = EditorLayout::partialsPanel.toFloat();
    drawPanel (g, partials, "PARTIALS");
    drawPanelTitle (g, partials, "PARTIALS");
    drawDisplay (g, EditorLayout::partialsView.toFloat());

    const auto playing = EditorLayout::playingPanel.toFloat();
    drawPanel (g, playing, "PLAYING");
    drawPanelTitle (g, playing, "PLAYING");

    for (const auto& knob : playingKnobs())
    {
        const auto area = knob.bounds.toFloat();
        engrave (g, knob.caption, Rectangle<float> (area.getCentreX() - 40.0f, area.getY() - 10.0f, 80.0f, 9.0f),
                 captionFont (7.0f), Justification::centred);
        drawKnobScale (g, knob.bounds, knob.minimum, knob.maximum, smallKnobScale);
    }

    return image;
}

/** The strip under both faces: metal with two dark recessed beds, which
    the editor sets the zone map and the keyboard into 6 px from the strip's
    edges. */
Image drawKeyboardBed (int scale)
{
    const auto strip = EditorLayout::keyboard.toFloat();
    Image image = drawBrushedMetal (EditorLayout::keyboard.getWidth(), EditorLayout::keyboard.getHeight(), scale, 1976);
    Graphics g (image);
    g.addTransform (AffineTransform::translation (-strip.getX(), -strip.getY()).scaled ((float) scale));

    drawPlateEdges (g, strip);

    // Each bed shows as a dark rim around what it holds and behind any gap.
    for (const auto& held : { EditorLayout::zoneMap, EditorLayout::keyboardKeys })
    {
        drawDisplay (g, held.toFloat().expanded (2.0f));
        g.setColour (Colours::black.withAlpha (0.5f));
        g.fillRect (held.toFloat());
    }

    return image;
}

/** The preset bar under the keyboard strip: a metal plate of its own with
    the dark well the preset's name shows in. */
Image drawPresetBar (int scale)
{
    const auto bar = EditorLayout::presetBar.toFloat();
    Image image = drawBrushedMetal (EditorLayout::presetBar.getWidth(), EditorLayout::presetBar.getHeight(), scale, 1977);
    Graphics g (image);
    g.addTransform (AffineTransform::translation (-bar.getX(), -bar.getY()).scaled ((float) scale));

    drawPlateEdges (g, bar);
    drawDisplay (g, EditorLayout::presetName.toFloat());

    return image;
}

// ---------------------------------------------------------------------------
// Preview

/** A knob as the editor paints it: one frame cut from the strip, drawn over
    its bounds (one strip pixel to one screen pixel at the strip's scale). */
class PreviewKnob : public Component
{
public:
    PreviewKnob (Image stripToUse, int frameToShow) : strip (std::move (stripToUse)), frame (frameToShow) {}

    void paint (Graphics& g) override
    {
        const int size = strip.getWidth();
        g.setImageResamplingQuality (Graphics::highResamplingQuality);
        g.drawImage (strip.getClippedImage ({ 0, frame * size, size, size }), getLocalBounds().toFloat());
    }

private:
    Image strip;
    int frame;
};

/** Stands in for the editor's partials view: a harmonic tone's partials, 1/n
    high, so the well can be judged with something drawn in it. */
class PreviewPartials : public Component
{
public:
    void paint (Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced (6.0f, 6.0f);
        g.setColour (Palette::accent);
        for (int n = 1; n <= 40; ++n)
        {
            const float x = area.getX() + area.getWidth() * (float) n / 41.0f;
            const float h = area.getHeight() / (float) n;
            g.fillRect (Rectangle<float> (x - 1.0f, area.getBottom() - h, 2.0f, h));
        }
    }
};

/** Where the preview's small knobs stand: at rest, the parameters'
    defaults; pressed, alternately at their two ends. */
constexpr std::array<int, 10> smallKnobsAtRest { 0, 67, 0, 0, 13, 11, knobFrames - 1, 112, 67, 0 };
constexpr std::array<int, 10> smallKnobsAtEnds { knobFrames - 1, 0, knobFrames - 1, 0, knobFrames - 1, 0, knobFrames - 1, 0,
                                                 knobFrames - 1, 0 };

class PreviewWindow : public Component
{
public:
    /** `suffix` picks the pictures: "" for 1x, "_2x" for 2x. */
    PreviewWindow (const File& folder, const String& suffix, int pitchFrame, int resolutionFrame,
                   const std::array<int, 10>& smallFrames, bool pressed)
        : background (load (folder, "background2", suffix)),
          playingBackground (load (folder, "background_playing", suffix)),
          keyboardBed (load (folder, "keyboard_bed", suffix)),
          presetBar (load (folder, "preset_bar", suffix)),
          pitchKnob (load (folder, "large_knob", suffix), pitchFrame),
          resolutionKnob (load (folder, "large_knob", suffix), resolutionFrame),
          keyboard (keyboardState, MidiKeyboardComponent::horizontalKeyboard)
    {
        const auto selectNormal = load (folder, "button_select_normal", suffix);
        const auto selectDown = load (folder, "button_select_down", suffix);
        const auto analyzeNormal = load (folder, "button_analyze_normal", suffix);
        const auto analyzeDown = load (folder, "button_analyze_down", suffix);

        addAndMakeVisible (pitchKnob);
        addAndMakeVisible (resolutionKnob);

        const auto smallStrip = load (folder, "small_knob", suffix);
        for (size_t i = 0; i < smallFrames.size(); ++i)
            addAndMakeVisible (smallKnobs.add (std::make_unique<PreviewKnob> (smallStrip, smallFrames[i])));

        sample.setFont (Font (Font::getDefaultMonospacedFontName(), 13.5f, Font::plain));
        sample.setJustificationType (Justification::centredLeft);
        sample.setColour (Label::backgroundColourId, Colour (0x009f9d9d));
        sample.setText ("plucked-string.wav", dontSendNotification);
        addAndMakeVisible (sample);

        for (auto* label : { &pitch, &resolution })
        {
            label->setFont (Font (12.0f, Font::plain));
            label->setJustificationType (Justification::centred);
            label->setColour (Label::textColourId, Colour (0xffc3c3c3));
            addAndMakeVisible (*label);
        }
        pitch.setText (pressed ? "50.00" : "440.00", dontSendNotification);
        resolution.setText (pressed ? "10000.00" : "352.00", dontSendNotification);

        auto setUp = [this, pressed] (ImageButton& button, const Image& normal, const Image& down)
        {
            button.setImages (false, true, true, normal, 1.0f, Colours::transparentBlack, {}, 1.0f,
                              Colours::transparentBlack, down, 1.0f, Colours::transparentBlack);
            button.setToggleState (pressed, dontSendNotification); // a toggled button shows its pressed image
            addAndMakeVisible (button);
        };
        setUp (select, selectNormal, selectDown);
        setUp (analyze, analyzeNormal, analyzeDown);
        setUp (arrow, analyzeNormal, analyzeDown);
        setUp (reverse, analyzeNormal, analyzeDown);
        setUp (led, load (folder, "led_off", suffix), load (folder, "led_on", suffix));

        addAndMakeVisible (partials);

        scaleChooser.addItemList ({ "100 %", "125 %", "150 %", "200 %" }, 1);
        scaleChooser.setSelectedId (suffix.isEmpty() ? 1 : 4, dontSendNotification);
        addAndMakeVisible (scaleChooser);

        keyboard.setAvailableRange (36, 96); // C2 to C7: 36 white keys of 18 px
        keyboard.setKeyWidth (18.0f);
        if (pressed)
            for (const int note : { 48, 55, 64, 67 })
                keyboardState.noteOn (1, note, 1.0f);
        addAndMakeVisible (keyboard);

        setSize (EditorLayout::window.getWidth(), EditorLayout::window.getHeight());
    }

    void paint (Graphics& g) override
    {
        g.fillAll (Colour (0xffbdbdbd));
        g.drawImage (background, EditorLayout::sourceFace.toFloat());
        g.drawImage (playingBackground, EditorLayout::playingFace.toFloat());
        g.drawImage (keyboardBed, EditorLayout::keyboard.toFloat());

        g.drawImage (presetBar, EditorLayout::presetBar.toFloat());
    }

    void resized() override
    {
        pitchKnob.setBounds (EditorLayout::pitchKnob);
        resolutionKnob.setBounds (EditorLayout::resolutionKnob);
        sample.setBounds (EditorLayout::sampleLabel);
        select.setBounds (EditorLayout::selectButton);
        analyze.setBounds (EditorLayout::analyzeButton);
        pitch.setBounds (EditorLayout::pitchLabel);
        resolution.setBounds (EditorLayout::resolutionLabel);
        arrow.setBounds (EditorLayout::arrowButton);
        led.setBounds (EditorLayout::ledButton);
        reverse.setBounds (EditorLayout::reverseButton);

        const auto knobs = playingKnobs();
        for (size_t i = 0; i < knobs.size(); ++i)
            smallKnobs[(int) i]->setBounds (knobs[i].bounds);

        partials.setBounds (EditorLayout::partialsView);
        scaleChooser.setBounds (EditorLayout::scaleChooser);
        keyboard.setBounds (EditorLayout::keyboardKeys);
    }

private:
    static Image load (const File& folder, const char* name, const String& suffix)
    {
        return ImageFileFormat::loadFrom (folder.getChildFile (name + suffix + ".png"));
    }

    Image background, playingBackground, keyboardBed, presetBar;
    PreviewKnob pitchKnob, resolutionKnob;
    OwnedArray<PreviewKnob> smallKnobs;
    Label sample, pitch, resolution;
    ImageButton select, analyze, arrow, led, reverse;
    PreviewPartials partials;
    ComboBox scaleChooser;
    MidiKeyboardState keyboardState;
    MidiKeyboardComponent keyboard;
};

/** The whole window twice, one above the other: at rest with the default
    values, and with every key pressed, the LED lit, notes held and the knobs
    at their ends. At scale 2 it is drawn from the _2x pictures, as on a
    display of twice the density. */
Image composePreview (const File& folder, int scale)
{
    const String suffix = scale == 1 ? "" : "_2x";
    PreviewWindow rest (folder, suffix, 55, 56, smallKnobsAtRest, false);
    PreviewWindow pressed (folder, suffix, 0, knobFrames - 1, smallKnobsAtEnds, true);
    const int width = rest.getWidth() * scale, height = rest.getHeight() * scale, gap = 10 * scale;

    Image preview (Image::ARGB, width, 2 * height + gap, true);
    Graphics g (preview);
    g.fillAll (Colour (0xff202226));
    g.drawImageAt (rest.createComponentSnapshot (rest.getLocalBounds(), true, (float) scale), 0, 0);
    g.drawImageAt (pressed.createComponentSnapshot (pressed.getLocalBounds(), true, (float) scale), 0, height + gap);
    return preview;
}

/** Every picture by its name without the ".png"; each is written at 1x and,
    drawn again at twice the size, as NAME_2x.png. */
const std::vector<std::pair<const char*, std::function<Image (int scale)>>>& pictures()
{
    static const std::vector<std::pair<const char*, std::function<Image (int)>>> all {
        { "background2", drawBackground },
        { "background_playing", drawPlayingBackground },
        { "keyboard_bed", drawKeyboardBed },
        { "preset_bar", drawPresetBar },
        { "large_knob", [] (int scale) { return drawKnobStrip (largeKnob, scale); } },
        { "small_knob", [] (int scale) { return drawKnobStrip (smallKnob, scale); } },
        { "button_select_normal", [] (int scale) { return drawKey (selectImageSize, selectKey, false, scale); } },
        { "button_select_down", [] (int scale) { return drawKey (selectImageSize, selectKey, true, scale); } },
        { "button_analyze_normal", [] (int scale) { return drawKey (analyzeImageSize, analyzeKey, false, scale); } },
        { "button_analyze_down", [] (int scale) { return drawKey (analyzeImageSize, analyzeKey, true, scale); } },
        { "led_off", [] (int scale) { return drawLed (false, scale); } },
        { "led_on", [] (int scale) { return drawLed (true, scale); } },
    };
    return all;
}

int writePictures (const File& folder)
{
    if (! folder.createDirectory())
    {
        std::cerr << "murvane-art: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    warnAboutMissingTypefaces();

    for (const auto& [name, draw] : pictures())
        for (const int scale : { 1, 2 })
        {
            const auto file = folder.getChildFile (String (name) + (scale == 1 ? ".png" : "_2x.png"));
            if (! writePng (draw (scale), file))
            {
                std::cerr << "murvane-art: cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
        }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const char* usage = "usage: murvane-art [--preview FILE [--preview-scale 2]] FOLDER\n"
                        "Draws the editor's pictures into FOLDER at 1x and 2x; --preview also composes the window\n"
                        "into FILE, from the 2x pictures at twice the size with --preview-scale 2.\n";
    std::string previewPath, folderPath;
    int previewScale = 1;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "-h" || argument == "--help")
        {
            std::cout << usage;
            return 0;
        }

        if (argument == "--preview" && i + 1 < argc)
            previewPath = argv[++i];
        else if (argument == "--preview-scale" && i + 1 < argc && (std::string (argv[i + 1]) == "1" || std::string (argv[i + 1]) == "2"))
            previewScale = std::stoi (argv[++i]);
        else if (folderPath.empty() && argument.rfind ("-", 0) != 0)
            folderPath = argument;
        else
        {
            std::cerr << usage;
            return 2;
        }
    }

    if (folderPath.empty())
    {
        std::cerr << usage;
        return 2;
    }

    ScopedJuceInitialiser_GUI juce;
    const auto folder = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (folderPath.c_str()));

    if (const int status = writePictures (folder); status != 0)
        return status;

    if (! previewPath.empty())
    {
        const auto file = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (previewPath.c_str()));
        if (! writePng (composePreview (folder, previewScale), file))
        {
            std::cerr << "murvane-art: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
