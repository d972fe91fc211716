#include "instrument/editor/SampleFileChooser.h"

#include <utility>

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
    browser = std::make_unique<juce::FileBrowserComponent> (flags, start, filter.get(), nullptr);
    keepTypedNames (*browser);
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

void SampleFileChooser::keepTypedNames (juce::FileBrowserComponent& files)
{
    // The browser writes the list's selection into its name field whenever
    // the field loses the focus, as it does to the Open button: a name typed
    // there lets go of the list's selection, so that only a new one chosen
    // in the list replaces what was typed.
    for (auto* child : files.getChildren())
    {
        if (auto* nameField = dynamic_cast<juce::TextEditor*> (child))
        {
            nameField->onTextChange = [&files, browserOwn = std::move (nameField->onTextChange)]
            {
                if (auto* list = files.getDisplayComponent())
                    list->deselectAllFiles();

                if (browserOwn)
                    browserOwn();
            };
        }
    }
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
