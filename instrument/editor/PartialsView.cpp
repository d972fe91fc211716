/*
 * Paints a sound's partials in two layers: a cached picture, and over it the playheads and the
 * hold marker. The setters store what changed and ask for a repaint; those that alter the picture
 * also set cacheStale, on which paint() rebuilds it through redrawCache(). The mouse handlers
 * don't move the marker themselves: they report a percentage through the callbacks, and the marker
 * follows once setHoldPercent() is called.
 */
#include "instrument/editor/PartialsView.h"

#include "instrument/zones/NoteName.h"

#include <cmath>

namespace
{
    const juce::Colour partialColour (0xff7fd3ff);
    const juce::Colour playheadColour (0xccffffff);
    const juce::Colour holdColour (0xffffb347);
    const juce::Colour textColour (0xffc3c3c3);

    // Small enough to leave the partials visible, large enough to read at 100 %.
    constexpr float axisFontHeight = 9.5f;

    // Time labels stay at least this far apart, in points.
    constexpr float leastTimeLabelGap = 40.0f;

    /** The overview's brightness as an image: the partials' colour, its
        alpha the brightness (so the display's well shows through). */
    juce::Image colour (const PartialsOverview& overview)
    {
        // Cleared to transparent, so the cells of zero brightness skipped below need no write.
        juce::Image image (juce::Image::ARGB, overview.width, overview.height, true);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // Any partial starts at a quarter of full alpha and just over half brightness, so that
        // faint ones can still be seen; b = 1 gives the plain colour.
        for (int y = 0; y < overview.height; ++y)
            for (int x = 0; x < overview.width; ++x)
                if (const float b = overview.at (x, y); b > 0.0f)
                    pixels.setPixelColour (x, y, partialColour.withMultipliedBrightness (0.55f + 0.45f * b)
                                                                .withAlpha (0.25f + 0.75f * b));
        return image;
    }
}

PartialsView::PartialsView()
{
    // Zero is a valid time, the sound's start, so silent slots have to be negative.
    playheadTimes.fill (-1.0f);
    setOpaque (false);
}

void PartialsView::setOverview (std::shared_ptr<const PartialsOverview> newOverview)
{
    // Compared by pointer, not by content: a changed picture has to arrive as a new object.
    if (newOverview == overview)
        return;

    overview = std::move (newOverview);
    // Coloured once here, at the grid's own size; redrawCache() only scales it. Without partials
    // the image is null and is not drawn.
    partialsImage = overview != nullptr && overview->numPartials > 0 ? colour (*overview) : juce::Image();
    cacheStale = true;
    repaint();
}

void PartialsView::setPlayheads (const Playheads& playheads)
{
    if (playheads == playheadTimes)
        return;

    // The cache stays valid here, as playheads are painted over it in each frame.
    playheadTimes = playheads;
    repaint();
}

void PartialsView::setHoldPercent (double percent)
{
    if (percent == holdPercent)
        return;

    holdPercent = percent;
    repaint();
}

void PartialsView::setMessage (const juce::String& text)
{
    if (text == message)
        return;

    message = text;
    // The message is part of the cached picture, and also decides whether the axes and the count
    // are drawn.
    cacheStale = true;
    repaint();
}

float PartialsView::xOfTime (double seconds) const noexcept
{
    if (overview == nullptr || overview->length <= 0.0)
        return 0.0f;

    // Not clamped: a time past the sound's end lands beyond the right edge.
    return (float) (seconds / overview->length * getWidth());
}

double PartialsView::percentAt (float x) const noexcept
{
    // Clamped because a drag can go on outside the view: at a width of 200, x = 50 gives 25 and x
    // = -10 gives 0.
    return juce::jlimit (0.0, 100.0, 100.0 * x / juce::jmax (1, getWidth()));
}

void PartialsView::resized()
{
    cacheStale = true;
}

void PartialsView::paint (juce::Graphics& g)
{
    // The scale can differ from one paint to the next, for instance on another display, so the
    // cache is rebuilt to match the physical pixels and its text stays sharp.
    const float pixelsPerPoint = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (cacheStale || pixelsPerPoint != cachedPixelsPerPoint)
        redrawCache (pixelsPerPoint);

    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (cache, getLocalBounds().toFloat());

    if (overview == nullptr || overview->length <= 0.0)
        return;

    const float height = (float) getHeight();
    g.setColour (playheadColour);

    for (const float time : playheadTimes)
        if (time >= 0.0f)
            g.fillRect (juce::Rectangle<float> (xOfTime (time), 0.0f, 1.0f, height));

    if (holdPercent >= 0.0)
    {
        const auto x = (float) (holdPercent / 100.0 * getWidth());
        g.setColour (holdColour);
        g.fillRect (juce::Rectangle<float> (x - 0.75f, 0.0f, 1.5f, height));
        g.fillRect (juce::Rectangle<float> (x - 3.0f, 0.0f, 6.0f, 3.0f));
        g.fillRect (juce::Rectangle<float> (x - 3.0f, height - 3.0f, 6.0f, 3.0f));
    }
}

