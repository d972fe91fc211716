/*
 * Draws an instrument's zones as rectangles above a keyboard strip, keys across and velocities
 * upward, and turns presses and drags on them into callbacks. show hands in the instrument and the
 * selection; rangesOf and spanOf turn a zone into a rectangle for both painting and hit testing,
 * so the two agree during a drag. A drag changes only the copy in dragRanges, and mouseUp reports
 * it through onRangesChanged; the instrument itself is read, not written. Horizontal places come
 * from the strip, which must outlive this view because the destructor unregisters from it.
 */
#include "instrument/editor/ZoneMapView.h"

#include "instrument/zones/NoteName.h"

#include <algorithm>
#include <cmath>

namespace
{
// How near an edge the mouse grabs it, and the size of the × that removes
// the selected zone.
constexpr float edgeReach = 4.0f;
constexpr float removeSize = 9.0f;
constexpr float nameHeight = 9.5f;   // the smallest text that reads at 100 %

const juce::Colour zoneFill (0xff2f5a73);
const juce::Colour selectedFill (0xff4c9cc6);
const juce::Colour failedFill (0xff8c2c2c);
const juce::Colour zoneOutline (0xff0b0e11);
const juce::Colour rootMark (0xfff2d27a);
const juce::Colour nameColour (0xffe8e6e0);
const juce::Colour hintColour (0xff8a9096);

// A root may lie between two keys: 60.4 is named as 60.
juce::String noteName (double note)
{
    return juce::String (NoteName::format (std::round (note)));
}
} // namespace

ZoneMapView::ZoneMapView (KeyboardStrip& keys) : strip (keys)
{
    setName ("zoneMap");
    setRepaintsOnMouseActivity (false);
    // Observing last: the strip tells of its scrolling and key width.
    strip.addChangeListener (this);
}

ZoneMapView::~ZoneMapView()
{
    strip.removeChangeListener (this);
}

void ZoneMapView::show (std::shared_ptr<const InstalledInstrument> instrument, int selectedZone)
{
    // Compared before the members are overwritten. Pointers are compared, so a new instrument
    // object repaints even if its zones are the same.
    const bool changed = instrument != shown || selectedZone != selected;
    shown = std::move (instrument);
    selected = selectedZone;

    // A zone removed under a drag ends the drag.
    if (shown == nullptr || dragged.zone >= shown->map.size())
        dragged = {};

    if (changed)
        repaint();
}

// The zone under a drag answers with the ranges dragged so far, the others with the installed
// ones. Unless the zone is being dragged, shown must be set and zone must be in its map.
ZoneMapView::Ranges ZoneMapView::rangesOf (int zone) const
{
    if (dragged.zone == zone && zone >= 0)
        return dragRanges;

    const auto& placed = shown->map[zone];
    return { placed.lowKey, placed.highKey, placed.lowVelocity, placed.highVelocity };
}

juce::Rectangle<float> ZoneMapView::keysInSight() const
{
    // The strip's arrows cover the keys beyond them.
    return getLocalBounds().toFloat().reduced ((float) KeyboardStrip::scrollButtonWidth, 0.0f);
}

juce::Rectangle<float> ZoneMapView::spanOf (const Ranges& ranges) const
{
    // The strip and the view share their x; a black key at an end counts
    // whole, as the strip draws it.
    const auto offset = (float) (strip.getX() - getX());
    const auto low = strip.getRectangleForKey (ranges.lowKey);
    const auto high = strip.getRectangleForKey (ranges.highKey);
    const float height = (float) getHeight();
    const auto yOf = [height] (int velocity)
    {
        // A velocity fills the band from its own line up to the next one's, which is why the top
        // is taken at highVelocity + 1. A zone of a single velocity still has height, and one
        // ending at 63 meets one starting at 64 without a gap.
        return height * (1.0f - (float) (velocity - Zone::softestVelocity) / (float) Zone::loudestVelocity);
    };
    return juce::Rectangle<float>::leftTopRightBottom (low.getX() + offset, yOf (ranges.highVelocity + 1),
                                                       high.getRight() + offset, yOf (ranges.lowVelocity));
}

