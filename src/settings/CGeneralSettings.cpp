/*
 * Ties the controls of a settings page to the live values behind them: fade times and refresh rate
 * in the engine, gain in the audio engine, auto save in the application settings. The constructor
 * fills each control, update() reads the values again when the page's visibility changes or a
 * project has loaded, and the listener callbacks write an edit back at once. Reading is silent, so
 * a refresh can't come back as an edit and mark the project modified. panic() is static and works
 * without a page.
 */
#include "settings/CGeneralSettings.h"

#include "core/CEngine.h"
#include "core/CSettings.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueChange.h"
#include "playback/CAudioEngine.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"
#include "playback/CSequence.h"

namespace
{
constexpr int kLabelWidth = 140;
// Pages and executers both count from 1, so panic() asks the engine for 20 * 10 = 200 executers.
constexpr int kPanicPages = 20;
constexpr int kExecutersPerPage = 10;
}

CGeneralSettings::CGeneralSettings() : engine(*CEngine::sharedInstance())
{
    engine.addChangeListener(this);

    setUpSlider(programmerFadeSlider, programmerFadeLabel, "Programmer fade time:", 0.0, 10.0, 0.1, {},
                engine.programmer.programmerTime);
    setUpSlider(cueFadeSlider, cueFadeLabel, "Default cue fade time:", 0.0, 10.0, 0.1, {}, engine.programmer.cueTime);
    setUpSlider(rateSlider, rateLabel, "DMX output rate:", 10.0, 40.0, 1.0, " Hz", engine.getRefreshRate());
    setUpSlider(gainSlider, gainLabel, "Audio playback gain:", -30.0, 6.0, 1.0, "dB",
                CAudioEngine::sharedInstance()->gain.load());

    autoSaveToggle.setButtonText("Back up project to a system folder every 15 minutes");
    autoSaveToggle.setTooltip("this is a global settings");
    autoSaveToggle.setToggleState(autoSaveSetting(), juce::dontSendNotification);
    autoSaveToggle.addListener(this);
    attach(autoSaveLabel, autoSaveToggle, "Auto save:");
    addAndMakeVisible(autoSaveToggle);

    panicButton.setButtonText("Panic!");
    panicButton.setTooltip("Stop all cuelists/sequences and remove all changes from fixtures");
    panicButton.addListener(this);
    addAndMakeVisible(panicButton);

    // The numbers ask for no input channels and exactly two outputs; the flags hide the MIDI
    // choices, show channels as stereo pairs and keep the advanced options in view.
    audioDeviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent>(
        CAudioEngine::sharedInstance()->deviceManager, 0, 0, 2, 2, false, false, true, false);
    addAndMakeVisible(*audioDeviceSelector);
}

CGeneralSettings::~CGeneralSettings()
{
    // The engine is not owned here and would go on calling a destroyed listener.
    engine.removeChangeListener(this);
    audioDeviceSelector.reset();
}

// The range must be set before the value: a gain of -12 set first would be clamped into the
// slider's default range of 0 to 10. The listener comes after the value, which is set silently as
// well, so filling in a slider writes nothing back.
void CGeneralSettings::setUpSlider(juce::Slider& slider, juce::Label& label, const juce::String& labelText, double min,
                                   double max, double step, const juce::String& suffix, double value)
{
    slider.setSliderStyle(juce::Slider::LinearBar);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 20);
    slider.setRange(min, max, step);
    slider.setTextValueSuffix(suffix);
    slider.setValue(value, juce::dontSendNotification);
    slider.addListener(this);
    attach(label, slider, labelText);
    addAndMakeVisible(slider);
}

void CGeneralSettings::attach(juce::Label& label, juce::Component& control, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    // The label sits to the left of its control and follows it, so resized() places only the
    // controls and leaves kLabelWidth + 10 = 150 pixels free beside them.
    label.attachToComponent(&control, true);
    addAndMakeVisible(label);
}

bool CGeneralSettings::autoSaveSetting()
{
    return CSettings::sharedInstance()->getBoolValue("autoSave", true);
}

