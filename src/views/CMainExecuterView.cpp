/*
 * Drives the main executer's cue list with a Go button, a Back button and a dimmer fader. The
 * executer and its list are looked up again for each action, and when either is null the action
 * does nothing. In dimmer mode the fader and the list's dimmer follow each other: moves go out
 * through sliderValueChanged, and the executer's change messages come back through
 * changeListenerCallback.
 */
#include "views/CMainExecuterView.h"

#include "app/CFancyButton.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"

CMainExecuterView::CMainExecuterView()
{
    setName("Main Executer");
    executerHeader = std::make_unique<CExecuterHeader>(1);
    addAndMakeVisible(*executerHeader);

    fader = std::make_unique<juce::Slider>(juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    fader->setTextBoxIsEditable(false);
    fader->setDoubleClickReturnValue(true, 0.0);
    fader->setRange(0.0, 100.0, 0.1);
    fader->addListener(this);
    addAndMakeVisible(*fader);

    // Playing leaves the keyboard focus where it was, so the console's keys keep working.

    goButton = std::make_unique<CFancyButton>("Go");
    goButton->setName("1");
    goButton->addListener(this);
    addAndMakeVisible(*goButton);

    backButton = std::make_unique<CFancyButton>("Back");
    backButton->setName("2");
    backButton->addListener(this);
    addAndMakeVisible(*backButton);

    // The casts give the braced list one element type, as the pointers differ in class.
    for (juce::Component* c : { (juce::Component*) fader.get(), (juce::Component*) goButton.get(), (juce::Component*) backButton.get() })
    {
        c->setWantsKeyboardFocus(false);
        c->setMouseClickGrabsKeyboardFocus(false);
    }

    if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
    {
        mainExecuter->addChangeListener(this);
        changeListenerCallback(mainExecuter.get()); // show the dimmer the list has now
    }
}

CMainExecuterView::~CMainExecuterView()
{
    if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
        mainExecuter->removeChangeListener(this);
    backButton.reset();
    goButton.reset();
    fader.reset();
    executerHeader.reset();
}

juce::Button& CMainExecuterView::getGoButton()
{
    return *goButton;
}

juce::Button& CMainExecuterView::getBackButton()
{
    return *backButton;
}

void CMainExecuterView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // At 200 x 300 the fader takes the right 40, Go sits at y 270 and Back at 240, both 160 wide.
    // The header runs down to 270, behind Back, which was added later and so lies in front.
    fader->setBounds(w - 40, 0, 40, h);
    goButton->setBounds(0, h - 30, w - 40, 30);
    backButton->setBounds(0, h - 60, w - 40, 30);
    executerHeader->setBounds(0, 0, w - 40, h - 30);
}

void CMainExecuterView::buttonClicked(juce::Button* button)
{
    auto mainExecuter = CEngine::sharedInstance()->getMainExecuter();
    if (mainExecuter == nullptr)
        return;
    auto list = mainExecuter->getCueList();
    if (list == nullptr)
        return;
    if (button == goButton.get())
        list->go();
    else if (button == backButton.get())
        list->back();
}

void CMainExecuterView::sliderValueChanged(juce::Slider* slider)
{
    auto mainExecuter = CEngine::sharedInstance()->getMainExecuter();
    if (mainExecuter == nullptr || mainExecuter->faderMode.load() != eExecuterFaderMode_Dimmer)
        return;
    // The fader runs from 0 to 100, so 75 sets the dimmer to 0.75.
    if (auto list = mainExecuter->getCueList())
        list->setDimmer((float) (slider->getValue() / 100.0));
}

void CMainExecuterView::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The fader is set without notification, or sliderValueChanged would write the value back
    // rounded to the fader's 0.1 steps, turning a dimmer of 0.3333 into 0.333.
    if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
        if (mainExecuter->faderMode.load() == eExecuterFaderMode_Dimmer)
            if (auto list = mainExecuter->getCueList())
                fader->setValue(list->dimmer.load() * 100.0, juce::dontSendNotification);
    repaint();
}
