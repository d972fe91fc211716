/*
 * Builds and runs the instrument's window. Its controls live in one content component laid out in
 * fixed coordinates, which resized() scales as a whole. A user's edit goes into the parameter set
 * as a host gesture, and parameter changes come back through onParameterUpdated, which gathers
 * bits and posts a refresh for showParameters. The sound's state is polled instead: timerCallback
 * asks the processor for it 30 times a second and redraws the name, lamp and picture when the
 * installed version differs from shownVersion. Chosen or dropped files have their pitch detected
 * in the background before they are loaded or added as zones, except on a key, which gives the
 * pitch itself.
 */
#include "instrument/editor/MurvaneAudioProcessorEditor.h"

#include "EditorImagesBinaryData.h"
#include "ResourcesBinaryData.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"
#include "instrument/ParameterTable.h"
#include "instrument/editor/EditorLayout.h"
#include "instrument/editor/KeyboardStrip.h"
#include "instrument/editor/ParameterChooser.h"
#include "instrument/editor/ParameterSwitch.h"
#include "instrument/editor/SampleDisplay.h"
#include "instrument/editor/UserSettingsFile.h"
#include "instrument/voices/HoldParameter.h"
#include "instrument/loading/SampleFileReader.h"
#include "instrument/loading/SamplePitch.h"
#include "instrument/zones/NoteName.h"
#include "tovrin/core/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

const char* const MurvaneAudioProcessorEditor::background2_png = EditorImages::background2_png;
const int MurvaneAudioProcessorEditor::background2_pngSize = EditorImages::background2_pngSize;
const char* const MurvaneAudioProcessorEditor::led_off_png = EditorImages::led_off_png;
const int MurvaneAudioProcessorEditor::led_off_pngSize = EditorImages::led_off_pngSize;
const char* const MurvaneAudioProcessorEditor::led_on_png = EditorImages::led_on_png;
const int MurvaneAudioProcessorEditor::led_on_pngSize = EditorImages::led_on_pngSize;

namespace
{

const std::string& pitchName = ParameterNames::samplePitch;
const std::string& resolutionName = ParameterNames::resolution;
const std::string& pathName = ParameterNames::samplePath;
const std::string& reverseName = ParameterNames::reverse;
const std::string& holdName = ParameterNames::hold;


const juce::Colour typedTextColour (0xffc3c3c3);

// A fixed count of decimals keeps the displays steady: 440 is shown as "440.00".
juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}

/** The number a user typed, with or without a unit after it ("440",
    "12.5 Hz"); none when the text does not start with one. */
std::optional<double> typedNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Takes the longest start made of characters a number can contain, so "12.5 Hz" yields "12.5"
    // and "A4" yields nothing. The digit test below then turns away leftovers such as "-" or "e".
    const auto number = trimmed.initialSectionContainingOnly ("0123456789.-+eE");

    if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto utf8 = number.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    // A note name like "E4" passes the checks above, since E and 4 both occur in numbers, but
    // strtod reads nothing from it and leaves end at the start. It must give none here, so that
    // labelTextChanged goes on to look it up as a name. A number too large for a double, such as
    // "1e999", comes back infinite and is refused too.
    if (end == utf8.c_str() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// About a semitone per ten pixels of drag on the frequency knobs.
double semitoneDrag (double lowest, double highest)
{
    // The octaves between the two ends, times 12 semitones, times 10 pixels. From 20 to 20000 that
    // is log2 (1000) = 9.97 octaves, about 1196 pixels for the whole range. Both ends must be
    // above zero.
    return 10.0 * 12.0 * std::log2 (highest / lowest);
}

// Shared by all editors in the process, and in force until it is set again. An empty File means
// there is no override, and getSettingsFile then answers with the user's own file.
juce::File settingsFileOverride;

juce::Image imageFrom (const char* data, int size)
{
    // The cache hands back a picture it still holds for this data, so switching between the two
    // picture sizes need not decode it again.
    return juce::ImageCache::getFromMemory (data, size);
}

} // namespace

