#pragma once

#include "tovrin/core/ConcurrentParameterSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovrin
{

class Parameter;

/** The plug-in base between JUCE's AudioProcessor and an instrument: it owns
    the plug-in's parameter set, shows every parameter to the host by index,
    drives the set's pause, resume and real-time drain from the host's life
    cycle, and writes and reads the host's saved state from the parameters
    alone. It also gives the fixed answers every plug-in built on it shares:
    MIDI in but not out, no tail, no programs, channels named "1", "2", ...

    The set is paused from construction until the first prepareToPlay and
    after every releaseResources: while paused, host and editor changes are
    applied at once on the calling thread; while running, at the start of the
    next processBlock.

    The state is a StateChunk, JUCE's XML-in-binary layout: an element named
    after the plug-in with one attribute per parameter, named by its safe
    name. It is read with the chunk's own strict reader, not JUCE's XML
    parser, which misreads and can loop for ever on malformed input that a
    project file may hold.
*/
class TovrinPluginBase : public juce::AudioProcessor
{
public:
    /** JUCE keeps this for processors; public here, so that an instrument's
        buses can be chosen outside its class. */
    using BusesProperties = juce::AudioProcessor::BusesProperties;

    explicit TovrinPluginBase (const BusesProperties& buses);
    ~TovrinPluginBase() override;

    /** Derived processors call these first. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool silenceInProducesSilenceOut() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores what the chunk holds and applies it before returning. A
        chunk that does not fit is ignored whole. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    ConcurrentParameterSet& getParameterSet() noexcept { return parameters; }

protected:
    /** Adds a parameter to the set and shows it to the host; the set owns it
        from then on. For the derived constructor only: hosts read the list
        once. Returns null, leaving the parameter to the caller, when the set
        refuses it (a safe name already taken). */
    Parameter* registerParameter (Parameter* parameter);

    ConcurrentParameterSet parameters;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinPluginBase)
};

} // namespace tovrin