void PartialsView::redrawCache (float pixelsPerPoint)
{
    cachedPixelsPerPoint = pixelsPerPoint;
    cacheStale = false;

    const int width = juce::jmax (1, juce::roundToInt (getWidth() * pixelsPerPoint));
    const int height = juce::jmax (1, juce::roundToInt (getHeight() * pixelsPerPoint));

    // An image of the right size is reused, but must be cleared: the drawing is partly transparent
    // and would build up over the old picture.
    if (cache.getWidth() != width || cache.getHeight() != height)
        cache = juce::Image (juce::Image::ARGB, width, height, true);
    else
        cache.clear (cache.getBounds());

    juce::Graphics g (cache);
    // Lets the drawing below work in the view's own coordinates. The factor comes from the rounded
    // size, not from pixelsPerPoint, so that the picture fills the image exactly: 101 points at
    // 1.25 make 126 pixels, a factor of about 1.2475.
    g.addTransform (juce::AffineTransform::scale ((float) width / juce::jmax (1, getWidth()),
                                                  (float) height / juce::jmax (1, getHeight())));

    if (partialsImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (partialsImage, getLocalBounds().toFloat());
    }

    drawAxes (g);
    drawMessage (g);
}

std::vector<PartialsView::AxisLabel> PartialsView::noteLabels() const
{
    std::vector<AxisLabel> labels;

    for (int octave = 0; octave <= 8; octave += 2)
    {
        // Octave 0 gives note 12 and octave 4 gives note 60.
        const double note = 12.0 * (octave + 1);
        const auto y = (float) (PartialsOverview::rowFraction (NoteName::frequencyOf (note)) * getHeight());

        // The text sits above its line, so a line too near the top would have its label cut off.
        // This also drops notes beyond the axis, whose row lies outside the view.
        if (y > axisFontHeight && y < (float) getHeight() - axisFontHeight)
            labels.push_back ({ juce::String (NoteName::format (note)), y });
    }

    return labels;
}

std::vector<PartialsView::AxisLabel> PartialsView::timeLabels() const
{
    std::vector<AxisLabel> labels;

    if (overview == nullptr || overview->length <= 0.0 || overview->numPartials == 0 || getWidth() <= 0)
        return labels;

    const double secondsPerPoint = overview->length / getWidth();
    double step = 60.0;

    // The steps ascend, so the first one wide enough is the smallest; 60 s remains when none is.
    // With 8 s across 400 points, 0.5 s spans only 25 points, so 1 s, spanning 50, is taken.
    for (const double candidate : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0 })
        if (candidate / secondsPerPoint >= leastTimeLabelGap)
        {
            step = candidate;
            break;
        }

    // Starts at 1, as the left edge belongs to the note names. Multiplying instead of adding up
    // keeps rounding errors from growing, and a label within 20 points of the right edge is left
    // out for want of room.
    for (int i = 1; i * step < overview->length; ++i)
        if (const float x = xOfTime (i * step); x < (float) getWidth() - leastTimeLabelGap / 2.0f)
            labels.push_back ({ juce::String (i * step, step < 1.0 ? 1 : 0) + " s", x });

    return labels;
}

void PartialsView::drawAxes (juce::Graphics& g) const
{
    // Axes mark a sound: over a message or an empty well they are clutter.
    if (message.isNotEmpty() || overview == nullptr || overview->numPartials == 0)
        return;

    g.setFont (juce::Font (axisFontHeight));

    for (const auto& label : noteLabels())
    {
        g.setColour (textColour.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (0.0f, label.position, (float) getWidth(), 1.0f));
        g.setColour (textColour.withAlpha (0.75f));
        g.drawText (label.text, juce::Rectangle<float> (3.0f, label.position - axisFontHeight - 1.0f, 30.0f, axisFontHeight + 1.0f),
                    juce::Justification::bottomLeft, false);
    }

    // Along the top: the bottom right holds the count of partials.
    for (const auto& label : timeLabels())
    {
        g.setColour (textColour.withAlpha (0.15f));
        g.fillRect (juce::Rectangle<float> (label.position, 0.0f, 1.0f, (float) getHeight()));
        g.setColour (textColour.withAlpha (0.75f));
        g.drawText (label.text, juce::Rectangle<float> (label.position + 2.0f, 1.0f, 40.0f, axisFontHeight + 1.0f),
                    juce::Justification::topLeft, false);
    }
}

void PartialsView::drawMessage (juce::Graphics& g) const
{
    g.setFont (juce::Font (10.5f));

    if (overview != nullptr && overview->numPartials > 0 && message.isEmpty())
    {
        g.setColour (textColour.withAlpha (0.8f));
        g.drawText (juce::String (overview->numPartials) + " partials, " + juce::String (overview->length, 2) + " s",
                    getLocalBounds().reduced (4, 2), juce::Justification::bottomRight, false);
    }

    if (message.isNotEmpty())
    {
        const auto area = getLocalBounds().reduced (6, 4);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (getLocalBounds());
        g.setColour (textColour);
        // Wraps to at most four lines and may squeeze the text to 80 % of its width to fit.
        g.drawFittedText (message, area, juce::Justification::centred, 4, 0.8f);
    }
}

void PartialsView::mouseDown (const juce::MouseEvent& event)
{
    // Decided once per press and kept until mouseUp(), so a drag that was reported as started is
    // also reported as ended, even if the hold point is switched off in between.
    draggingHold = holdPercent >= 0.0 && overview != nullptr && overview->numPartials > 0;

    if (! draggingHold)
        return;

    if (onHoldDragStarted)
        onHoldDragStarted();

    // A press alone already reports the position under the mouse, after the start has been
    // announced.
    mouseDrag (event);
}

void PartialsView::mouseDrag (const juce::MouseEvent& event)
{
    if (draggingHold && onHoldDragged)
        onHoldDragged (percentAt (event.position.x));
}

void PartialsView::mouseUp (const juce::MouseEvent&)
{
    if (draggingHold && onHoldDragEnded)
        onHoldDragEnded();

    draggingHold = false;
}
