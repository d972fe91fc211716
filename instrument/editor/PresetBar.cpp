/*
 * Runs a row of buttons that steps through, loads and saves presets over one list, entries: the
 * factory presets in front, the user's files behind them. step and the menu both end in load, and
 * every outcome of load goes through showProblem, where an empty text means success. save and the
 * name field lead to saveAs, which writes in the background, then tells the processor and lists
 * the files again. The callbacks of that work hold a SafePointer and check it before they touch
 * the bar, which may be gone by then. refresh works out what shows from the processor's current
 * preset and the last problem.
 */
#include "instrument/editor/PresetBar.h"

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/EditorLayout.h"
#include "instrument/presets/FactoryPresets.h"
#include "instrument/presets/PresetFile.h"
#include "instrument/presets/UserPresets.h"

#include <algorithm>

namespace
{
const juce::Colour wellColour (0xff16181b);
const juce::Colour textColour (0xffe8e6e0);
const juce::Colour dimTextColour (0xff8c8a86);
const juce::Colour markColour (0xffe0a84a);
const juce::Colour problemColour (0xffff7a6a);

// A problem shows this long, then the name again.
constexpr juce::uint32 problemMs = 6000;

// Kept apart because refresh puts it back once a problem's text has stood in its place.
const char* const nameTooltip = "The preset that plays: click for the factory's presets and yours";

// EditorLayout measures from the window's corner, a child's bounds from the bar's. With the bar at
// x 100, a rectangle at x 110 comes out at x 10.
juce::Rectangle<int> inBar (juce::Rectangle<int> inWindow)
{
    return inWindow - EditorLayout::presetBar.getPosition();
}
} // namespace

PresetBar::PresetBar (MurvaneAudioProcessor& processorToUse) : processor (processorToUse)
{
    setUpButton (previous, "The previous preset");
    setUpButton (next, "The next preset");
    setUpButton (nameButton, nameTooltip);
    setUpButton (saveButton, "Save the sound over your preset that plays");
    setUpButton (saveAsButton, "Save the sound as a preset of yours, under a new name");

    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { save(); };
    saveAsButton.onClick = [this] { startSaveAs(); };

    // The name shows in the plate's dark well.
    for (const int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId, (int) juce::ComboBox::outlineColourId })
        nameButton.setColour (id, juce::Colours::transparentBlack);

    setUpNote (editedMark, "edited");
    editedMark.setTooltip ("The sound was changed since the preset was loaded or saved");

    nameField.setFont (juce::Font (12.0f));
    nameField.setTextToShowWhenEmpty ("Name of the preset, then Return", dimTextColour);
    nameField.setColour (juce::TextEditor::backgroundColourId, wellColour);
    nameField.setColour (juce::TextEditor::textColourId, textColour);
    nameField.setColour (juce::TextEditor::outlineColourId, markColour);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, markColour);
    nameField.setIndents (6, 3);
    nameField.onReturnKey = [this] { saveAs (nameField.getText()); };
    nameField.onEscapeKey = [this] { endSaveAs (true); };
    // Focus taken elsewhere stays there.
    nameField.onFocusLost = [this] { endSaveAs (false); };
    addChildComponent (nameField);

    // Added after nameField, so that it lies above the field; the edited mark was added before and
    // would be covered by it.
    setUpNote (replaceNote, "exists: Return replaces it");
    // Typing another name asks again.
    nameField.onTextChange = [this]
    {
        confirmedFile = juce::File();
        replaceNote.setVisible (false);
    };

    // The size is taken before the entry goes in, so the first preset gets 0, the second 1. load
    // uses that number as an index into FactoryPresets::all(), which is why entries must start
    // empty and keep this order.
    for (const auto& preset : FactoryPresets::all())
        entries.push_back ({ preset.name, (int) entries.size(), {} });

    // Comes after the factory entries, since the answer adds the user's files behind whatever the
    // list holds.
    listUserPresets();
    refresh();
}

PresetBar::~PresetBar()
{
    // A field that loses the focus as it goes must not reach the bar's
    // members already gone.
    nameField.onFocusLost = nullptr;
}

void PresetBar::setUpButton (juce::Button& button, const juce::String& tooltip)
{
    // The focus stays where it was, so that the computer's keys go on playing.
    button.setWantsKeyboardFocus (false);
    // Refusing the focus is not enough in JUCE: a click would still offer it to the button's
    // parents.
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setTooltip (tooltip);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4a4e55));
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    addAndMakeVisible (button);
}

void PresetBar::setUpNote (juce::Label& note, const juce::String& text)
{
    // A note at the right end of the name's well, over the name or the field.
    note.setText (text, juce::dontSendNotification);
    note.setFont (juce::Font (11.0f, juce::Font::italic));
    note.setColour (juce::Label::textColourId, markColour);
    note.setJustificationType (juce::Justification::centredRight);
    // Clicks reach the name button or the field underneath.
    note.setInterceptsMouseClicks (false, false);
    // Added hidden: refresh shows the edited mark, saveAs the replace note.
    addChildComponent (note);
}

