/*
 * Renders phrases to WAV files through an external program and reuses finished ones. The program
 * is looked up once, at construction, and its presence is checked again before each new render. A
 * file reaches its final name only after the process has ended with exit code 0.
 */
#include "SpokenNotes.h"

#include "GeneralMidiNotes.h"

SpokenNotes::SpokenNotes (const juce::File& workFolder)
    : folder (workFolder), espeakPath (GeneralMidiNotes::findOnPath ("espeak-ng"))
{
}

bool SpokenNotes::isAvailable() const
{
    return espeakPath.isNotEmpty() && juce::File (espeakPath).existsAsFile();
}

juce::String SpokenNotes::describeMissing() const
{
    return isAvailable() ? juce::String() : juce::String ("espeak-ng is not installed (scripts/install-deps.sh installs it)");
}

juce::File SpokenNotes::render (const juce::String& phrase, int pitch) const
{
    const auto stem = "speech-" + juce::String::toHexString (phrase.hashCode64()) + "-p" + juce::String (pitch);
    const auto wav = folder.getChildFile (stem + ".wav");

    // Checked before availability, so that finished phrases can be used without espeak-ng.
    if (wav.existsAsFile())
        return wav;

    if (! isAvailable() || ! folder.createDirectory())
        return {};

    // Written under another name and moved into place, so that a render cut
    // short never passes for a finished one.
    const auto partial = folder.getChildFile (stem + ".part.wav");
    juce::ChildProcess process;

    // The order matters: the exit code means something only once the process has finished, and the
    // move comes last.
    if (! process.start (juce::StringArray { espeakPath, "-p", juce::String (pitch), "-w", partial.getFullPathName(), phrase }, 0)
        || ! process.waitForProcessToFinish (60000) || process.getExitCode() != 0 || ! partial.existsAsFile()
        || ! partial.moveFileTo (wav))
        return {};

    return wav;
}