// The part of a zone in sight. No instrument or an index out of range gives an empty rectangle,
// which contains no point, so callers may pass a selection that matches no zone.
juce::Rectangle<float> ZoneMapView::getSpan (int zone) const
{
    if (shown == nullptr || zone < 0 || zone >= shown->map.size())
        return {};
    return spanOf (rangesOf (zone)).getIntersection (keysInSight());
}

// The last zone left cannot be removed from here.
bool ZoneMapView::removable() const
{
    return shown != nullptr && shown->map.size() > 1;
}

juce::Rectangle<float> ZoneMapView::getRemoveButton (int zone) const
{
    const auto span = getSpan (zone);

    // A zone in sight for less than 18 across or 9 high gets no button, so that some of it is left
    // to press and drag.
    if (zone != selected || ! removable() || span.getWidth() < 2.0f * removeSize || span.getHeight() < removeSize)
        return {};

    // Placed from the part in sight, so the button stays reachable when the zone's right end is
    // scrolled away. With that part ending at 100, it runs from 90 to 99.
    return { span.getRight() - removeSize - 1.0f, span.getCentreY() - removeSize / 2.0f, removeSize, removeSize };
}

int ZoneMapView::keyAt (float x) const
{
    // Across the strip's top, where its black keys are.
    return strip.keyAt ({ x + (float) (getX() - strip.getX()), 0.0f });
}

int ZoneMapView::velocityAt (float y) const
{
    // A drag can leave the view, so y is held to its ends; the 1 avoids dividing by zero in a view
    // without height.
    const float share = 1.0f - juce::jlimit (0.0f, 1.0f, y / (float) std::max (1, getHeight()));
    return juce::jlimit (Zone::softestVelocity, Zone::loudestVelocity,
                         Zone::softestVelocity + (int) std::lround (share * (float) Zone::loudestVelocity));
}

std::optional<int> ZoneMapView::zoneAt (juce::Point<float> position) const
{
    if (shown == nullptr)
        return std::nullopt;

    // The selected zone is drawn on top, so it is found first.
    if (getSpan (selected).contains (position))
        return selected;

    // Backwards, because paint draws later zones over earlier ones: where zones overlap, the one
    // seen is the one found.
    for (int zone = shown->map.size() - 1; zone >= 0; --zone)
        if (getSpan (zone).contains (position))
            return zone;

    return std::nullopt;
}

ZoneMapView::Grab ZoneMapView::grabAt (juce::Point<float> position) const
{
    const auto zone = zoneAt (position);

    // Tested before the edges, as the button overlaps the right edge's reach: a press 3 from the
    // right, at the button's height, removes the zone rather than dragging it.
    if (! zone || getRemoveButton (*zone).contains (position))
        return { zone.value_or (-1), Edge::none };

    const auto span = getSpan (*zone);
    // The same zone without the cut to the keys in sight; where its end differs from the span's,
    // that edge is scrolled away.
    const auto whole = spanOf (rangesOf (*zone));

    // Edges out of sight (scrolled away, or the view's own) are not grabbed
    // where they are cut off.
    if (position.x - span.getX() < edgeReach && std::abs (span.getX() - whole.getX()) < 0.5f)
        return { *zone, Edge::low };
    // Reached after the low edge, which wins where both are near. In a zone 6 wide, a point 3 in
    // takes the low edge and one 5 in the high edge. At a corner, either side wins over the top
    // and bottom.
    if (span.getRight() - position.x < edgeReach && std::abs (span.getRight() - whole.getRight()) < 0.5f)
        return { *zone, Edge::high };
    if (span.getBottom() - position.y < edgeReach && span.getBottom() < (float) getHeight() - 0.5f)
        return { *zone, Edge::bottom };
    if (position.y - span.getY() < edgeReach && span.getY() > 0.5f)
        return { *zone, Edge::top };

    return { *zone, Edge::none };
}