void CGeneralSettings::update()
{
    // Without dontSendNotification these calls would reach sliderValueChanged(), which marks the
    // project modified and may restart the render timer.
    programmerFadeSlider.setValue(engine.programmer.programmerTime, juce::dontSendNotification);
    cueFadeSlider.setValue(engine.programmer.cueTime, juce::dontSendNotification);
    rateSlider.setValue(engine.getRefreshRate(), juce::dontSendNotification);
    autoSaveToggle.setToggleState(autoSaveSetting(), juce::dontSendNotification);
    gainSlider.setValue(CAudioEngine::sharedInstance()->gain.load(), juce::dontSendNotification);
}

void CGeneralSettings::resized()
{
    autoSaveToggle.setBounds(kLabelWidth + 10, 10, 400, 30);
    programmerFadeSlider.setBounds(kLabelWidth + 10, 50, 200, 30);
    cueFadeSlider.setBounds(kLabelWidth + 10, 90, 200, 30);
    rateSlider.setBounds(kLabelWidth + 10, 130, 200, 30);
    panicButton.setBounds(kLabelWidth + 10, 170, 200, 30);
    gainSlider.setBounds(kLabelWidth + 10, 210, 200, 30);
    audioDeviceSelector->setBounds(10, 240, 400, 200);
}

void CGeneralSettings::visibilityChanged()
{
    // This also runs when the page is hidden, which costs no more than a silent read.
    update();
}

void CGeneralSettings::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "projectLoaded")
        update();
}

void CGeneralSettings::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &programmerFadeSlider)
        engine.programmer.programmerTime = (float) programmerFadeSlider.getValue();
    else if (slider == &cueFadeSlider)
        engine.programmer.cueTime = (float) cueFadeSlider.getValue();
    else if (slider == &gainSlider)
        CAudioEngine::sharedInstance()->gain = (float) gainSlider.getValue();
    else if (slider == &rateSlider)
    {
        const int rate = (int) rateSlider.getValue();
        // The slider gives 10 to 40, all of which pass; the lower bound keeps zero out of the
        // division. A rate of 40 gives 25 ms, a rate of 10 gives 100 ms.
        if (rate >= 1 && rate <= 40)
            engine.setRefreshRate(rate); // restarts the render timer with 1000 / rate ms
    }
    // Each slider counts as a project edit, the gain included. The auto save switch does not, as
    // it goes to the application settings.
    engine.projectModified = true;
}

void CGeneralSettings::buttonClicked(juce::Button* button)
{
    // The button has already flipped its state when this is called, so the state read here is the
    // new one.
    if (button == &autoSaveToggle)
        CSettings::sharedInstance()->setValue("autoSave", autoSaveToggle.getToggleState());
    else if (button == &panicButton)
        panic();
}

void CGeneralSettings::removeAllChanges(CParameterValue& value)
{
    // every source on the stack, each deleted at once (no fade-out)
    const juce::ScopedLock vl(value.getLock());
    // The source names are gathered first because removing changes alters the list being walked.
    // Changes from sources A, B, A give two names and so two removals. The lock spans both loops,
    // so the names still match the stack when they are used.
    juce::StringArray sources;
    for (auto* change : value.changes)
        sources.addIfNotAlreadyThere(change->sourceType);
    for (const auto& source : sources)
        value.removeChangesFromSource(source, 0, 0, 0.0f, 0.0f);
}

void CGeneralSettings::panic()
{
    // A static method has no engine member, hence the local reference. Playback is stopped before
    // the values are wiped, so changes that stopping leaves on them are wiped too.
    auto& engine = *CEngine::sharedInstance();
    for (auto& sequence : engine.getSequences())
        if (auto* s = sequence.get())
            s->stop();

    for (int page = 1; page <= kPanicPages; ++page)
        for (int index = 1; index <= kExecutersPerPage; ++index)
            if (auto* executer = engine.getExecuter(page, index).get())
                if (executer->getCueList() != nullptr)
                    executer->buttonDown(eExecuterButtonMode_Off, false);

    // Held for the walk: an open on the project worker may empty the show meanwhile.
    for (auto* f : engine.fixtures.snapshot())
        for (auto& value : f->getValues())
            if (auto* v = value.get())
                removeAllChanges(*v);

    engine.programmer.clear();
    // the wiped changes must reach the lights now, not at the next edit that asks for a render
    engine.dmxDirty = true;
}
