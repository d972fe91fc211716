#pragma once

#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/juce/HostParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tovrin
{

class Parameter;
class StateChunk;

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

    Hosts hear of every applied change that they did not write themselves
    (an editor's, a state restore's), so that they show, automate and save
    current values: on the set's dispatcher thread for VST2, LV2 and
    AudioUnit; on the message thread for VST3, whose hosts take a plug-in's
    own edits only there. Never on the audio thread. An LV2 host, which has no
    way to ask, is also told every value once after instantiation and after
    every state restore. Editor controls wrap a user's edit in a gesture
    (beginGesture, endGesture) so that hosts record it as one touch.
*/
class TovrinPluginBase : public juce::AudioProcessor, private juce::AsyncUpdater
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

    /** A change gesture: an editor control calls beginGesture when the user
        starts to edit a parameter (a knob's drag starts, a label's text
        editor opens) and endGesture when the edit ends (the drag stops, the
        label's text is committed or dropped), and makes its changes through
        the parameter set in between, as always. Hosts then record the edit as
        one automation pass.

        Call both on the message thread: VST3 takes gestures nowhere else.
        They pair per parameter and may nest (only the outermost pair reaches
        the host); an endGesture without its beginGesture, and a parameter not
        in the set or null, are ignored. endGesture first applies the changes
        still queued (a drain on this thread, after one in progress on the
        audio thread, so real-time observers hear them here rather than at
        the next block) and tells the host the resulting value, so the host
        hears the edit's last value before the gesture ends. */
    void beginGesture (const Parameter* parameter);
    void endGesture (const Parameter* parameter);

    /** beginGesture for its lifetime, for an edit that ends in the same
        scope (a label's edit committed at once). */
    class ScopedGesture
    {
    public:
        ScopedGesture (TovrinPluginBase& plugin, const Parameter* parameter);
        ~ScopedGesture();
        ScopedGesture (const ScopedGesture&) = delete;
        ScopedGesture& operator= (const ScopedGesture&) = delete;

    private:
        TovrinPluginBase& owner;
        const Parameter* const edited;
    };

protected:
    /** Adds a parameter to the set and shows it to the host; the set owns it
        from then on. For the derived constructor only: hosts read the list
        once. Returns null, leaving the parameter to the caller, when the set
        refuses it (a safe name already taken). */
    Parameter* registerParameter (Parameter* parameter);

    /** Adds the derived plug-in's binary sections to a state being saved
        (none by default). Called by getStateInformation, on its thread. */
    virtual void addStateSections (StateChunk&) {}

    /** Hands the derived plug-in a restored chunk, sections and all, after
        its values have been applied; not called for a chunk that does not
        fit. Called by setStateInformation, on its thread. */
    virtual void stateRestored (const StateChunk&) {}

    ConcurrentParameterSet parameters;

private:
    HostParameter* findHostParameter (const Parameter* parameter, int& index) const;
    /** Tells the host every value, changed or not. */
    void announceAllParameters();
    /** Passes an applied change on to the host, on the thread its format
        wants; the dispatcher thread calls it. */
    void hostParameterApplied (HostParameter& changed);
    void handleAsyncUpdate() override;

    // Owned by juce::AudioProcessor, in index order.
    std::vector<HostParameter*> hostParameters;
    // Open gestures per parameter; the message thread's.
    std::vector<int> gestureDepths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovrinPluginBase)
};

} // namespace tovrin
