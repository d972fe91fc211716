#include "instrument/editor/SampleFileChooser.h"

#include <utility>

/** A file browser whose name field, once typed into, keeps what was typed
    until the user picks something else in the list. */
class SampleFileChooser::TypedNameBrowser : public juce::FileBrowserComponent
{
public:
    TypedNameBrowser (int browserFlags, const juce::File& start, const juce::FileFilter* filter)
        : juce::FileBrowserComponent (browserFlags, start, filter, nullptr)
    {
        // The start file is highlighted as the browser is made, before this
        // class hears of selections.
        lastSelection = listSelection();
    }

    // Called when the list's selection changes, and also when the name field
    // loses the focus: only the first may rewrite the name.
    void selectionChanged() override
    {
        const auto selection = listSelection();

        if (selection == lastSelection)
            return;

        lastSelection = selection;
        juce::FileBrowserComponent::selectionChanged();
    }

private:
    juce::Array<juce::File> listSelection() const
    {
        juce::Array<juce::File> files;

        if (const auto* list = getDisplayComponent())
            for (int i = 0; i < list->getNumSelectedFiles(); ++i)
                files.add (list->getSelectedFile (i));

        return files;
    }

    juce::Array<juce::File> lastSelection;
};

SampleFileChooser::SampleFileChooser (juce::String dialogTitle, juce::String fileWildcard)
    : title (std::move (dialogTitle)), wildcard (std::move (fileWildcard))
{
}

SampleFileChooser::~SampleFileChooser() { close(); }

bool SampleFileChooser::usesDesktopDialog() { return juce::FileChooser::isPlatformDialogAvailable(); }

void SampleFileChooser::launch (const juce::File& start, bool severalFiles, Chosen chosen)
{
    close();
    onChosen = std::move (chosen);

    if (! usesDesktopDialog())
    {
        launchOwnDialog (start, severalFiles);
        return;
    }

    desktopDialog = std::make_unique<juce::FileChooser> (title, start, wildcard, true, false);
    auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    if (severalFiles)
        flags |= juce::FileBrowserComponent::canSelectMultipleItems;

    // The chooser is this object's: destroying it drops the answer.
    desktopDialog->launchAsync (flags, [this] (const juce::FileChooser& answered)
    {
        if (onChosen)
            onChosen (answered.getResults());
    });
}

void SampleFileChooser::launchOwnDialog (const juce::File& start, bool severalFiles)
{
    auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    if (severalFiles)
        flags |= juce::FileBrowserComponent::canSelectMultipleItems;

    filter = std::make_unique<juce::WildcardFileFilter> (wildcard, juce::String(), juce::String());
    browser = std::make_unique<TypedNameBrowser> (flags, start, filter.get());
    dialog = std::make_unique<juce::FileChooserDialogBox> (title, juce::String(), *browser, false,
                                                            browser->findColour (juce::AlertWindow::backgroundColourId));
    dialog->centreWithDefaultSize (nullptr);

    // The callback comes after the dialog has left its modal state, which
    // closing this chooser also ends: it answers only while the dialog is
    // still this chooser's.
    const juce::Component::SafePointer<juce::FileChooserDialogBox> asked (dialog.get());
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([this, asked] (int result)
    {
        if (asked == nullptr)
            return;

        juce::Array<juce::File> files;

        if (result != 0)
            for (int i = 0; i < browser->getNumSelectedFiles(); ++i)
                files.add (browser->getSelectedFile (i));

        // Answered: the dialog goes before the answer is acted on.
        const auto chosen = std::move (onChosen);
        close();

        if (chosen)
            chosen (files);
    }), false);
}

void SampleFileChooser::close()
{
    desktopDialog = nullptr;

    if (dialog != nullptr)
        dialog->exitModalState (0);

    dialog = nullptr;
    browser = nullptr;
    filter = nullptr;
}