// The order of the steps matters. useImagesFor needs the five buttons, the zone map is built on
// the keyboard strip, and timerCallback uses the preset bar and the map. setScale comes near the
// end because it sets the size, and resized() uses the controls without checking that they exist.
MurvaneAudioProcessorEditor::MurvaneAudioProcessorEditor (MurvaneAudioProcessor* processorToEdit,
                                                          tovrin::ConcurrentParameterSet& parameterSet,
                                                          std::unique_ptr<tovrin::ResourceCache> cache)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      parameters (parameterSet),
      resources (std::move (cache))
{
    pitchKnob = std::make_unique<tovrin::ImageKnobLarge> (parameters, pitchName, resources.get(), "large_knob");
    pitchKnob->setName ("knob");
    content.addAndMakeVisible (*pitchKnob);

    resolutionKnob = std::make_unique<tovrin::ImageKnobLarge> (parameters, resolutionName, resources.get(), "large_knob");
    resolutionKnob->setName ("knob");
    content.addAndMakeVisible (*resolutionKnob);

    // Hosts record a drag as one touch of the parameter.
    pitchKnob->setGestureTarget (processor);
    resolutionKnob->setGestureTarget (processor);

    sampleLbl = std::make_unique<SampleDisplay>();
    content.addAndMakeVisible (*sampleLbl);
    sampleLbl->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.5f, juce::Font::plain));
    sampleLbl->setJustificationType (juce::Justification::centredLeft);
    sampleLbl->setEditable (false, false, false);
    // Alpha is the first byte of these colours: 0x00 at the front makes the background fully
    // transparent, so the face's picture shows through.
    sampleLbl->setColour (juce::Label::backgroundColourId, juce::Colour (0x009f9d9d));
    sampleLbl->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    sampleLbl->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    selectBtn = std::make_unique<juce::ImageButton> ("selectBtn");
    content.addAndMakeVisible (*selectBtn);

    analyzeBtn = std::make_unique<juce::ImageButton> ("analyzeBtn");
    content.addAndMakeVisible (*analyzeBtn);

    // The text is a placeholder here and in resolutionLbl; showParameters writes the real values
    // further down in this constructor.
    pitchLbl = std::make_unique<juce::Label> ("pitchLbl", TRANS ("20k"));
    content.addAndMakeVisible (*pitchLbl);
    setUpNumberLabel (*pitchLbl);
    pitchLbl->setColour (juce::Label::textColourId, juce::Colour (0xf2c3c3c3));

    resolutionLbl = std::make_unique<juce::Label> ("resolutionLbl", TRANS ("20k"));
    content.addAndMakeVisible (*resolutionLbl);
    setUpNumberLabel (*resolutionLbl);
    resolutionLbl->setColour (juce::Label::textColourId, juce::Colour (0xffc3c3c3));
    resolutionLbl->setColour (juce::Label::outlineColourId, juce::Colour (0x00ffffff));

    // Named like the analyze button, as it always has been.
    pitchToResolutionBtn = std::make_unique<juce::ImageButton> ("analyzeBtn");
    content.addAndMakeVisible (*pitchToResolutionBtn);

    ledBtn = std::make_unique<juce::ImageButton> ("ledBtn");
    content.addAndMakeVisible (*ledBtn);
    setUpImageButton (*ledBtn, led_off_png, led_off_pngSize, led_on_png, led_on_pngSize);

    reverseBtn = std::make_unique<juce::ImageButton> ("reverseBtn");
    content.addAndMakeVisible (*reverseBtn);

    // The five share one listener, and buttonClicked tells them apart by address. The lamp is
    // among them, but it has no branch there, so a click on it changes nothing.
    for (auto* button : { selectBtn.get(), analyzeBtn.get(), pitchToResolutionBtn.get(), ledBtn.get(), reverseBtn.get() })
    {
        button->setButtonText (TRANS ("new button"));
        button->addListener (this);
    }

    setUpLookAndFeel();
    // Starts with the single-size pictures, as the density of the screen is not known yet.
    // paintFaces changes to the large ones at the first paint that needs them.
    useImagesFor (1.0f);

    reverseBtn->setClickingTogglesState (true);
    // Without a notification, or showing the stored value would count as a click and write the
    // parameter back.
    reverseBtn->setToggleState (parameters.get (reverseName)->getValue() != 0.0, juce::dontSendNotification);

    // Tuning: about a semitone per ten pixels of drag.
    pitchKnob->setDragDistance (semitoneDrag (parameters.get (pitchName)->getMinValue(), parameters.get (pitchName)->getMaxValue()));
    resolutionKnob->setDragDistance (semitoneDrag (parameters.get (resolutionName)->getMinValue(),
                                                   parameters.get (resolutionName)->getMaxValue()));
    sampleLbl->setMinimumHorizontalScale (1.0f);

    // setUpKeyboard must come before setUpZoneMap, which hands the strip to the map. The preset
    // bar's callback uses the strip as well.
    setUpPlayingFace();
    setUpKeyboard();
    setUpZoneMap();
    setUpScaleChooser();
    presetBar = std::make_unique<PresetBar> (*processor);
    presetBar->setBounds (EditorLayout::presetBar);
    // The name field had the focus while the user typed. Giving it to the strip afterwards lets
    // the computer's keys play notes again.
    presetBar->onNameFieldClosed = [this] { keyboardStrip->grabKeyboardFocus(); };
    content.addAndMakeVisible (*presetBar);
    addAndMakeVisible (content);

    // Observing starts once the controls exist, because a refresh writes into them. The destructor
    // walks the same list to stop observing: a name added here must be added there too, or the
    // parameter would keep a pointer to a deleted window.
    for (const auto* name : { &pitchName, &resolutionName, &reverseName, &pathName, &holdName })
        if (auto* parameter = parameters.get (*name))
            parameter->addObserver (this);

    // Reverse is left out of the mask because its button was set above.
    showParameters (resolutionChanged | pitchChanged | pathChanged | holdChanged);

    // A click must not flip the lamp: its toggle state belongs to updateLed.
    ledBtn->setClickingTogglesState (false);
    updateLed();

    // The host may resize the window: it keeps its proportions, from 100 to
    // 200 %.
    constrainer.setFixedAspectRatio ((double) baseWidth / baseHeight);
    // These limits match the 1.0 to 2.0 that resized(), setScale and rememberedScale clamp to.
    // Change them together.
    constrainer.setSizeLimits (baseWidth, baseHeight, baseWidth * 2, baseHeight * 2);
    setConstrainer (&constrainer);
    setResizable (true, false);
    // Never larger than the screen it opens on, which may be smaller than
    // the one the user chose the size on.
    setScale (std::min (rememberedScale(), largestScaleOnScreen()), false);

    // Called once directly, so that the window opens with its state filled in instead of waiting
    // for the first tick.
    timerCallback();
    startTimerHz (30);
}

// Goes through the parameter table and makes a control for each row that asks for one. Rows of the
// play page get a small knob here; the others go to setUpPageControl. Both paths enter the control
// in placedControls, which showPage uses to decide what is visible.
void MurvaneAudioProcessorEditor::setUpPlayingFace()
{
    // Under the pages' controls, over the first page's background.
    content.addAndMakeVisible (playingPages);
    // The look is set by pointer and not owned by the component, so the destructor takes it off
    // again.
    playingPages.setLookAndFeel (&pageLook);

    for (const auto& row : ParameterTable::rows())
    {
        // Passes over rows without a playing part, rows whose control is not to be shown, and rows
        // whose parameter is not in this set. The later code relies on this and uses row.playing
        // unchecked.
        if (! row.playing || ! row.playing->control.shown() || parameters.get (row.name) == nullptr)
            continue;

        if (row.playing->control.page != ParameterTable::Page::play)
        {
            setUpPageControl (row);
            continue;
        }

        auto control = std::make_unique<tovrin::ImageKnob> (parameters, row.name, resources.get(), "small_knob");
        control->setName (row.name);
        control->setGestureTarget (processor);
        control->setDragDistance (200.0);
        control->setBounds (EditorLayout::playingKnobs[(size_t) row.playing->control.cell]);
        content.addAndMakeVisible (*control);
        // placedControls holds plain pointers; playingKnobs owns the knob. Moving the unique_ptr
        // on the next line leaves the knob at the same address, so the pointer stays good. The
        // row's address is kept as well, so the table must outlive the window.
        placedControls.push_back ({ control.get(), &row });
        playingKnobs.push_back (std::move (control));
    }

    // Must follow the loop, because it attaches the readout to the knobs that are in playingKnobs
    // by now.
    setUpKnobReadout();
    playingPages.onPageChanged = [this] (ParameterTable::Page page) { showPage (page); };
    playingPages.setPage ((ParameterTable::Page) std::clamp (processor->getShownPage(), 0, EditorLayout::pageCount - 1));
    // Called directly as well, so that the controls' visibility is set at the start even if
    // setPage reports no change.
    showPage (playingPages.getPage());

    content.addAndMakeVisible (partialsView);
    partialsView.setTooltip ("The partials over time (across) and frequency (up). "
                             "With Hold on, drag to move the hold point.");

    // The three callbacks make one drag one gesture for the host: its start, any number of values,
    // then its end. A value set outside the pair would not belong to the gesture.
    partialsView.onHoldDragStarted = [this] { processor->beginGesture (parameters.get (holdName)); };
    partialsView.onHoldDragged = [this] (double percent) { parameters.set (holdName, percent, nullptr); };
    partialsView.onHoldDragEnded = [this] { processor->endGesture (parameters.get (holdName)); };
}