void PresetBar::resized()
{
    previous.setBounds (inBar (EditorLayout::previousPreset).reduced (4, 3));
    next.setBounds (inBar (EditorLayout::nextPreset).reduced (4, 3));
    nameButton.setBounds (inBar (EditorLayout::presetName));
    // removeFromRight returns the strip it cuts off: 60 wide, then 52 after the trim, ending 8
    // short of the well's right edge.
    editedMark.setBounds (inBar (EditorLayout::presetName).removeFromRight (60).withTrimmedRight (8));
    nameField.setBounds (inBar (EditorLayout::presetName));
    replaceNote.setBounds (inBar (EditorLayout::presetName).removeFromRight (160).withTrimmedRight (8));
    saveButton.setBounds (inBar (EditorLayout::savePreset));
    saveAsButton.setBounds (inBar (EditorLayout::saveAsPreset));
}

void PresetBar::refresh()
{
    // The unsigned difference stays right when the millisecond counter wraps round: shown at
    // 4294967000 and asked at 5000, it gives 5296, so the problem still shows.
    if (problemShown.isNotEmpty() && juce::Time::getMillisecondCounter() - problemShownAt > problemMs)
        problemShown.clear();

    const auto& current = processor.getCurrentPreset();
    const auto name = current.getName();
    // While a problem shows, the name is not on view, so there is nothing to mark and the
    // parameters are not compared.
    const bool edited = problemShown.isEmpty() && current.isEdited (processor.getParameterSet());

    const auto shown = problemShown.isNotEmpty() ? problemShown : name.isNotEmpty() ? name : juce::String ("No preset");
    const auto colour = problemShown.isNotEmpty() ? problemColour : name.isNotEmpty() ? textColour : dimTextColour;

    // The editor's timer calls this again and again, so the button is touched only when its text
    // or colour differs.
    if (nameButton.getButtonText() != shown || nameButton.findColour (juce::TextButton::textColourOffId) != colour)
    {
        nameButton.setButtonText (shown);
        nameButton.setColour (juce::TextButton::textColourOffId, colour);
        nameButton.setTooltip (problemShown.isNotEmpty() ? problemShown : juce::String (nameTooltip));
    }

    // The mark would lie where the open name field is.
    editedMark.setVisible (edited && ! nameField.isVisible());
}

// Looks the playing preset up by name and by kind, as a factory preset and a user's file may share
// a name. Gives -1 when no preset is named or when its file is not in the list, for instance
// before the first listing has come in.
int PresetBar::currentEntry() const
{
    const auto& current = processor.getCurrentPreset();
    const auto name = current.getName();

    if (name.isEmpty())
        return -1;

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name && (entries[i].program < 0) == current.isUserPreset())
            return (int) i;

    return -1;
}

void PresetBar::step (int delta)
{
    if (entries.empty())
        return;

    const int count = (int) entries.size();
    const int from = currentEntry();
    // The second count added keeps a step back from going negative: with 10 entries, 0 and -1 give
    // (-1 + 10) % 10 = 9, while 9 and 1 give 0. When the playing preset is not in the list,
    // forward starts at the first entry and back at the last.
    const int to = from < 0 ? (delta > 0 ? 0 : count - 1) : ((from + delta) % count + count) % count;
    load (entries[(size_t) to]);
}

void PresetBar::load (const Entry& entry)
{
    problemShown.clear();

    if (entry.program >= 0)
    {
        const auto& preset = FactoryPresets::all()[(size_t) entry.program];
        // loadPreset returns the reason it failed, or an empty text. showProblem takes both, and
        // its refresh brings the new name up without waiting for the timer.
        showProblem (processor.loadPreset (preset.data, (size_t) preset.size, preset.name, entry.program));
        return;
    }

    juce::Component::SafePointer<PresetBar> bar (this);
    // Copied, because entry may refer into entries, which a new listing can rewrite before the
    // file has been read.
    const auto name = entry.name;

    PresetFile::readInBackground (entry.file, [bar, name] (PresetFile::ReadResult read)
    {
        if (bar == nullptr)
            return;

        if (read.failure.isNotEmpty())
            bar->showProblem (read.failure);
        else
            bar->showProblem (bar->processor.loadPreset (read.bytes.getData(), read.bytes.getSize(), name, -1));
    });
}

// Also called with an empty text after a load that worked: that clears the last problem and
// refreshes the bar.
void PresetBar::showProblem (const juce::String& problem)
{
    problemShown = problem;
    problemShownAt = juce::Time::getMillisecondCounter();
    refresh();
}

