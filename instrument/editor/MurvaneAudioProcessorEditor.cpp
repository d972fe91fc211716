#include "instrument/editor/MurvaneAudioProcessorEditor.h"

#include "EditorImagesBinaryData.h"
#include "ResourcesBinaryData.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/loading/SampleFileReader.h"
#include "instrument/loading/SamplePitch.h"
#include "tovrin/core/Parameter.h"

#include <algorithm>

const char* const MurvaneAudioProcessorEditor::background2_png = EditorImages::background2_png;
const int MurvaneAudioProcessorEditor::background2_pngSize = EditorImages::background2_pngSize;
const char* const MurvaneAudioProcessorEditor::led_off_png = EditorImages::led_off_png;
const int MurvaneAudioProcessorEditor::led_off_pngSize = EditorImages::led_off_pngSize;
const char* const MurvaneAudioProcessorEditor::led_on_png = EditorImages::led_on_png;
const int MurvaneAudioProcessorEditor::led_on_pngSize = EditorImages::led_on_pngSize;

namespace
{

const std::string pitchName = "Sample Pitch";
const std::string resolutionName = "Frequency Resolution";
const std::string pathName = "Last Sample Path";
const std::string reverseName = "Reverse";

const juce::Colour typedTextColour (0xffc3c3c3);

juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}

} // namespace

MurvaneAudioProcessorEditor::MurvaneAudioProcessorEditor (MurvaneAudioProcessor* processorToEdit,
                                                          tovrin::ConcurrentParameterSet& parameterSet,
                                                          std::unique_ptr<tovrin::ResourceCache> cache)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      parameters (parameterSet),
      resources (std::move (cache))
{
    pitchKnob = std::make_unique<tovrin::ImageKnobLarge> (parameters, pitchName, resources.get(), "large_knob");
    pitchKnob->setName ("knob");
    addAndMakeVisible (*pitchKnob);

    resolutionKnob = std::make_unique<tovrin::ImageKnobLarge> (parameters, resolutionName, resources.get(), "large_knob");
    resolutionKnob->setName ("knob");
    addAndMakeVisible (*resolutionKnob);

    // Hosts record a drag as one touch of the parameter.
    pitchKnob->setGestureTarget (processor);
    resolutionKnob->setGestureTarget (processor);

    sampleLbl = std::make_unique<juce::Label> ("sampleLbl", juce::String());
    addAndMakeVisible (*sampleLbl);
    sampleLbl->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.5f, juce::Font::plain));
    sampleLbl->setJustificationType (juce::Justification::centredLeft);
    sampleLbl->setEditable (false, false, false);
    sampleLbl->setColour (juce::Label::backgroundColourId, juce::Colour (0x009f9d9d));
    sampleLbl->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    sampleLbl->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    selectBtn = std::make_unique<juce::ImageButton> ("selectBtn");
    addAndMakeVisible (*selectBtn);

    analyzeBtn = std::make_unique<juce::ImageButton> ("analyzeBtn");
    addAndMakeVisible (*analyzeBtn);

    pitchLbl = std::make_unique<juce::Label> ("pitchLbl", TRANS ("20k"));
    addAndMakeVisible (*pitchLbl);
    setUpNumberLabel (*pitchLbl);
    pitchLbl->setColour (juce::Label::textColourId, juce::Colour (0xf2c3c3c3));

    resolutionLbl = std::make_unique<juce::Label> ("resolutionLbl", TRANS ("20k"));
    addAndMakeVisible (*resolutionLbl);
    setUpNumberLabel (*resolutionLbl);
    resolutionLbl->setColour (juce::Label::textColourId, juce::Colour (0xffc3c3c3));
    resolutionLbl->setColour (juce::Label::outlineColourId, juce::Colour (0x00ffffff));

    pitchToResolutionBtn = std::make_unique<juce::ImageButton> ("analyzeBtn");
    addAndMakeVisible (*pitchToResolutionBtn);

    ledBtn = std::make_unique<juce::ImageButton> ("ledBtn");
    addAndMakeVisible (*ledBtn);
    setUpImageButton (*ledBtn, led_off_png, led_off_pngSize, led_on_png, led_on_pngSize);

    reverseBtn = std::make_unique<juce::ImageButton> ("reverseBtn");
    addAndMakeVisible (*reverseBtn);

    for (auto* button : { selectBtn.get(), analyzeBtn.get(), pitchToResolutionBtn.get(), ledBtn.get(), reverseBtn.get() })
    {
        button->setButtonText (TRANS ("new button"));
        button->addListener (this);
    }

    backgroundImage = juce::ImageCache::getFromMemory (background2_png, background2_pngSize);

    setUpLookAndFeel();

    setUpImageButton (*selectBtn, Resources::button_select_normal_png, Resources::button_select_normal_pngSize,
                      Resources::button_select_down_png, Resources::button_select_down_pngSize);
    for (auto* button : { analyzeBtn.get(), pitchToResolutionBtn.get(), reverseBtn.get() })
        setUpImageButton (*button, Resources::button_analyze_normal_png, Resources::button_analyze_normal_pngSize,
                          Resources::button_analyze_down_png, Resources::button_analyze_down_pngSize);

    reverseBtn->setClickingTogglesState (true);
    reverseBtn->setToggleState (parameters.get (reverseName)->getValue() != 0.0, juce::dontSendNotification);

    for (const auto* name : { &pitchName, &resolutionName, &reverseName })
        parameters.get (*name)->addObserver (this);

    showParameters (resolutionChanged | pitchChanged | pathChanged);

    ledBtn->setClickingTogglesState (false);
    if (processor != nullptr)
        ledBtn->setToggleState (processor->isSampleLoaded(), juce::dontSendNotification);

    setSize (300, 300);
}