namespace
{
/** A page's caption for a parameter: its name, or on a table the words
    after the row's number ("Mod 1 Source": "SOURCE"). */
juce::String captionOf (const std::string& name, bool inTable)
{
    auto caption = juce::String::fromUTF8 (name.c_str());

    if (inTable)
    {
        juce::StringArray words;
        words.addTokens (caption, " ", "");
        // Looks for the first word made of digits alone. "Mod 1 Source" splits into Mod, 1 and
        // Source; the number is at index 1, one word follows it, and "Source" is kept. A name
        // without such a word keeps all its words.
        const auto number = std::find_if (words.begin(), words.end(), [] (const juce::String& word)
                                          { return word.containsOnly ("0123456789"); });
        if (number != words.end())
            caption = juce::StringArray (number + 1, (int) (words.end() - number - 1)).joinIntoString (" ");
    }

    return caption.toUpperCase();
}

// Kinds other than toggle and choice fall to the knob, and so would a kind added to the table
// later.
EditorLayout::ControlShape shapeOf (ParameterTable::Kind kind)
{
    switch (kind)
    {
        case ParameterTable::Kind::toggle: return EditorLayout::ControlShape::toggle;
        case ParameterTable::Kind::choice: return EditorLayout::ControlShape::chooser;
        default: return EditorLayout::ControlShape::knob;
    }
}
} // namespace

// Makes the switch, chooser or knob for one row of a page other than the play page, and its
// captions. The controls are added as hidden children and stay so until showPage turns to their
// page.
void MurvaneAudioProcessorEditor::setUpPageControl (const ParameterTable::Row& row)
{
    const auto page = row.playing->control.page;
    const int cell = row.playing->control.cell;
    const auto shape = shapeOf (row.kind);
    const auto& grid = EditorLayout::pageGrids[(size_t) page];
    const auto place = EditorLayout::pageCell ((int) page, cell, shape);
    std::unique_ptr<juce::Component> made;

    if (shape == EditorLayout::ControlShape::toggle)
    {
        auto control = std::make_unique<ParameterSwitch> (parameters, row.name);
        control->setGestureTarget (processor);
        made = std::move (control);
    }
    else if (shape == EditorLayout::ControlShape::chooser)
    {
        auto control = std::make_unique<ParameterChooser> (parameters, row.name);
        control->setGestureTarget (processor);
        // The chooser is a child of content, not of playingPages, so it does not inherit the look
        // set there and needs it set here.
        control->setLookAndFeel (&pageLook);
        made = std::move (control);
    }
    else
    {
        auto control = std::make_unique<tovrin::ImageKnob> (parameters, row.name, resources.get(), "small_knob");
        control->setGestureTarget (processor);
        control->setDragDistance (200.0);
        // Knobs are finished in this branch and kept in playingKnobs under their own type, because
        // setUpKnobReadout and getPlayingKnob need more than a plain Component.
        placedControls.push_back ({ control.get(), &row });
        control->setName (row.name);
        control->setBounds (place.control);
        content.addChildComponent (*control);
        playingKnobs.push_back (std::move (control));
    }

    // A table's column is captioned once, and its rows numbered.
    if (! grid.isTable || cell < grid.columns)
        playingPages.addCaption (page, place.caption, captionOf (row.name, grid.isTable));
    // Cells count along the rows. With four columns, cell 8 starts a row (8 % 4 is 0) and is
    // numbered 8 / 4 + 1 = 3, while cell 5 gets neither a number nor a caption. The number comes
    // from the row's first cell, so a table row without a control there stays unnumbered.
    if (grid.isTable && cell % grid.columns == 0)
        playingPages.addCaption (page, EditorLayout::pageRowNumber ((int) page, cell / grid.columns),
                                 juce::String (cell / grid.columns + 1));

    // Still null for a knob, which has been placed and stored above.
    if (made == nullptr)
        return;

    made->setName (row.name);
    made->setBounds (place.control);
    content.addChildComponent (*made);
    placedControls.push_back ({ made.get(), &row });
    pageControls.push_back (std::move (made));
}

// The page is handed to the processor, which outlives the window, and setUpPlayingFace reads it
// back when a window opens.
void MurvaneAudioProcessorEditor::showPage (ParameterTable::Page page)
{
    processor->setShownPage ((int) page);

    for (const auto& placed : placedControls)
    {
        const auto& control = placed.row->playing->control;
        // The knobs beside the partials show whichever page the panel shows.
        const bool besideThePartials = control.page == ParameterTable::Page::play
                                    && control.cell >= EditorLayout::playingPanelKnobs;
        placed.control->setVisible (control.page == page || besideThePartials);
    }

    // The readout may belong to a knob that has just been hidden, and would be left standing over
    // the new page.
    knobReadout.setVisible (false);
}

void MurvaneAudioProcessorEditor::setUpKeyboard()
{
    // The strip plays into the processor's own keyboard state, which goes on after the window
    // closes. That is why the destructor has to let go of held keys.
    keyboardStrip = std::make_unique<KeyboardStrip> (processor->getKeyboardState());
    keyboardStrip->setName ("keyboard");
    keyboardStrip->setBounds (EditorLayout::keyboardKeys);
    keyboardStrip->showDefaultSpan();
    content.addAndMakeVisible (*keyboardStrip);

    // The computer's keys play wherever the focus is in the window, but not
    // into a text field, nor once the focus has left the window.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// The map is given a reference to the strip, so it has to be made after it and destroyed before
// it.
void MurvaneAudioProcessorEditor::setUpZoneMap()
{
    zoneMap = std::make_unique<ZoneMapView> (*keyboardStrip);
    zoneMap->setBounds (EditorLayout::zoneMap);
    content.addAndMakeVisible (*zoneMap);

    // Whichever zone the source face and the partials show, they show anew.
    zoneMap->onZoneClicked = [this] (int zone)
    {
        // Zero makes timerCallback see a new version and redraw name, lamp and picture, although
        // the installed sound may be the same. With no sound installed the version is zero as
        // well, and nothing is redrawn.
        if (processor->selectZone (zone))
            shownVersion = 0;
        timerCallback();
    };
    zoneMap->onRangesChanged = [this] (int zone, ZoneMapView::Ranges ranges)
    {
        // Ranges do not change which zone is selected, so shownVersion is left alone and the
        // direct timerCallback updates the map without redrawing the picture.
        processor->setZoneRanges (zone, ranges.lowKey, ranges.highKey, ranges.lowVelocity, ranges.highVelocity);
        timerCallback();
    };
    zoneMap->onRemoveClicked = [this] (int zone)
    {
        if (processor->removeZone (zone))
            shownVersion = 0;
        timerCallback();
    };
}

// Passing on the strip's answer matters: a key it does not use returns false and can travel on to
// whatever holds this window.
bool MurvaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Keys no control of the window used come here: the strip plays them.
    return keyboardStrip->keyPressed (key);
}

// Needed beside keyPressed: the strip finds out here that a key has come up, and ends its note.
bool MurvaneAudioProcessorEditor::keyStateChanged (bool isKeyDown)
{
    return keyboardStrip->keyStateChanged (isKeyDown);
}

void MurvaneAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    // Null means that no component of this program has the focus. In all three cases the key-up
    // may never reach the strip, so a held note would sound on; it is let go now.
    if (focused == nullptr || ! isParentOf (focused) || dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        keyboardStrip->releaseComputerKeys();
}