void ZoneMapView::mouseMove (const juce::MouseEvent& event)
{
    // The same test as in mouseDown, so the cursor tells what a press here would take hold of.
    const auto grab = grabAt (event.position);
    const bool across = grab.edge == Edge::low || grab.edge == Edge::high;
    const bool upDown = grab.edge == Edge::bottom || grab.edge == Edge::top;
    setMouseCursor (across   ? juce::MouseCursor::LeftRightResizeCursor
                    : upDown ? juce::MouseCursor::UpDownResizeCursor
                             : juce::MouseCursor::NormalCursor);
}

void ZoneMapView::mouseDown (const juce::MouseEvent& event)
{
    dragged = {};
    moved = false;
    const auto grab = grabAt (event.position);

    if (grab.zone < 0)
        return;

    // Only the selected zone has a button, so a first press on another zone selects it and cannot
    // remove it. The press ends here, with no selection or drag after the removal.
    if (getRemoveButton (grab.zone).contains (event.position))
    {
        if (onRemoveClicked)
            onRemoveClicked (grab.zone);
        return;
    }

    if (grab.zone != selected && onZoneClicked)
        onZoneClicked (grab.zone);

    if (grab.edge != Edge::none)
    {
        // Filled before dragged is set: the other way round, rangesOf would hand back the copy
        // left from the drag before.
        dragRanges = rangesOf (grab.zone);
        dragged = grab;
    }
}

void ZoneMapView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragged.zone < 0)
        return;

    auto& r = dragRanges;
    const int key = keyAt (event.position.x);
    const int velocity = velocityAt (event.position.y);

    // An edge stops at the other one: a zone keeps at least one key and
    // one velocity.
    switch (dragged.edge)
    {
        // Dragged to key 64 in a zone whose high key is 60, the low key becomes 60, and the zone
        // is one key wide.
        case Edge::low: r.lowKey = std::min (key, r.highKey); break;
        case Edge::high: r.highKey = std::max (key, r.lowKey); break;
        case Edge::bottom: r.lowVelocity = std::min (velocity, r.highVelocity); break;
        case Edge::top: r.highVelocity = std::max (velocity - 1, r.lowVelocity); break;
        case Edge::none: break;
    }

    // Tells a drag from a plain press, which must not report ranges when the button is let go.
    moved = true;
    repaint();
}

void ZoneMapView::mouseUp (const juce::MouseEvent&)
{
    const auto released = dragged;
    const auto ranges = dragRanges;
    // Cleared before the callback, so that a show made from it is drawn with the installed ranges
    // and not the dragged copy.
    dragged = {};

    if (released.zone >= 0 && moved && onRangesChanged)
        onRangesChanged (released.zone, ranges);

    repaint();
}

void ZoneMapView::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Scrolling belongs to the strip; the event is moved into its coordinates first, as if the
    // wheel had turned over it.
    strip.mouseWheelMove (event.getEventRelativeTo (&strip), wheel);
}

juce::String ZoneMapView::tooltipAt (juce::Point<float> position) const
{
    // A single zone with no path is an instrument without a sample, and paint tests for the same
    // thing.
    if (shown == nullptr || (shown->map.size() == 1 && shown->sounds.front()->path.isEmpty()))
        return "Drop samples on a key to add zones rooted there.";

    const auto zone = zoneAt (position);

    if (! zone)
        return "No zone plays these keys. Drop samples on a key to add a zone rooted there.";

    if (getRemoveButton (*zone).contains (position))
        return "Remove this zone";

    const auto& placed = shown->map[*zone];
    const auto& sound = *shown->sounds[(size_t) *zone];
    // A path that is not absolute is shown as it stands, since juce::File expects an absolute one.
    const auto file = juce::File::isAbsolutePath (sound.path) ? juce::File (sound.path).getFileName() : sound.path;

    if (sound.hasFailed())
        return file + " could not be loaded: " + sound.reason + ".";

    return file + ", root " + noteName (placed.root) + ": keys " + noteName (placed.lowKey) + " to "
           + noteName (placed.highKey) + ", velocities " + juce::String (placed.lowVelocity) + " to "
           + juce::String (placed.highVelocity) + ". Click to edit it, drag its edges to change them.";
}