MurvaneAudioProcessorEditor::~MurvaneAudioProcessorEditor()
{
    // After this no notification can start; a refresh already posted is
    // dropped with parameterRefresh.
    for (const auto* name : { &pitchName, &resolutionName, &reverseName })
        parameters.get (*name)->removeObserver (this);

    pitchKnob = nullptr;
    resolutionKnob = nullptr;
    sampleLbl = nullptr;
    selectBtn = nullptr;
    analyzeBtn = nullptr;
    pitchLbl = nullptr;
    resolutionLbl = nullptr;
    pitchToResolutionBtn = nullptr;
    ledBtn = nullptr;
    reverseBtn = nullptr;
    fileChooser = nullptr;
}

void MurvaneAudioProcessorEditor::setUpImageButton (juce::ImageButton& button,
                                                   const char* normalData, int normalSize,
                                                   const char* downData, int downSize)
{
    const auto transparent = juce::Colour (0x00000000);
    button.setImages (false, true, true,
                      juce::ImageCache::getFromMemory (normalData, normalSize), 1.000f, transparent,
                      juce::Image(), 1.000f, transparent,
                      juce::ImageCache::getFromMemory (downData, downSize), 1.000f, transparent,
                      0.0f);
}

void MurvaneAudioProcessorEditor::setUpNumberLabel (juce::Label& label)
{
    label.setFont (juce::Font (12.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centred);
    // A click edits; leaving the field applies what was typed.
    label.setEditable (true, true, false);
    // Typed text in the numbers' own light grey: the displays are dark, and
    // black would vanish on them while the user types.
    label.setColour (juce::TextEditor::textColourId, typedTextColour);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40ffffff));
    label.setColour (juce::Label::textWhenEditingColourId, typedTextColour);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0x00000000));
    label.addListener (this);
}

void MurvaneAudioProcessorEditor::setUpLookAndFeel()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00ffffff));
    lookAndFeel.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00ffffff));
    lookAndFeel.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40ffffff));
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

void MurvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffbdbdbd));
    g.drawImage (backgroundImage, 0, 0, 300, 300, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void MurvaneAudioProcessorEditor::resized()
{
    pitchKnob->setBounds (60, 129, 64, 64);
    resolutionKnob->setBounds (176, 129, 64, 64);
    sampleLbl->setBounds (24, 45, 176, 20);
    selectBtn->setBounds (194, 41, 88, 30);
    analyzeBtn->setBounds (105, 230, 92, 48);
    pitchLbl->setBounds (57, 192, 70, 24);
    resolutionLbl->setBounds (173, 192, 70, 24);
    pitchToResolutionBtn->setBounds (128, 155, 44, 32);
    ledBtn->setBounds (240, 240, 24, 24);
    reverseBtn->setBounds (23, 238, 88, 30);
}

void MurvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == selectBtn.get())
    {
        chooseSample();
    }
    else if (button == analyzeBtn.get())
    {
        // Keeps the message loop running until the analysis has finished; the
        // window may be closed meanwhile, so nothing of it is touched after.
        if (processor != nullptr)
            processor->analyzeSample();
    }
    else if (button == pitchToResolutionBtn.get())
    {
        setAsAGesture (resolutionName, parameters.get (pitchName)->getValue() * 0.8);
    }
    else if (button == ledBtn.get())
    {
    }
    else if (button == reverseBtn.get())
    {
        setAsAGesture (reverseName, reverseBtn->getToggleState() ? 1.0 : 0.0);
    }
}

void MurvaneAudioProcessorEditor::chooseSample()
{
    const auto storedPath = juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str());
    const auto start = storedPath.isNotEmpty() && juce::File::isAbsolutePath (storedPath)
                           ? juce::File (storedPath)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    fileChooser = std::make_unique<juce::FileChooser> ("Please select the sample file you want to load...",
                                                       start, SampleFileReader::getWildcard(), true, false);
    // The chooser belongs to this window: closing the window drops it and its
    // answer.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser) { sampleChosen (chooser.getResult()); });
}