void MurvaneAudioProcessorEditor::setUpScaleChooser()
{
    // Item ids are the index plus one, because a ComboBox uses 0 for "nothing selected". onChange
    // subtracts the one again, and ignores 0, which is the id while resized() shows a size that is
    // not in the list.
    for (int i = 0; i < (int) std::size (scales); ++i)
        scaleChooser.addItem (juce::String (juce::roundToInt (scales[i] * 100.0)) + " %", i + 1);

    scaleChooser.setTooltip ("The window's size");
    scaleChooser.setBounds (EditorLayout::scaleChooser);
    scaleChooser.onChange = [this]
    {
        if (const int id = scaleChooser.getSelectedId(); id > 0)
            setScale (scales[id - 1], true);
    };
    content.addAndMakeVisible (scaleChooser);
}

// Takes the window apart in an order: first what can call into it (timer, focus listener,
// observers), then the controls, those that refer to others before the ones they refer to.
MurvaneAudioProcessorEditor::~MurvaneAudioProcessorEditor()
{
    // After this no notification can start; a refresh already posted is
    // dropped with parameterRefresh.
    stopTimer();
    // Must come before the strip is deleted, since globalFocusChanged uses it and deleting
    // components can move the focus.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // A window closed within half a second of its last resize still has its size waiting to be
    // written.
    if (scaleToRemember)
        rememberScale (*scaleToRemember);

    for (const auto* name : { &pitchName, &resolutionName, &reverseName, &pathName, &holdName })
        if (auto* parameter = parameters.get (*name))
            parameter->removeObserver (this);

    // A key held on the strip would sound on with no way to let it go.
    processor->releaseKeyboardKeys();
    // The preset bar's callback and the zone map both use the strip, so they go before it.
    presetBar = nullptr;
    zoneMap = nullptr;
    keyboardStrip = nullptr;
    playingKnobs.clear();
    placedControls.clear();
    pageControls.clear();
    // A look must not be destroyed while a component still uses it. The choosers that used it went
    // with pageControls.
    playingPages.setLookAndFeel (nullptr);

    // The knobs were given a plain pointer to the resource cache, so they are deleted here, while
    // the cache still exists.
    pitchKnob = nullptr;
    resolutionKnob = nullptr;
    sampleLbl = nullptr;
    selectBtn = nullptr;
    analyzeBtn = nullptr;
    pitchLbl = nullptr;
    resolutionLbl = nullptr;
    pitchToResolutionBtn = nullptr;
    ledBtn = nullptr;
    reverseBtn = nullptr;
}

// A button shows its down picture while pressed and also while toggled on; the lamp and the
// reverse button rely on that. The empty middle picture makes hovering show the normal one.
void MurvaneAudioProcessorEditor::setUpImageButton (juce::ImageButton& button,
                                                   const char* normalData, int normalSize,
                                                   const char* downData, int downSize)
{
    const auto transparent = juce::Colour (0x00000000);
    // The leading false keeps the button at the size the layout gave it, and the pictures are
    // scaled to fit. This is what allows the large set to be swapped in without moving anything.
    // The last value, 0, makes the whole rectangle clickable, transparent parts included.
    button.setImages (false, true, true,
                      juce::ImageCache::getFromMemory (normalData, normalSize), 1.000f, transparent,
                      juce::Image(), 1.000f, transparent,
                      juce::ImageCache::getFromMemory (downData, downSize), 1.000f, transparent,
                      0.0f);
}

void MurvaneAudioProcessorEditor::setUpNumberLabel (juce::Label& label)
{
    label.setFont (juce::Font (12.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centred);
    // A click edits; leaving the field applies what was typed.
    label.setEditable (true, true, false);
    // Typed text in the numbers' own light grey: the displays are dark, and
    // black would vanish on them while the user types.
    label.setColour (juce::TextEditor::textColourId, typedTextColour);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40ffffff));
    label.setColour (juce::Label::textWhenEditingColourId, typedTextColour);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0x00000000));
    // Typed text arrives in labelTextChanged through this. The code that shows values uses
    // dontSendNotification, so a shown value does not come back as an edit.
    label.addListener (this);
}

// One label serves all the knobs. Each of them reports to showReadout, which moves the label to
// the knob being used.
void MurvaneAudioProcessorEditor::setUpKnobReadout()
{
    for (auto* knob : { pitchKnob.get(), resolutionKnob.get() })
        knob->onReadoutChanged = [this] (tovrin::ImageKnob& turned) { showReadout (turned); };
    for (auto& knob : playingKnobs)
        knob->onReadoutChanged = [this] (tovrin::ImageKnob& turned) { showReadout (turned); };

    knobReadout.setFont (juce::Font (10.0f, juce::Font::bold));
    knobReadout.setJustificationType (juce::Justification::centred);
    knobReadout.setMinimumHorizontalScale (0.9f);
    knobReadout.setBorderSize ({ 0, 2, 0, 2 });
    knobReadout.setColour (juce::Label::backgroundColourId, juce::Colour (0xff2a2d32));
    knobReadout.setColour (juce::Label::textColourId, juce::Colour (0xffe8e6e0));
    // The label lies over other controls, and must not take the mouse from them or from the knob
    // being turned.
    knobReadout.setInterceptsMouseClicks (false, false);
    content.addChildComponent (knobReadout);
}

void MurvaneAudioProcessorEditor::showReadout (tovrin::ImageKnob& knob)
{
    // Another knob's readout stays until the mouse leaves that one.
    if (! knob.wantsReadout())
    {
        // The label does not record whose value it shows; its place tells. If it stands where this
        // knob's readout would, it is this knob's and is hidden. So two knobs visible together
        // must not have the same readout place.
        if (knobReadout.getBounds() == EditorLayout::knobReadout (knob.getBounds()))
            knobReadout.setVisible (false);
        return;
    }

    knobReadout.setBounds (EditorLayout::knobReadout (knob.getBounds()));
    knobReadout.setText (knob.getValueText(), juce::dontSendNotification);
    knobReadout.setVisible (true);
    // The strip, the map and other children were added to content later and would cover it. False
    // leaves the focus where it is.
    knobReadout.toFront (false);
}

// Changes JUCE's shared default look, so the colours reach all components without a look of their
// own, beyond this window too.
void MurvaneAudioProcessorEditor::setUpLookAndFeel()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00ffffff));
    lookAndFeel.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00ffffff));
    lookAndFeel.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40ffffff));
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

void MurvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffbdbdbd));
}

void MurvaneAudioProcessorEditor::paintFaces (juce::Graphics& g)
{
    // The pictures drawn at twice the size where a point has more than one
    // pixel, so that they stay sharp.
    const float pixels = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The pictures are changed when the density crosses the threshold, not at each change: going
    // from 1.5 to 2 keeps the large set, going from 1 to 1.5 loads it. The small margin over 1
    // keeps rounding from choosing the large one.
    if ((pixels > 1.01f) != (imagesPixelsPerPoint > 1.01f))
        useImagesFor (pixels);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (sourceFaceImage, EditorLayout::sourceFace.toFloat());
    g.drawImage (playingFaceImage, EditorLayout::playingFace.toFloat());
    g.drawImage (keyboardBedImage, EditorLayout::keyboard.toFloat());
    g.drawImage (presetBarImage, EditorLayout::presetBar.toFloat());
}

