#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MurvaneAudioProcessor;

/** The window's preset bar: the name of the preset that plays, marked
    "edited" once a parameter differs from what it set, the previous and
    next preset, a menu of the factory presets and the user's, Save (over
    the user's preset that plays) and Save As (a name typed into the bar
    itself: no window, no modal loop).

    Factory presets load from memory at once; a user's file is read, and a
    saved one written, on a thread of its own (PresetFile), so a stalled
    disk never holds up the window. A file that is no preset leaves the
    sound as it was and its reason shows in the bar. Message thread. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (MurvaneAudioProcessor& processor);
    ~PresetBar() override;

    /** Brings the name and the mark up to date; the editor's timer calls it. */
    void refresh();

    /** The presets in the bar's order: the factory's, then the user's. */
    struct Entry
    {
        juce::String name;
        int program = -1;     ///< the factory preset's index; -1: a user's file
        juce::File file;
    };

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** Loads the entry before or after the one that plays (around the ends). */
    void step (int delta);
    void load (const Entry& entry);

    /** Save: over the user's preset that plays, else as Save As. */
    void save();

    /** Save As: opens the name field, which Return commits and Escape or
        leaving it drops. The name of another of the user's presets asks
        first: the bar says it exists, and Return again replaces it. */
    void startSaveAs();
    void saveAs (const juce::String& name);

    /** Reads the user's presets again (in the background); then calls
        onListed, for tests. */
    void listUserPresets();
    std::function<void()> onListed;

    /** Called when a user's preset has been written or failed to be. */
    std::function<void()> onSaved;

    /** Called when the name field closes by Return or Escape, so the
        window can take the focus back and the computer's keys play again. */
    std::function<void()> onNameFieldClosed;

    juce::String getShownName() const { return nameButton.getButtonText(); }
    bool showsEdited() const { return editedMark.isVisible(); }
    bool asksToReplace() const { return replaceNote.isVisible(); }
    juce::Button& getPreviousButton() noexcept { return previous; }
    juce::Button& getNextButton() noexcept { return next; }
    juce::Button& getNameButton() noexcept { return nameButton; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getSaveAsButton() noexcept { return saveAsButton; }
    juce::TextEditor& getNameField() noexcept { return nameField; }

    void resized() override;

private:
    void showMenu();
    void showProblem (const juce::String& problem);   // empty: none
    void endSaveAs (bool returnFocus);
    int currentEntry() const;
    bool replacesAnother (const juce::File& file) const;
    void setUpButton (juce::Button& button, const juce::String& tooltip);
    void setUpNote (juce::Label& note, const juce::String& text);

    MurvaneAudioProcessor& processor;
    std::vector<Entry> entries;

    juce::ArrowButton previous { "previousPreset", 0.5f, juce::Colour (0xff33373d) };
    juce::ArrowButton next { "nextPreset", 0.0f, juce::Colour (0xff33373d) };
    juce::TextButton nameButton;
    juce::Label editedMark;
    juce::TextButton saveButton { "Save" };
    juce::TextButton saveAsButton { "Save As" };
    juce::TextEditor nameField;
    juce::Label replaceNote;
    juce::File confirmedFile;   // the user's other preset Return was pressed on once

    juce::String problemShown;
    juce::uint32 problemShownAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
