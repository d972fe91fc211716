#pragma once

#include "additive/Partial.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

/** The voice pool: JUCE's polyphonic synthesiser holding the current sample's
    partials. Each install resamples a copy of them onto the sample grid of the
    playback rate and gives every voice the same playback records.

    MIDI events take effect at their exact sample: the block is split wherever
    an event falls.
*/
class AdditiveSynthesiser : public juce::Synthesiser
{
public:
    AdditiveSynthesiser();

    /** Stops every voice at once, takes the partials out of newPartials (which
        is empty afterwards) and installs them with the sample's pitch. Before
        the host has given a sample rate the partials are kept and installed
        when it does. Not for the audio thread. */
    void setup (Additive::PartialList& newPartials, double pitch);

    /** Resamples a copy of source to the current playback rate and gives it to
        every voice; source is not changed. Not for the audio thread. */
    void update (const Additive::PartialList& source, double pitch);

    /** JUCE's rate change (all notes stop if the rate differs), then the
        stored partials are installed again at the new rate. */
    void setCurrentPlaybackSampleRate (double newRate) override;

    /** Chooses the voice a note takes when all are busy, as JUCE does (the
        oldest voice playing the same note, else the oldest released one,
        else the oldest without a key down, else the oldest; the lowest and
        highest held notes are kept as long as possible), but without the
        heap allocation JUCE's version makes on every steal. */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    /** The partials of the current sample, as analysed. */
    const Additive::PartialList& getPartials() const noexcept { return partials; }
    double getPitch() const noexcept { return pitch; }

private:
    // Serialises installs between the loading thread and the host's
    // preparation call; the audio thread never takes it.
    std::mutex installLock;
    Additive::PartialList partials;
    double pitch = 440.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdditiveSynthesiser)
};