// Loads the four background pictures and the five buttons' pictures in one size. It uses the
// buttons unchecked, so they must exist before the first call.
void MurvaneAudioProcessorEditor::useImagesFor (float pixels)
{
    imagesPixelsPerPoint = pixels;
    const bool large = pixels > 1.01f;

    sourceFaceImage = large ? imageFrom (EditorImages::background2_2x_png, EditorImages::background2_2x_pngSize)
                            : imageFrom (background2_png, background2_pngSize);
    playingFaceImage = large ? imageFrom (EditorImages::background_playing_2x_png, EditorImages::background_playing_2x_pngSize)
                             : imageFrom (EditorImages::background_playing_png, EditorImages::background_playing_pngSize);
    keyboardBedImage = large ? imageFrom (EditorImages::keyboard_bed_2x_png, EditorImages::keyboard_bed_2x_pngSize)
                             : imageFrom (EditorImages::keyboard_bed_png, EditorImages::keyboard_bed_pngSize);
    presetBarImage = large ? imageFrom (EditorImages::preset_bar_2x_png, EditorImages::preset_bar_2x_pngSize)
                           : imageFrom (EditorImages::preset_bar_png, EditorImages::preset_bar_pngSize);

    if (large)
    {
        setUpImageButton (*selectBtn, Resources::button_select_normal_2x_png, Resources::button_select_normal_2x_pngSize,
                          Resources::button_select_down_2x_png, Resources::button_select_down_2x_pngSize);
        for (auto* button : { analyzeBtn.get(), pitchToResolutionBtn.get(), reverseBtn.get() })
            setUpImageButton (*button, Resources::button_analyze_normal_2x_png, Resources::button_analyze_normal_2x_pngSize,
                              Resources::button_analyze_down_2x_png, Resources::button_analyze_down_2x_pngSize);
        setUpImageButton (*ledBtn, EditorImages::led_off_2x_png, EditorImages::led_off_2x_pngSize,
                          EditorImages::led_on_2x_png, EditorImages::led_on_2x_pngSize);
    }
    else
    {
        setUpImageButton (*selectBtn, Resources::button_select_normal_png, Resources::button_select_normal_pngSize,
                          Resources::button_select_down_png, Resources::button_select_down_pngSize);
        for (auto* button : { analyzeBtn.get(), pitchToResolutionBtn.get(), reverseBtn.get() })
            setUpImageButton (*button, Resources::button_analyze_normal_png, Resources::button_analyze_normal_pngSize,
                              Resources::button_analyze_down_png, Resources::button_analyze_down_pngSize);
        setUpImageButton (*ledBtn, led_off_png, led_off_pngSize, led_on_png, led_on_pngSize);
    }
}

// Places the controls in the layout's unscaled coordinates whatever the window's size; the
// transform set on content does all the scaling. It uses the controls unchecked, so the window
// must not be sized before they are made.
void MurvaneAudioProcessorEditor::resized()
{
    pitchKnob->setBounds (EditorLayout::pitchKnob);
    resolutionKnob->setBounds (EditorLayout::resolutionKnob);
    sampleLbl->setBounds (EditorLayout::sampleLabel);
    selectBtn->setBounds (EditorLayout::selectButton);
    analyzeBtn->setBounds (EditorLayout::analyzeButton);
    pitchLbl->setBounds (EditorLayout::pitchLabel);
    resolutionLbl->setBounds (EditorLayout::resolutionLabel);
    pitchToResolutionBtn->setBounds (EditorLayout::arrowButton);
    ledBtn->setBounds (EditorLayout::ledButton);
    reverseBtn->setBounds (EditorLayout::reverseButton);
    partialsView.setBounds (EditorLayout::partialsView);

    // However the host sized the window, the content fills it at one scale.
    const auto previousScale = currentScale;
    // Taken from the width alone, as the constrainer keeps the proportions: a window one and a
    // half times baseWidth gives 1.5.
    currentScale = juce::jlimit (1.0, 2.0, (double) getWidth() / baseWidth);

    // A size the user dragged the window to is the one the next window
    // opens at, as a size chosen from the menu is.
    if (! sizingItself && std::abs (currentScale - previousScale) > 1e-9)
    {
        scaleToRemember = currentScale;
        scaleChangedAt = juce::Time::getMillisecondCounter();
    }
    content.setBounds (EditorLayout::window);
    content.setTransform (juce::AffineTransform::scale ((float) currentScale));

    int chosen = 0;
    // Sizes are whole pixels, so a scale from the menu comes back slightly off after rounding.
    // Within half a percent it counts as that item; otherwise the box shows the number, such as
    // "137 %" for 1.37.
    for (int i = 0; i < (int) std::size (scales); ++i)
        if (std::abs (scales[i] - currentScale) < 0.005)
            chosen = i + 1;

    // Without a notification, as onChange would call setScale from inside the resize it is
    // reporting.
    if (chosen > 0)
        scaleChooser.setSelectedId (chosen, juce::dontSendNotification);
    else
        scaleChooser.setText (juce::String (juce::roundToInt (currentScale * 100.0)) + " %", juce::dontSendNotification);
}

// Takes the keyboard focus in the standalone program; in a host the focus is left alone. The strip
// is checked because visibility can change while it does not exist.
void MurvaneAudioProcessorEditor::visibilityChanged()
{
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && isShowing() && keyboardStrip != nullptr)
        keyboardStrip->grabKeyboardFocus();
}

void MurvaneAudioProcessorEditor::setScale (double scale, bool remember)
{
    // A screen too small for the full-size window gives a scale below 1, which is raised to 1
    // here.
    scale = juce::jlimit (1.0, 2.0, scale);

    // The constructor passes false, so a size cut down to fit a small screen does not replace the
    // one the user chose.
    if (remember)
        rememberScale (scale);

    // While this is set, resized() does not take the new size for a drag by the user. It returns
    // to its former value when the method ends, so setSize must stay below it.
    const juce::ScopedValueSetter<bool> chosenHere (sizingItself, true);
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
}

// Forgets the waiting size first, so that neither the timer nor the destructor writes it again.
// The scale comes in by value: callers pass the content of scaleToRemember, which the reset
// empties. Opening the file reads its other settings, and saving keeps them.
void MurvaneAudioProcessorEditor::rememberScale (double scale)
{
    scaleToRemember.reset();
    juce::PropertiesFile settings (getSettingsFile(), {});
    settings.setValue ("windowScale", scale);
    settings.saveIfNeeded();
}

// Runs at each tick and writes once the size has stood still for more than 500 ms. resized()
// restarts that wait with each new size.
void MurvaneAudioProcessorEditor::rememberScaleOnceSettled()
{
    // A resize by dragging sends many sizes: the one it ends at is kept.
    if (scaleToRemember && juce::Time::getMillisecondCounter() - scaleChangedAt > 500)
        rememberScale (*scaleToRemember);
}

