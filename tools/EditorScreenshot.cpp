// murvane-screenshot: draws the instrument's real window into a PNG file,
// without a display. With a sample path it chooses that sample as a user
// does (its pitch is detected) and analyses it, so the LED is lit.
//
//   murvane-screenshot OUTPUT.png [SAMPLE]

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "tovrin/juce/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>


int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: murvane-screenshot OUTPUT.png [SAMPLE]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<MurvaneAudioProcessorEditor*> (window.get());

    if (editor == nullptr)
    {
        std::cerr << "murvane-screenshot: the processor made no editor\n";
        return 1;
    }

    if (argc == 3)
    {
        const auto sample = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

        if (! sample.existsAsFile())
        {
            std::cerr << "murvane-screenshot: no such file: " << sample.getFullPathName() << "\n";
            return 1;
        }

        editor->sampleChosen (sample);
        MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }, 60000);
        MessagePump::runFor (100);
        processor.analyzeSample();
        processor.waitForLoad();
    }

    MessagePump::runFor (100);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    output.deleteFile();
    juce::FileOutputStream stream (output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        std::cerr << "murvane-screenshot: could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