void MurvaneAudioProcessorEditor::sampleChosen (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    sampleLbl->setText (file.getFileName(), juce::dontSendNotification);

    samplePath = file.getFullPathName().toStdString();
    parameters.setData (pathName, samplePath.data(), samplePath.size(), nullptr);

    // Detected off the message thread: a long file must not freeze the
    // window. Only the answer for the file chosen last counts.
    const auto path = file.getFullPathName();
    pitchPending = path;

    if (processor == nullptr)
    {
        vask::PitchDetector detector;
        pitchDetected (path, detectSamplePitch (path, detector));
        return;
    }

    processor->detectPitchInBackground (path, [window = juce::Component::SafePointer<MurvaneAudioProcessorEditor> (this),
                                               path] (double detected)
    {
        if (auto* editor = window.getComponent())
            editor->pitchDetected (path, detected);
    });
}

void MurvaneAudioProcessorEditor::pitchDetected (const juce::String& path, double detected)
{
    if (path != pitchPending)
        return;

    pitchPending.clear();
    const auto settings = SamplePitchSettings::forDetectedPitch (detected, *parameters.get (pitchName),
                                                                 *parameters.get (resolutionName));
    // Without a pitch, pitch and resolution keep what the user had.
    if (! settings)
        return;

    setAsAGesture (pitchName, settings->pitch);
    setAsAGesture (resolutionName, settings->resolution);
}

void MurvaneAudioProcessorEditor::setAsAGesture (const std::string& name, double value)
{
    auto* parameter = parameters.get (name);

    if (processor == nullptr)
    {
        parameters.set (parameter, value, nullptr);
        return;
    }

    // A user's edit: the host hears its start, its value and its end.
    const tovrin::TovrinPluginBase::ScopedGesture gesture (*processor, parameter);
    parameters.set (parameter, value, nullptr);
}

tovrin::Parameter* MurvaneAudioProcessorEditor::parameterOfLabel (const juce::Label* label) const
{
    if (label == pitchLbl.get())
        return parameters.get (pitchName);
    if (label == resolutionLbl.get())
        return parameters.get (resolutionName);
    return nullptr;
}

void MurvaneAudioProcessorEditor::labelTextChanged (juce::Label* label)
{
    auto* parameter = parameterOfLabel (label);

    if (parameter == nullptr || label->isBeingEdited())
        return;

    // The leading number counts, whatever follows it; no number reads as 0.
    const double typed = (double) label->getText().getFloatValue();
    const double value = std::clamp (typed, parameter->getMinValue(), parameter->getMaxValue());
    setAsAGesture (parameter->getName(), value);
}

bool MurvaneAudioProcessorEditor::isRealtimePriority() const
{
    return false;
}

void MurvaneAudioProcessorEditor::onParameterUpdated (const tovrin::Parameter* parameter)
{
    const auto& name = parameter->getName();
    const unsigned int changed = name == resolutionName ? resolutionChanged
                               : name == pitchName      ? pitchChanged
                               : name == pathName       ? pathChanged
                               : name == reverseName    ? reverseChanged
                                                        : 0u;
    changedParameters.fetch_or (changed);
    parameterRefresh.post();
}

void MurvaneAudioProcessorEditor::showParameters (unsigned int changed)
{
    if ((changed & resolutionChanged) != 0)
        resolutionLbl->setText (twoDecimals (parameters.get (resolutionName)->getValue()), juce::dontSendNotification);
    if ((changed & pitchChanged) != 0)
        pitchLbl->setText (twoDecimals (parameters.get (pitchName)->getValue()), juce::dontSendNotification);
    if ((changed & pathChanged) != 0)
        showFileNameOfStoredPath();
    if ((changed & reverseChanged) != 0)
        reverseBtn->setToggleState (parameters.get (reverseName)->getValue() != 0.0, juce::dontSendNotification);

    // Whatever changed, the sound no longer matches what the LED reported.
    ledBtn->setToggleState (false, juce::dontSendNotification);
}

void MurvaneAudioProcessorEditor::showFileNameOfStoredPath()
{
    const auto path = juce::String::fromUTF8 (parameters.get (pathName)->getDisplayText().c_str());
    auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    auto tooltip = path;

    // Where the sound of this path came from, once its load has ended.
    if (processor != nullptr)
    {
        const auto status = processor->getLoadStatus();

        if (! status.busy && status.path == path && path.isNotEmpty())
        {
            if (status.missing)
            {
                name += " (missing)";
                tooltip = "Missing: " + path + "\nChoose the sample again with SELECT.";
            }
            else if (status.fromCopy)
            {
                name += " (project's copy)";
                tooltip = "Playing the copy saved in the project: " + path + " could not be read.";
            }
        }
    }

    sampleLbl->setText (name, juce::dontSendNotification);
    sampleLbl->setTooltip (tooltip);
}

void MurvaneAudioProcessorEditor::showSampleLoaded (bool loaded)
{
    // Changes applied before the analysis read its parameters are shown
    // first, so their refresh cannot put the LED out after this. The wait is
    // bounded: nothing told by the dispatcher waits for this thread.
    parameters.waitForDispatcher (std::chrono::milliseconds (200));
    parameterRefresh.runIfPending();
    showFileNameOfStoredPath();
    ledBtn->setToggleState (loaded, juce::dontSendNotification);
}
