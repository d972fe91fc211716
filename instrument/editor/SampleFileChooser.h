#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The dialog SELECT opens: the desktop's own file dialog where one is
    installed (zenity or kdialog), JUCE's otherwise. JUCE's own chooser, as
    it comes, opens the file highlighted in its list rather than a name typed
    over it: pressing Open takes the focus from the name field, and the
    browser, on losing it, writes the list's selection back into the field.
    This one keeps the typed name until a file is chosen in the list again.

    Never modal in the blocking sense: the answer comes to a callback on the
    message thread, and only while this chooser lives; destroying it (the
    window closing) closes the dialog and drops its answer. */
class SampleFileChooser
{
public:
    using Chosen = std::function<void (const juce::Array<juce::File>& files)>;

    SampleFileChooser (juce::String title, juce::String wildcard);
    ~SampleFileChooser();

    SampleFileChooser (const SampleFileChooser&) = delete;
    SampleFileChooser& operator= (const SampleFileChooser&) = delete;

    /** Opens the dialog at start (a file is highlighted, a folder opened),
        closing one already open. The callback receives the files chosen,
        none when the dialog is cancelled. */
    void launch (const juce::File& start, bool severalFiles, Chosen chosen);

    /** Whether the desktop's own dialog is used. */
    static bool usesDesktopDialog();

private:
    static void keepTypedNames (juce::FileBrowserComponent& files);
    void launchOwnDialog (const juce::File& start, bool severalFiles);
    void close();

    const juce::String title;
    const juce::String wildcard;
    Chosen onChosen;

    std::unique_ptr<juce::FileChooser> desktopDialog;
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<juce::FileChooserDialogBox> dialog;
};
