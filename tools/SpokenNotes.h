#pragma once

#include <juce_core/juce_core.h>

/** Speech for measuring the instrument: a phrase spoken by espeak-ng
    (Debian's espeak-ng, which scripts/install-deps.sh installs) into a mono
    WAV file at espeak-ng's own rate (22.05 kHz) in a work folder, each
    rendered once. */
class SpokenNotes
{
public:
    explicit SpokenNotes (const juce::File& workFolder);

    /** espeak-ng is there. */
    bool isAvailable() const;

    /** What is missing, for a test's message. */
    juce::String describeMissing() const;

    /** The phrase spoken at espeak-ng's pitch setting (0 to 99; 50 is its
        default voice's, a fundamental of about 120 Hz); rendered on the
        first call. An empty File if it could not be rendered. */
    juce::File render (const juce::String& phrase, int pitch = 50) const;

private:
    juce::File folder;
    juce::String espeakPath;
};
