#pragma once

#include "instrument/editor/SampleStatusView.h"
#include "instrument/vask/PitchDetector.h"
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/ParameterObserver.h"
#include "tovrin/juce/ImageKnobLarge.h"
#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/ResourceCache.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>

class MurvaneAudioProcessor;

/** The instrument's window: a fixed 300 x 300 panel over one background
    picture. The user chooses the sample (which also detects its pitch),
    edits the sample's pitch and the analysis resolution with two knobs and
    two number labels, copies a resolution from the pitch, toggles reverse
    and starts the analysis. The LED lights when an analysis produced
    partials and goes out when pitch, resolution or reverse change.

    The editor changes parameters only through the plug-in's parameter set
    and hears of applied changes on the set's dispatcher thread, from where it
    only posts a refresh to the message thread.
*/
class MurvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public tovrin::ParameterObserver,
                                    public juce::Button::Listener,
                                    public juce::Label::Listener,
                                    public SampleStatusView
{
public:
    MurvaneAudioProcessorEditor (MurvaneAudioProcessor* processor,
                                 tovrin::ConcurrentParameterSet& parameters,
                                 std::unique_ptr<tovrin::ResourceCache> resources);
    ~MurvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;

    bool isRealtimePriority() const override;
    void onParameterUpdated (const tovrin::Parameter* parameter) override;

    void showSampleLoaded (bool loaded) override;

    // The editor's own pictures.
    static const char* const background2_png;
    static const int background2_pngSize;
    static const char* const led_off_png;
    static const int led_off_pngSize;
    static const char* const led_on_png;
    static const int led_on_pngSize;

    /** The controls, for tests that drive the window. */
    juce::Label& getSampleLabel() noexcept { return *sampleLbl; }
    juce::Label& getPitchLabel() noexcept { return *pitchLbl; }
    juce::Label& getResolutionLabel() noexcept { return *resolutionLbl; }
    juce::ImageButton& getSelectButton() noexcept { return *selectBtn; }
    juce::ImageButton& getAnalyzeButton() noexcept { return *analyzeBtn; }
    juce::ImageButton& getPitchToResolutionButton() noexcept { return *pitchToResolutionBtn; }
    juce::ImageButton& getLedButton() noexcept { return *ledBtn; }
    juce::ImageButton& getReverseButton() noexcept { return *reverseBtn; }
    tovrin::ImageKnob& getPitchKnob() noexcept { return *pitchKnob; }
    tovrin::ImageKnob& getResolutionKnob() noexcept { return *resolutionKnob; }

    /** Sets what choosing a file in the window sets: the path and the label
        at once and, when the file has a pitch, pitch and resolution once its
        detection (off the message thread) is done. */
    void sampleChosen (const juce::File& file);

    /** The pitch of a chosen file is still being detected. */
    bool isDetectingPitch() const noexcept { return pitchPending.isNotEmpty(); }

private:
    enum ChangedParameter : unsigned int
    {
        resolutionChanged = 1u << 0,
        pitchChanged = 1u << 1,
        pathChanged = 1u << 2,
        reverseChanged = 1u << 3
    };

    void chooseSample();
    void pitchDetected (const juce::String& path, double detected);
    void setAsAGesture (const std::string& name, double value);
    void showParameters (unsigned int changed);
    void showFileNameOfStoredPath();
    void setUpImageButton (juce::ImageButton& button, const char* normalData, int normalSize,
                           const char* downData, int downSize);
    void setUpNumberLabel (juce::Label& label);
    tovrin::Parameter* parameterOfLabel (const juce::Label* label) const;
    static void setUpLookAndFeel();

    MurvaneAudioProcessor* processor;
    tovrin::ConcurrentParameterSet& parameters;
    std::unique_ptr<tovrin::ResourceCache> resources;
    std::string samplePath;
    juce::String pitchPending;   // the chosen file whose pitch is being detected

    std::unique_ptr<tovrin::ImageKnobLarge> pitchKnob;
    std::unique_ptr<tovrin::ImageKnobLarge> resolutionKnob;
    std::unique_ptr<juce::Label> sampleLbl;
    std::unique_ptr<juce::ImageButton> selectBtn;
    std::unique_ptr<juce::ImageButton> analyzeBtn;
    std::unique_ptr<juce::Label> pitchLbl;
    std::unique_ptr<juce::Label> resolutionLbl;
    std::unique_ptr<juce::ImageButton> pitchToResolutionBtn;
    std::unique_ptr<juce::ImageButton> ledBtn;
    std::unique_ptr<juce::ImageButton> reverseBtn;
    juce::Image backgroundImage;
    juce::TooltipWindow tooltips { this };

    std::unique_ptr<juce::FileChooser> fileChooser;
    std::atomic<unsigned int> changedParameters { 0 };
    tovrin::MessageThreadCall parameterRefresh { [this] { showParameters (changedParameters.exchange (0)); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvaneAudioProcessorEditor)
};
