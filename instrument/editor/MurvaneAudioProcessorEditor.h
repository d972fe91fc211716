#pragma once

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/KeyboardStrip.h"
#include "instrument/editor/PageLookAndFeel.h"
#include "instrument/editor/PlayingPages.h"
#include "instrument/editor/PartialsView.h"
#include "instrument/editor/PresetBar.h"
#include "instrument/editor/SampleDisplay.h"
#include "instrument/editor/SampleFileChooser.h"
#include "instrument/editor/ZoneMapView.h"
#include "instrument/loading/SampleFileReader.h"
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/ParameterObserver.h"
#include "tovrin/juce/ImageKnobLarge.h"
#include "tovrin/juce/MessageThreadCall.h"
#include "tovrin/juce/ResourceCache.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MurvaneAudioProcessor;

/** The instrument's window, 660 x 426 points at 100 %, in two faces over a
    keyboard strip with the zone map above its keys (ZoneMapView) and the
    preset bar (PresetBar).

    The source face (left) chooses the sample (by SELECT or by dropping a
    file; its pitch is detected off the message thread and fills in pitch
    and resolution), edits the sample's pitch and the analysis resolution
    with two knobs and two number fields, copies a resolution from the
    pitch, toggles reverse and starts the analysis. Its display shows the
    sample's name, a load's step and progress, a failure's reason, a
    missing file or the project's copy. The LED is lit exactly while the
    sound that plays was made from the settings shown.

    The playing face (right) shows the partials (PartialsView) with the
    notes' playheads and the hold point, and holds the playing parameters'
    controls on the pages of its playing panel (PlayingPages) and the
    window's scale (100 to 200 %, remembered for the user). The keyboard
    strip (KeyboardStrip) plays the instrument with
    the mouse or the computer's keys.

    The editor changes parameters only through the plug-in's parameter set
    and hears of applied changes on the set's dispatcher thread, from where it
    only posts a refresh to the message thread.
*/
class MurvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public tovrin::ParameterObserver,
                                    public juce::Button::Listener,
                                    public juce::Label::Listener,
                                    public juce::FileDragAndDropTarget,
                                    private juce::FocusChangeListener,
                                    private juce::Timer
{
public:
    MurvaneAudioProcessorEditor (MurvaneAudioProcessor* processor,
                                 tovrin::ConcurrentParameterSet& parameters,
                                 std::unique_ptr<tovrin::ResourceCache> resources);
    ~MurvaneAudioProcessorEditor() override;

    /** The window's size in points at 100 %. */
    static constexpr int baseWidth = 660;
    static constexpr int baseHeight = 426;

    /** The scales the window offers. */
    static constexpr double scales[] = { 1.0, 1.25, 1.5, 2.0 };

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The standalone app gives the keyboard strip the computer's keys as
        soon as its window shows; a plug-in leaves them to the host. */
    void visibilityChanged() override;

    /** The computer's keys play the strip whichever control has the focus,
        except while a text field is edited. */
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;

    /** Files dropped on a key of the strip or the zone map add a zone
        rooted at that key (a velocity layer each, for several); dropped
        elsewhere they are samplesChosen's. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Adds a zone for each file rooted at key, whatever its pitch. */
    void samplesDroppedOnKey (const juce::Array<juce::File>& files, int key);

    bool isRealtimePriority() const override;
    void onParameterUpdated (const tovrin::Parameter* parameter) override;

    /** Sizes the window to scale times its size at 100 % (clamped to 1 to
        2); remember: keep it as this user's choice for windows opened
        later. A size the user drags the window to is kept too; a window
        opens at the size kept, or smaller where the screen is smaller. */
    void setScale (double scale, bool remember);
    double getScale() const noexcept { return currentScale; }

    /** Where the user's choice of scale is kept (UserSettingsFile); tests
        point it elsewhere, or back there with an empty file. */
    static juce::File getSettingsFile();
    static void setSettingsFileForTesting (const juce::File& file);

    // The editor's own pictures.
    static const char* const background2_png;
    static const int background2_pngSize;
    static const char* const led_off_png;
    static const int led_off_pngSize;
    static const char* const led_on_png;
    static const int led_on_pngSize;

    /** The controls, for tests that drive the window. */
    SampleDisplay& getSampleLabel() noexcept { return *sampleLbl; }
    juce::Label& getPitchLabel() noexcept { return *pitchLbl; }
    juce::Label& getResolutionLabel() noexcept { return *resolutionLbl; }
    juce::ImageButton& getSelectButton() noexcept { return *selectBtn; }
    juce::ImageButton& getAnalyzeButton() noexcept { return *analyzeBtn; }
    juce::ImageButton& getPitchToResolutionButton() noexcept { return *pitchToResolutionBtn; }
    juce::ImageButton& getLedButton() noexcept { return *ledBtn; }
    juce::ImageButton& getReverseButton() noexcept { return *reverseBtn; }
    tovrin::ImageKnob& getPitchKnob() noexcept { return *pitchKnob; }
    tovrin::ImageKnob& getResolutionKnob() noexcept { return *resolutionKnob; }
    PartialsView& getPartialsView() noexcept { return partialsView; }
    KeyboardStrip& getKeyboard() noexcept { return *keyboardStrip; }
    ZoneMapView& getZoneMap() noexcept { return *zoneMap; }
    juce::ComboBox& getScaleChooser() noexcept { return scaleChooser; }
    PresetBar& getPresetBar() noexcept { return *presetBar; }

    /** The knob of a playing parameter ("Noise", "Speed", ...), or null. */
    tovrin::ImageKnob* getPlayingKnob (const std::string& parameterName) noexcept;

    /** The control of a playing parameter on any page of the playing
        panel (a knob, a switch or a chooser), or null. */
    juce::Component* getPlayingControl (const std::string& parameterName) noexcept;

    /** The playing panel's tabs and pages. */
    PlayingPages& getPlayingPages() noexcept { return playingPages; }

    /** The value of the knob hovered or turned; hidden when there is none. */
    const juce::Label& getKnobReadout() const noexcept { return knobReadout; }

    /** Sets what choosing a file in the window sets: the path and the label
        at once and, when the file has a pitch, pitch and resolution once its
        detection (off the message thread) is done; then loads it. */
    void sampleChosen (const juce::File& file);

    /** Several files chosen or dropped at once: a zone for each, at its
        pitch, once every detection (off the message thread) is done; one
        file is sampleChosen's, replacing the selected zone's sample. */
    void samplesChosen (const juce::Array<juce::File>& files);

    /** The pitch of a chosen file is still being detected. */
    bool isDetectingPitch() const noexcept { return pitchPending.isNotEmpty(); }

    /** Brings the window up to date with the processor at once (what its
        timer does thirty times a second); for tests. */
    void refreshFromProcessor() { timerCallback(); }

private:
    enum ChangedParameter : unsigned int
    {
        resolutionChanged = 1u << 0,
        pitchChanged = 1u << 1,
        pathChanged = 1u << 2,
        reverseChanged = 1u << 3,
        holdChanged = 1u << 4
    };

    /** The window's content at 100 %: the editor scales it as a whole. */
    class Content : public juce::Component
    {
    public:
        explicit Content (MurvaneAudioProcessorEditor& owner) : editor (owner) {}
        void paint (juce::Graphics& g) override { editor.paintFaces (g); }

    private:
        MurvaneAudioProcessorEditor& editor;
    };

    void timerCallback() override;
    void globalFocusChanged (juce::Component* focused) override;
    void paintFaces (juce::Graphics& g);
    void chooseSample();
    void pitchDetected (const juce::String& path, std::optional<double> detected);
    void zonesDetected (const juce::Array<juce::File>& files, const std::vector<std::optional<double>>& pitches);
    void setAsAGesture (const std::string& name, double value);
    void showParameters (unsigned int changed);
    void showFileNameOfStoredPath();
    void showLoadState();
    void showLoadState (const MurvaneAudioProcessor::LoadStatus& status);
    void updateLed();
    void setUpPlayingFace();
    void setUpPageControl (const ParameterTable::Row& row);
    void showPage (ParameterTable::Page page);
    void setUpKeyboard();
    void setUpZoneMap();
    std::optional<int> keyUnder (juce::Point<int> inEditor);
    void setUpScaleChooser();
    void useImagesFor (float pixelsPerPoint);
    float pixelsPerPoint() const;
    void setUpImageButton (juce::ImageButton& button, const char* normalData, int normalSize,
                           const char* downData, int downSize);
    void setUpNumberLabel (juce::Label& label);
    void setUpKnobReadout();
    void showReadout (tovrin::ImageKnob& knob);
    tovrin::Parameter* parameterOfLabel (const juce::Label* label) const;
    static void setUpLookAndFeel();
    static double rememberedScale();
    static double largestScaleOnScreen();
    void rememberScale (double scale);
    void rememberScaleOnceSettled();

    MurvaneAudioProcessor* processor;
    tovrin::ConcurrentParameterSet& parameters;
    std::unique_ptr<tovrin::ResourceCache> resources;
    std::string samplePath;
    juce::String pitchPending;   // the chosen file whose pitch is being detected
    juce::String noPitchFile;    // the chosen file in which no pitch was found
    juce::String zoneRefused;    // why the first of several files chosen was not added, if one was not
    bool showingLoad = false;    // the sample display shows a load's step
    std::uint64_t shownVersion = 0;   // of the installed sound the window shows
    bool ledShowsAnalysis = false;    // the lamp is out for an analysis under way

    PageLookAndFeel pageLook;   // outlives every control that draws with it
    Content content { *this };
    std::unique_ptr<tovrin::ImageKnobLarge> pitchKnob;
    std::unique_ptr<tovrin::ImageKnobLarge> resolutionKnob;
    std::unique_ptr<SampleDisplay> sampleLbl;
    std::unique_ptr<juce::ImageButton> selectBtn;
    std::unique_ptr<juce::ImageButton> analyzeBtn;
    std::unique_ptr<juce::Label> pitchLbl;
    std::unique_ptr<juce::Label> resolutionLbl;
    std::unique_ptr<juce::ImageButton> pitchToResolutionBtn;
    std::unique_ptr<juce::ImageButton> ledBtn;
    std::unique_ptr<juce::ImageButton> reverseBtn;
    std::vector<std::unique_ptr<tovrin::ImageKnob>> playingKnobs;
    PlayingPages playingPages;
    // The pages' switches and choosers; every playing control, knobs too,
    // by its parameter's name and page.
    std::vector<std::unique_ptr<juce::Component>> pageControls;
    struct PlacedControl
    {
        juce::Component* control;
        const ParameterTable::Row* row;
    };
    std::vector<PlacedControl> placedControls;
    juce::Label knobReadout;
    PartialsView partialsView;
    std::unique_ptr<KeyboardStrip> keyboardStrip;
    std::unique_ptr<ZoneMapView> zoneMap;   // follows the strip's keys
    std::unique_ptr<PresetBar> presetBar;
    juce::ComboBox scaleChooser;
    juce::Image sourceFaceImage, playingFaceImage, keyboardBedImage, presetBarImage;
    float imagesPixelsPerPoint = 0.0f;
    double currentScale = 1.0;
    bool sizingItself = false;                 // setScale, not the user, sizes the window
    std::optional<double> scaleToRemember;     // a size the user dragged to, not yet kept
    juce::uint32 scaleChangedAt = 0;
    juce::ComponentBoundsConstrainer constrainer;
    juce::TooltipWindow tooltips { this };

    SampleFileChooser fileChooser { "Please select the sample file you want to load...", SampleFileReader::getWildcard() };
    std::atomic<unsigned int> changedParameters { 0 };
    tovrin::MessageThreadCall parameterRefresh { [this] { showParameters (changedParameters.exchange (0)); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvaneAudioProcessorEditor)
};
