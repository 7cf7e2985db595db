/*
 * Edits the playback options of one cue list in a dialog window. The constructor builds the
 * controls and copies the list's current values into them; after that each click or slider move is
 * written straight to the list, with no confirming step. The list is looked up again through its
 * CObjectRef on every change, so once it is gone the controls have no effect.
 */
#include "views/CCuelistOptionDialog.h"

#include "app/CFocusReturn.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"

namespace
{
// The caller owns the toggle; the parent only displays it. The listener is attached from the
// start, so initial states must be set without notification.
std::unique_ptr<juce::ToggleButton> makeToggle(juce::Component& parent, juce::Button::Listener& listener,
                                               const juce::String& text)
{
    auto toggle = std::make_unique<juce::ToggleButton>(text);
    toggle->addListener(&listener);
    parent.addAndMakeVisible(*toggle);
    return toggle;
}

// Attaching with true places the label to the left of its owner and makes it follow the owner's
// moves, so resized() never positions labels.
std::unique_ptr<juce::Label> makeAttachedLabel(juce::Component& parent, juce::Component& owner, const juce::String& text)
{
    auto label = std::make_unique<juce::Label>(juce::String(), text);
    label->attachToComponent(&owner, true);
    parent.addAndMakeVisible(*label);
    return label;
}
}

CCuelistOptionDialog::CCuelistOptionDialog(CObjectRef<CCueList> list) : cueList(std::move(list))
{
    autoStartToggle = makeToggle(*this, *this, "Auto start when dimmer fader is up");
    autoOffToggle = makeToggle(*this, *this, "Auto turn off when dimmer fader is zero");

    offTimeSlider = std::make_unique<juce::Slider>(juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    offTimeSlider->setRange(0.0, 30.0, 0.1);
    offTimeSlider->setTextValueSuffix("s");
    // A skew of 0.5 gives the short times more of the bar: its midpoint is 0.5 squared times 30,
    // or 7.5 s, instead of 15 s.
    offTimeSlider->setSkewFactor(0.5, false);
    offTimeSlider->addListener(this);
    addAndMakeVisible(*offTimeSlider);
    offTimeLabel = makeAttachedLabel(*this, *offTimeSlider, "Off time:");

    htpToggle = makeToggle(*this, *this, "Highest Takes Precedence for dimmer values");

    lowButton = makeToggle(*this, *this, "Low");
    priorityLabel = makeAttachedLabel(*this, *lowButton, "Priority:");
    normalButton = makeToggle(*this, *this, "Normal");
    highButton = makeToggle(*this, *this, "High");
    superButton = makeToggle(*this, *this, "Super");
    // One shared group ID under one parent makes the four exclusive: turning one on turns the
    // others off.
    for (auto* b : { lowButton.get(), normalButton.get(), highButton.get(), superButton.get() })
        b->setRadioGroupId(1);

    loopToggle = makeToggle(*this, *this, "Loop cuelist");

    // Filled in silently, since a notification would run the callbacks and mark the project
    // modified just by opening the dialog. If the list is gone, the controls keep their initial
    // state.
    if (const auto l = cueList.get())
    {
        autoStartToggle->setToggleState(l->autoStart.load(), juce::dontSendNotification);
        autoOffToggle->setToggleState(l->autoOff.load(), juce::dontSendNotification);
        htpToggle->setToggleState(l->htp.load(), juce::dontSendNotification);
        loopToggle->setToggleState(l->loop.load(), juce::dontSendNotification);
        offTimeSlider->setValue(l->offTime.load(), juce::dontSendNotification);
        switch (l->priority.load())
        {
            case kPriorityLow: lowButton->setToggleState(true, juce::dontSendNotification); break;
            case kPriorityNormal: normalButton->setToggleState(true, juce::dontSendNotification); break;
            case kPriorityHigh: highButton->setToggleState(true, juce::dontSendNotification); break;
            case kPrioritySuper: superButton->setToggleState(true, juce::dontSendNotification); break;
            default: break;
        }
    }
    // Calls resized() at once, which dereferences the controls, so it has to follow their
    // creation.
    setSize(400, 300);
}

CCuelistOptionDialog::~CCuelistOptionDialog()
{
    // The labels go first, while the slider and the button they are attached to still exist.
    offTimeLabel.reset();
    priorityLabel.reset();
}

// Returns null without opening anything when the list is gone. Otherwise the call does not wait
// for the user: the window owns the dialog and deletes itself when dismissed, so the caller must
// not delete the returned pointer.
juce::DialogWindow* CCuelistOptionDialog::show(CObjectRef<CCueList> list)
{
    const auto shown = list.get();
    if (shown == nullptr)
        return nullptr;
    const auto title = "Cuelist Options - " + shown->getName();
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new CCuelistOptionDialog(list));
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour(0xff1c252c);
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.componentToCentreAround = nullptr;
    const CFocusReturn focus; // before the window shows and takes the focus
    auto* window = options.launchAsync();
    focus.giveBackWhenDismissed(*window);
    return window;
}

// Fixed positions for the 400 by 300 size set in the constructor. The slider and "Low" start at x
// = 70 to leave room for their labels.
void CCuelistOptionDialog::resized()
{
    autoStartToggle->setBounds(10, 10, 350, 30);
    autoOffToggle->setBounds(10, 50, 350, 30);
    htpToggle->setBounds(10, 90, 350, 30);
    offTimeSlider->setBounds(70, 130, 250, 30);
    lowButton->setBounds(70, 170, 80, 30);
    normalButton->setBounds(150, 170, 80, 30);
    highButton->setBounds(230, 170, 80, 30);
    superButton->setBounds(310, 170, 80, 30);
    loopToggle->setBounds(10, 210, 200, 30);
}

void CCuelistOptionDialog::buttonClicked(juce::Button* button)
{
    const auto l = cueList.get();
    if (l == nullptr)
        return;
    // The plain toggles store both states, so they are tested before the check for off. Going from
    // Low to High also reports Low as off; that call returns early, and High's own call writes the
    // priority.
    const bool on = button->getToggleState();
    if (button == loopToggle.get())
        l->loop = on;
    else if (button == htpToggle.get())
        l->htp = on;
    else if (button == autoStartToggle.get())
        l->autoStart = on;
    else if (button == autoOffToggle.get())
        l->autoOff = on;
    else if (!on) // a priority button turned off by the one chosen after it
        return;
    else if (button == lowButton.get())
        l->priority = kPriorityLow;
    else if (button == normalButton.get())
        l->priority = kPriorityNormal;
    else if (button == highButton.get())
        l->priority = kPriorityHigh;
    else if (button == superButton.get())
        l->priority = kPrioritySuper;
    else
        return;
    auto* engine = CEngine::sharedInstance();
    engine->projectModified = true;
    engine->dmxDirty = true; // htp and priority change how the list's values merge
}

void CCuelistOptionDialog::sliderValueChanged(juce::Slider* slider)
{
    const auto l = cueList.get();
    if (slider != offTimeSlider.get() || l == nullptr)
        return;
    // Also runs while the slider is being dragged, so the list follows at once.
    l->offTime = (float) slider->getValue();
    CEngine::sharedInstance()->projectModified = true;
}