// The window has no place on a screen yet when the constructor asks, so the display under the
// mouse is taken, then the primary one.
double MurvaneAudioProcessorEditor::largestScaleOnScreen()
{
    // Without a display there is no screen to keep within.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
        juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt());

    if (display == nullptr)
        display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr)
        return 2.0;

    const auto area = display->userArea;
    // The tighter direction decides: an area 1.8 times as wide and 1.3 times as high as the base
    // gives 1.3. The answer may lie outside 1 to 2; setScale clamps it.
    return std::min ((double) area.getWidth() / baseWidth, (double) area.getHeight() / baseHeight);
}

juce::File MurvaneAudioProcessorEditor::getSettingsFile()
{
    if (settingsFileOverride != juce::File())
        return settingsFileOverride;

    return UserSettingsFile::get();
}

void MurvaneAudioProcessorEditor::setSettingsFileForTesting (const juce::File& file)
{
    settingsFileOverride = file;
}

// Gives 1.0 when there is no file or no entry, and clamps what it reads, so a stored 3.0 counts as
// 2.0.
double MurvaneAudioProcessorEditor::rememberedScale()
{
    const auto file = getSettingsFile();

    if (! file.existsAsFile())
        return 1.0;

    const juce::PropertiesFile settings (file, {});
    return juce::jlimit (1.0, 2.0, settings.getDoubleValue ("windowScale", 1.0));
}

// Finds knobs, switches and choosers alike, on hidden pages too, and gives nullptr for a name
// without a control. The window keeps ownership.
juce::Component* MurvaneAudioProcessorEditor::getPlayingControl (const std::string& parameterName) noexcept
{
    for (const auto& placed : placedControls)
        if (placed.row->name == parameterName)
            return placed.control;

    return nullptr;
}

// Searches the small knobs alone: a switch or chooser gives nullptr here though getPlayingControl
// finds it. The pitch and resolution knobs are not in this list either.
tovrin::ImageKnob* MurvaneAudioProcessorEditor::getPlayingKnob (const std::string& parameterName) noexcept
{
    for (auto& knob : playingKnobs)
        if (knob->getParameter() != nullptr && knob->getParameter()->getName() == parameterName)
            return knob.get();

    return nullptr;
}

bool MurvaneAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One folder, missing file or relative path refuses the whole drag. The empty list needs its
    // own test because all_of is true of nothing, and the path is tested first because juce::File
    // expects an absolute one.
    return ! files.isEmpty() && std::all_of (files.begin(), files.end(), [] (const juce::String& file)
                                             { return juce::File::isAbsolutePath (file) && juce::File (file).existsAsFile(); });
}

void MurvaneAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Asked again at the drop, since a file can disappear while it is being dragged.
    if (! isInterestedInFileDrag (files))
        return;

    juce::Array<juce::File> dropped;

    for (const auto& file : files)
        dropped.add (juce::File (file));

    // The test is whether there is a key at all, so key 0 counts. On a key even a single file
    // becomes a zone; elsewhere a single file takes the path of a chosen sample.
    if (const auto key = keyUnder ({ x, y }))
        samplesDroppedOnKey (dropped, *key);
    else
        samplesChosen (dropped);
}

std::optional<int> MurvaneAudioProcessorEditor::keyUnder (juce::Point<int> inEditor)
{
    // The window's content is scaled: the strip and the map say where their
    // keys lie in their own coordinates.
    const auto onMap = zoneMap->getLocalPoint (this, inEditor.toFloat());

    // On the map the height does not matter, so x is enough. The strip below needs both
    // coordinates, as a black key lies over part of the white ones.
    if (zoneMap->getLocalBounds().toFloat().contains (onMap))
        return zoneMap->keyAt (onMap.x);

    const auto onStrip = keyboardStrip->getLocalPoint (this, inEditor.toFloat());

    if (! keyboardStrip->getLocalBounds().toFloat().contains (onStrip))
        return std::nullopt;

    return keyboardStrip->keyAt (onStrip);
}

void MurvaneAudioProcessorEditor::samplesDroppedOnKey (const juce::Array<juce::File>& files, int key)
{
    zoneRefused.clear();

    // The key sets each file's root, so none needs its pitch detected; the
    // resolution follows from the root as it would from a detected pitch.
    const auto settings = SamplePitchSettings::forDetectedPitch (NoteName::frequencyOf (key), *parameters.get (pitchName),
                                                                 *parameters.get (resolutionName));
    std::vector<ZoneSettings> zones;

    // All the files get the same values: three dropped on one key make three zones with that key's
    // pitch. Mind the order in the braces, with the resolution before the flag and the pitch after
    // it.
    for (const auto& file : files)
        zones.push_back ({ file.getFullPathName(), settings ? settings->resolution : 0.0, false,
                           settings ? settings->pitch : 0.0 });

    // The zones go in as one call. Of the refusals the first is kept for the message.
    const auto refusals = processor->addZones (zones);
    zoneRefused = refusals.empty() ? juce::String() : refusals.front();
    shownVersion = 0;
    timerCallback();
}

// Brings the window in line with the processor. It runs at each tick, and directly after edits of
// the zones, so that they show at once. The strip, the map and the preset bar must exist.
void MurvaneAudioProcessorEditor::timerCallback()
{
    rememberScaleOnceSettled();
    presetBar->refresh();

    const auto status = processor->getLoadStatus();
    showLoadState (status);

    // The lamp goes out while an analysis is on its way, and back on when
    // what it installs is what the window shows.
    if (const bool analysing = status.busy || status.settling; analysing != ledShowsAnalysis)
        updateLed();

    // The installed sound changes only with its version: the name, the LED
    // and the picture are redrawn then. A picture is drawn in the
    // background once for each sound and joins it when done; until then
    // the previous one stays.

    if (const auto version = status.sound != nullptr ? status.sound->version : 0; version != shownVersion)
    {
        // Recorded before the work, so the picture of a version is asked for once and not again at
        // each tick while it is being drawn.
        shownVersion = version;

        // During a load the label shows the load's progress. showLoadState puts the name back when
        // the load ends.
        if (! status.busy)
            showFileNameOfStoredPath();

        updateLed();

        if (status.sound != nullptr && status.sound->overview != nullptr)
            partialsView.setOverview (status.sound->overview);
        else if (status.sound != nullptr)
            processor->requestPartialsOverview();
    }

    zoneMap->show (processor->getInstalledInstrument(), processor->getSelectedZone());

    const auto playheads = processor->getPlayheads();
    // The two arrays may differ in length, so the shorter decides how many are copied, and places
    // left over keep their initial value.
    PartialsView::Playheads shown {};
    std::copy_n (playheads.begin(), std::min (playheads.size(), shown.size()), shown.begin());
    partialsView.setPlayheads (shown);
}

void MurvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == selectBtn.get())
    {
        chooseSample();
    }
    else if (button == analyzeBtn.get())
    {
        // The note about the last file without a pitch is out of date once the user starts an
        // analysis.
        noPitchFile.clear();
        processor->analyzeSample();

        showLoadState();
    }
    else if (button == pitchToResolutionBtn.get())
    {
        // The resolution becomes four fifths of the pitch: 440 gives 352.
        setAsAGesture (resolutionName, parameters.get (pitchName)->getValue() * 0.8);
    }
    else if (button == reverseBtn.get())
    {
        // The button has already flipped itself by the time the click arrives, so this is the new
        // state.
        setAsAGesture (reverseName, reverseBtn->getToggleState() ? 1.0 : 0.0);
    }
}

void MurvaneAudioProcessorEditor::chooseSample()
{
    // The dialog opens at the stored sample. A path that is empty or not absolute cannot be made
    // into a File, and the home folder is used instead.
    const auto storedPath = juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str());
    const auto start = storedPath.isNotEmpty() && juce::File::isAbsolutePath (storedPath)
                           ? juce::File (storedPath)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The chooser belongs to this window: closing the window drops it and its
    // answer.
    // Several files at once where the desktop's dialog chooses them: JUCE's
    // own browser opens a typed name only when it chooses one file.
    fileChooser.launch (start, SampleFileChooser::usesDesktopDialog(),
                        [this] (const juce::Array<juce::File>& files) { samplesChosen (files); });
}

void MurvaneAudioProcessorEditor::sampleChosen (const juce::File& file)
{
    // An empty File, or one that does not exist, leaves the present sample alone.
    if (file == juce::File() || ! file.existsAsFile())
        return;

    sampleLbl->show (file.getFileName(), {}, file.getFullPathName());
    noPitchFile.clear();

    // The bytes are kept in a member, so the pointer given to setData stays good after this method
    // returns. The analysis is asked for later, in pitchDetected, once pitch and resolution have
    // been set.
    samplePath = file.getFullPathName().toStdString();
    parameters.setData (pathName, samplePath.data(), samplePath.size(), nullptr);

    // Detected off the message thread: a long file must not freeze the
    // window. Only the answer for the file chosen last counts.
    const auto path = file.getFullPathName();
    // Set before the detection starts, so the answer finds it in place. If A is chosen and then B,
    // this holds B, and A's answer is dropped in pitchDetected.
    pitchPending = path;
    processor->detectPitchInBackground (path, [window = juce::Component::SafePointer<MurvaneAudioProcessorEditor> (this),
                                               path] (std::optional<double> detected)
    {
        if (auto* editor = window.getComponent())
            editor->pitchDetected (path, detected);
    });
}

// One file replaces the sample, several are added as zones, and none leaves things as they are,
// apart from the refusal message, which is cleared first.
void MurvaneAudioProcessorEditor::samplesChosen (const juce::Array<juce::File>& files)
{
    zoneRefused.clear();

    if (files.size() == 1)
    {
        sampleChosen (files.getFirst());
        return;
    }

    if (files.isEmpty())
        return;

    // Every pitch is detected on a thread of its own; the answers come back
    // here one by one, and the last adds the zones.
    auto pitches = std::make_shared<std::vector<std::optional<double>>> ((size_t) files.size());
    // The callbacks share the answers and this count, which live until the last callback is gone,
    // even if the window closes before. Answers may come in any order: each goes to its file's
    // index, and with three files the third to arrive adds the zones. A failed detection counts as
    // an answer too.
    auto answered = std::make_shared<int> (0);

    for (int i = 0; i < files.size(); ++i)
    {
        processor->detectPitchInBackground (files[i].getFullPathName(),
                                            [window = juce::Component::SafePointer<MurvaneAudioProcessorEditor> (this),
                                             files, pitches, answered, i] (std::optional<double> detected)
        {
            (*pitches)[(size_t) i] = detected;

            if (++*answered == files.size())
                if (auto* editor = window.getComponent())
                    editor->zonesDetected (files, *pitches);
        });
    }
}

// Expects one pitch per file, in the same order. All the zones are handed over together, and
// showLoadState then shows the first refusal, if there is one.
void MurvaneAudioProcessorEditor::zonesDetected (const juce::Array<juce::File>& files,
                                                 const std::vector<std::optional<double>>& pitches)
{
    std::vector<ZoneSettings> zones;

    for (int i = 0; i < files.size(); ++i)
    {
        // A file without a pitch (or that cannot be read) is refused, named.
        const auto settings = SamplePitchSettings::forDetectedPitch (pitches[(size_t) i].value_or (0.0),
                                                                     *parameters.get (pitchName),
                                                                     *parameters.get (resolutionName));
        zones.push_back ({ files[i].getFullPathName(), settings ? settings->resolution : 0.0, false,
                           settings ? settings->pitch : 0.0 });
    }

    const auto refusals = processor->addZones (zones);
    zoneRefused = refusals.empty() ? juce::String() : refusals.front();
    showLoadState();
}

// Three outcomes: no answer means the file could not be read, an answer without settings means no
// pitch was found, and otherwise both values are set. In all three the analysis is started, and it
// must come after the values so that it works with them.
void MurvaneAudioProcessorEditor::pitchDetected (const juce::String& path, std::optional<double> detected)
{
    if (path != pitchPending)
        return;

    // Cleared so that the same answer cannot be applied twice over what the user has changed
    // since.
    pitchPending.clear();

    // A file no format reads: the load says so at once, with its reason.
    if (detected)
    {
        const auto settings = SamplePitchSettings::forDetectedPitch (*detected, *parameters.get (pitchName),
                                                                     *parameters.get (resolutionName));
        // Without a pitch, pitch and resolution keep what the user had, and
        // the window says so.
        if (settings)
        {
            setAsAGesture (pitchName, settings->pitch);
            setAsAGesture (resolutionName, settings->resolution);
        }
        else
        {
            noPitchFile = juce::File (path).getFileName();
        }
    }

    // The chosen file plays at once.
    processor->analyzeSample();
    showLoadState();
}

void MurvaneAudioProcessorEditor::setAsAGesture (const std::string& name, double value)
{
    // The gesture below ends when this method returns, so the value is set between its start and
    // its end.
    auto* parameter = parameters.get (name);

    // A user's edit: the host hears its start, its value and its end.
    const tovrin::TovrinPluginBase::ScopedGesture gesture (*processor, parameter);
    parameters.set (parameter, value, nullptr);
}

// Gives nullptr for a label that is neither of the two number displays, which labelTextChanged
// takes as "not mine".
tovrin::Parameter* MurvaneAudioProcessorEditor::parameterOfLabel (const juce::Label* label) const
{
    if (label == pitchLbl.get())
        return parameters.get (pitchName);
    if (label == resolutionLbl.get())
        return parameters.get (resolutionName);
    return nullptr;
}