void ZoneMapView::paint (juce::Graphics& g)
{
    if (shown == nullptr)
        return;

    if (shown->map.size() == 1 && shown->sounds.front()->path.isEmpty())
    {
        g.setColour (hintColour);
        g.setFont (juce::Font (10.0f));
        g.drawText ("Drop samples on a key to add zones", getLocalBounds(), juce::Justification::centred);
        return;
    }

    // paintZone draws whole spans. The clip keeps them from under the strip's arrows, and a zone
    // scrolled partly away runs out of sight instead of closing with an outline there.
    g.reduceClipRegion (keysInSight().toNearestInt());

    for (int zone = 0; zone < shown->map.size(); ++zone)
        if (zone != selected)
            paintZone (g, zone);

    if (selected < shown->map.size())
        paintZone (g, selected);
}

void ZoneMapView::paintZone (juce::Graphics& g, int zone)
{
    const auto span = spanOf (rangesOf (zone));
    const auto& sound = *shown->sounds[(size_t) zone];
    const bool failed = sound.hasFailed();
    const bool isSelected = zone == selected;

    // A failure's colour wins over the selection's, which then shows as a brighter red.
    g.setColour (failed ? failedFill.brighter (isSelected ? 0.4f : 0.0f) : isSelected ? selectedFill : zoneFill);
    g.fillRect (span.reduced (0.5f));
    g.setColour (isSelected ? nameColour : zoneOutline);
    g.drawRect (span.reduced (0.5f), 1.0f);

    // The root key: a mark across the span, where the key lies.
    const int root = shown->map[zone].rootKey();
    // The mark's place across comes from the root key alone, its height from the zone's span.
    const auto rootKey = strip.getRectangleForKey (root).translated ((float) (strip.getX() - getX()), 0.0f);
    g.setColour (rootMark);
    g.fillRect (juce::Rectangle<float> (rootKey.getCentreX() - 1.0f, span.getY() + 1.0f, 2.0f, span.getHeight() - 2.0f));

    // The root's name (or the failure's mark) beside it, where it fits.
    const auto label = failed ? "! " + noteName (shown->map[zone].root) : noteName (shown->map[zone].root);
    const juce::Font font (nameHeight, juce::Font::bold);
    const float width = (float) font.getStringWidth (label) + 4.0f;

    if (span.getHeight() >= nameHeight)
    {
        auto text = juce::Rectangle<float> (rootKey.getCentreX() + 2.0f, span.getY(), width, span.getHeight());
        // The label moves to the left of the mark when it would pass the zone's end or run into
        // the remove button's room. With the mark at 100, a label 20 wide and a selected,
        // removable zone ending at 125, it would end at 122, past 115, so it starts at 78.
        if (text.getRight() > span.getRight() - (isSelected && removable() ? removeSize + 1.0f : 0.0f))
            text.setX (rootKey.getCentreX() - 2.0f - width);

        // Once moved, the label may stick out on the left. It is then drawn only if the zone is at
        // least twice as wide as the label.
        if (text.getX() >= span.getX() || span.getWidth() >= width * 2.0f)
        {
            g.setColour (nameColour);
            g.setFont (font);
            g.drawText (label, text, juce::Justification::centredLeft, false);
        }
    }

    if (const auto remove = getRemoveButton (zone); ! remove.isEmpty())
    {
        g.setColour (zoneOutline.withAlpha (0.6f));
        g.fillRoundedRectangle (remove, 2.0f);
        g.setColour (nameColour);
        const auto cross = remove.reduced (2.5f);
        g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.5f);
        g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, 1.5f);
    }
}