void PresetBar::showMenu()
{
    juce::PopupMenu menu;
    const int current = currentEntry();

    menu.addSectionHeader ("Factory");
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The heading goes in where a user's file follows a factory preset, which happens once
        // because the two kinds are never mixed in the list.
        if (i > 0 && entries[i].program < 0 && entries[i - 1].program >= 0)
            menu.addSectionHeader ("Yours");
        // Ids start at 1, as JUCE answers 0 when the menu is dismissed; the callback takes the 1
        // off again.
        menu.addItem ((int) i + 1, entries[i].name, true, (int) i == current);
    }

    // The user's files stand last, so a factory preset at the end means there are none.
    if (entries.empty() || entries.back().program >= 0)
    {
        menu.addSectionHeader ("Yours");
        menu.addItem (-1, "None yet: Save As keeps a sound here", false, false);
    }

    // The entries as shown: the list read again meanwhile may differ.
    juce::Component::SafePointer<PresetBar> bar (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton), [bar, shown = entries] (int chosen)
    {
        if (bar != nullptr && chosen > 0 && chosen <= (int) shown.size())
            bar->load (shown[(size_t) chosen - 1]);
    });

    // A preset saved or removed outside the window shows the next time.
    listUserPresets();
}

void PresetBar::listUserPresets()
{
    juce::Component::SafePointer<PresetBar> bar (this);

    PresetFile::listInBackground ([bar] (juce::Array<juce::File> files)
    {
        if (bar == nullptr)
            return;

        auto& list = bar->entries;
        // Only the user's entries are swapped out. The factory ones keep their places, and listing
        // twice doubles nothing.
        list.erase (std::remove_if (list.begin(), list.end(), [] (const Entry& e) { return e.program < 0; }), list.end());

        for (const auto& file : files)
            list.push_back ({ file.getFileNameWithoutExtension(), -1, file });

        if (bar->onListed)
            bar->onListed();
    });
}

// A factory preset or an unnamed sound has no user's file to write over, so it goes to the name
// field instead.
void PresetBar::save()
{
    const auto& current = processor.getCurrentPreset();

    if (current.isUserPreset() && current.getName().isNotEmpty())
        saveAs (current.getName());
    else
        startSaveAs();
}

void PresetBar::startSaveAs()
{
    const auto name = processor.getCurrentPreset().getName();
    // Set silently, so onTextChange does not run; with the text selected, typing replaces the old
    // name at once.
    nameField.setText (name, juce::dontSendNotification);
    nameField.setVisible (true);
    nameField.selectAll();
    // The field must be visible by now: JUCE gives no focus to a component that is not showing.
    nameField.grabKeyboardFocus();
    refresh();
}

void PresetBar::endSaveAs (bool returnFocus)
{
    // Hiding the field takes its focus away, which can lead back here through onFocusLost; the
    // second call stops at this test. So does a Save made with the field closed, which then leaves
    // the focus alone.
    if (! nameField.isVisible())
        return;

    nameField.setVisible (false);
    replaceNote.setVisible (false);
    confirmedFile = juce::File();
    refresh();

    if (returnFocus && onNameFieldClosed)
        onNameFieldClosed();
}

// Compares files rather than names, so two spellings that lead to one file count as the same
// preset. The playing preset's own file is not another, and is written over without asking.
bool PresetBar::replacesAnother (const juce::File& file) const
{
    const auto& current = processor.getCurrentPreset();
    const bool playing = current.isUserPreset() && UserPresets::fileFor (current.getName()) == file;

    // The list read last, rather than the disk, which may stall.
    return ! playing && std::any_of (entries.begin(), entries.end(), [&file] (const Entry& e) { return e.program < 0 && e.file == file; });
}

void PresetBar::saveAs (const juce::String& typed)
{
    const auto name = typed.trim();
    const auto file = UserPresets::fileFor (name);

    // Another of the user's presets is replaced only when Return is pressed
    // again on its name.
    if (nameField.isVisible() && file != juce::File() && replacesAnother (file) && confirmedFile != file)
    {
        // The first Return on an existing name stops here with the field still open. The second
        // finds confirmedFile equal to file and goes on to write; a change to the text in between
        // clears it.
        confirmedFile = file;
        replaceNote.setVisible (true);
        return;
    }

    confirmedFile = juce::File();
    endSaveAs (true);

    if (file == juce::File())
    {
        showProblem ("A preset needs a name");
        return;
    }

    juce::MemoryBlock state;
    // Taken now, on the message thread: what is turned while the file is being written is not part
    // of it.
    processor.getStateInformation (state);

    juce::Component::SafePointer<PresetBar> bar (this);
    // The name as the file carries it, not as typed, because listUserPresets names entries in the
    // same way and currentEntry has to find this one.
    const auto savedName = file.getFileNameWithoutExtension();

    PresetFile::writeInBackground (file, std::move (state), [bar, savedName] (juce::String failure)
    {
        if (bar == nullptr)
            return;

        if (failure.isNotEmpty())
            bar->showProblem (failure);
        else
            bar->processor.presetSaved (savedName);

        // Listed after a failure too, so the list follows what is on the disk either way.
        bar->listUserPresets();
        bar->refresh();

        if (bar->onSaved)
            bar->onSaved();
    });
}