void MurvaneAudioProcessorEditor::labelTextChanged (juce::Label* label)
{
    auto* parameter = parameterOfLabel (label);

    if (parameter == nullptr || label->isBeingEdited())
        return;

    // The leading number counts, whatever unit follows it, or a name the
    // parameter knows (a note's, for the pitch), kept within the range; any
    // other text leaves the value as it was.
    const auto text = label->getText();
    auto typed = typedNumber (text);

    // The number is tried first: "440 Hz" is settled above, while "A4" has no leading number and
    // is looked up by name.
    if (! typed)
        typed = parameter->valueForName (text.toStdString());

    if (! typed)
    {
        // The label still holds the text that was not understood; this writes the parameter's
        // value over it.
        showParameters (parameter == parameters.get (pitchName) ? pitchChanged : resolutionChanged);
        return;
    }

    // A number beyond either end is moved to that end instead of being refused.
    setAsAGesture (parameter->getName(), std::clamp (*typed, parameter->getMinValue(), parameter->getMaxValue()));
}

bool MurvaneAudioProcessorEditor::isRealtimePriority() const
{
    return false;
}

// Touches no component: it marks what changed and posts, leaving the drawing to the refresh. Marks
// add up until they are taken, so a pitch change followed by a resolution change leaves both bits
// set, and two pitch changes leave one.
void MurvaneAudioProcessorEditor::onParameterUpdated (const tovrin::Parameter* parameter)
{
    const auto& name = parameter->getName();
    const unsigned int changed = name == resolutionName ? resolutionChanged
                               : name == pitchName      ? pitchChanged
                               : name == pathName       ? pathChanged
                               : name == reverseName    ? reverseChanged
                               : name == holdName       ? holdChanged
                                                        : 0u;
    changedParameters.fetch_or (changed);
    parameterRefresh.post();
}

// Writes the marked parameters' values into their controls, without notifications so that nothing
// is set in return.
void MurvaneAudioProcessorEditor::showParameters (unsigned int changed)
{
    if ((changed & resolutionChanged) != 0)
        resolutionLbl->setText (twoDecimals (parameters.get (resolutionName)->getValue()), juce::dontSendNotification);
    if ((changed & pitchChanged) != 0)
        pitchLbl->setText (twoDecimals (parameters.get (pitchName)->getValue()), juce::dontSendNotification);
    if ((changed & pathChanged) != 0)
        showFileNameOfStoredPath();
    if ((changed & reverseChanged) != 0)
        reverseBtn->setToggleState (parameters.get (reverseName)->getValue() != 0.0, juce::dontSendNotification);
    // The view takes -1 for "no hold point"; the value HoldParameter uses for off is not passed
    // on.
    if ((changed & holdChanged) != 0)
        if (const auto* hold = parameters.get (holdName))
            partialsView.setHoldPercent (HoldParameter::isOff (hold->getValue()) ? -1.0 : hold->getValue());

    // Done whatever bits are set, because a change of a parameter can make the sound differ from
    // what the window shows.
    updateLed();
}

void MurvaneAudioProcessorEditor::updateLed()
{
    // Lit only while the sound that plays was made from what the window
    // shows, and out while an analysis will change it.
    const auto status = processor->getLoadStatus();
    // Remembered so that timerCallback can tell when an analysis starts or ends and call this
    // again.
    ledShowsAnalysis = status.busy || status.settling;
    const bool lit = ! ledShowsAnalysis && processor->soundMatchesSettings();
    ledBtn->setToggleState (lit, juce::dontSendNotification);
    ledBtn->setTooltip (lit                ? "The sound plays what the window shows"
                        : ledShowsAnalysis ? "Analysing: the sound will play what the window shows"
                                           : "Press ANALYZE to hear what the window shows");
}

void MurvaneAudioProcessorEditor::showLoadState()
{
    showLoadState (processor->getLoadStatus());
}

// Shows the load in the sample label and a message over the partials. While a load runs its
// progress hides all else. Afterwards the first that applies wins: the failure of the present
// sample, a refused zone, a missing pitch, no partials, no sample at all; otherwise the message is
// cleared.
void MurvaneAudioProcessorEditor::showLoadState (const MurvaneAudioProcessor::LoadStatus& status)
{
    const auto name = juce::File::isAbsolutePath (status.path) ? juce::File (status.path).getFileName() : status.path;

    if (status.busy)
    {
        // The share read, while the file is read; then the step alone.
        auto step = status.phase.isNotEmpty() ? status.phase : juce::String ("Loading...");
        // A share of 0.42 adds " 42 %" to the step. From 1.0 on the reading is over and the step
        // stands alone.
        if (status.readProgress < 1.0)
            step << " " << juce::roundToInt (status.readProgress * 100.0) << " %";

        sampleLbl->show ({}, step, "Loading " + status.path);
        partialsView.setMessage ("Loading " + name + "\n" + step);
        // Lets the name be put back once, at the first call after the load, instead of at each
        // tick.
        showingLoad = true;
        return;
    }

    if (showingLoad)
    {
        showingLoad = false;
        showFileNameOfStoredPath();
    }

    // The paths are compared because the status may still speak of an earlier file: its failure
    // must not be reported against the one now stored.
    if (status.failure.isNotEmpty() && status.path == juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str()))
        partialsView.setMessage (status.missing ? name + " is missing.\nChoose it again with SELECT, or drop it here."
                                                : name + " could not be loaded:\n" + status.failure + ".");
    else if (zoneRefused.isNotEmpty())
        partialsView.setMessage ("Not added: " + zoneRefused + ".");
    else if (noPitchFile.isNotEmpty())
        partialsView.setMessage ("No pitch found in " + noPitchFile + ":\npitch and resolution are as they were."
                                 + (status.noPartials ? "\nNo partials found: there is nothing to play." : ""));
    else if (status.noPartials && status.path == juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str()))
        partialsView.setMessage ("No partials found in " + name + ":\nthere is nothing to play.");
    else if (! processor->isSampleLoaded() && status.path.isEmpty())
        partialsView.setMessage ("Choose a sample with SELECT, or drop one here.");
    else
        partialsView.setMessage ({});
}

void MurvaneAudioProcessorEditor::showFileNameOfStoredPath()
{
    const auto path = juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str());
    // A path without a separator is kept whole, so a bare file name still shows.
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    juce::String state;
    auto tooltip = path;

    // Where the sound of this path came from, once its load has ended.
    const auto status = processor->getLoadStatus();

    // The status says nothing about this name while a load runs or when it is about another path;
    // then the name stands without a note, and its tooltip is the path.
    if (! status.busy && status.path == path && path.isNotEmpty())
    {
        // The order decides where several hold. A playing copy comes before the failure, so a
        // sample that could not be read but sounds from the project is not called failed.
        if (status.missing)
        {
            state = "(missing)";
            tooltip = "Missing: " + path + "\nChoose the sample again with SELECT.";
        }
        else if (status.fromCopy)
        {
            state = "(project's copy)";
            tooltip = "Playing the copy saved in the project: " + path + " could not be read.";
        }
        else if (status.failure.isNotEmpty())
        {
            state = "(failed)";
            tooltip = path + " could not be loaded: " + status.failure + ".";
        }
        else if (status.noPartials)
        {
            state = "(no partials)";
            tooltip = "No partials found in " + path + ": there is nothing to play.";
        }
    }

    sampleLbl->show (name, state, tooltip);
}
