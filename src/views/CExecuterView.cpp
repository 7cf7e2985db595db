/*
 * Binds a header, a fader and three buttons to one executer and translates between them and the
 * engine. Input leaves through the button and slider callbacks; state comes back through change
 * messages to update, which sets captions, ranges and visibility and then lays the view out. The
 * executer is looked up again for each action, so one that no longer exists is skipped.
 * setIdentifier moves the subscription along with the ID.
 */
#include "views/CExecuterView.h"

#include "core/CEngine.h"
#include "playback/CExecuter.h"

namespace
{
juce::WeakReference<CExecuter> lookUp(int id)
{
    if (id <= 0)
        return {};
    // The page sits above the lower 16 bits: ID 196613 is 3 << 16 | 5, so page 3, number 5, while
    // ID 1 is page 0, number 1.
    return CEngine::sharedInstance()->getExecuter(id >> 16, id & 0xffff);
}

juce::String caption(CExecuter& executer, int index)
{
    // Modes count from 1 and the name table from 0, so mode 8 reads entry 7. A mode outside 1 to 8
    // gets an empty caption.
    const int mode = (int) executer.getButtonMode(index);
    return mode >= 1 && mode <= 8 ? juce::String(kExecuterButtonModeShortNames[mode - 1]) : juce::String();
}
}

CExecuterView::CExecuterView(int page, int number)
{
    executerHeader = std::make_unique<CExecuterHeader>((page << 16) | number);
    addAndMakeVisible(*executerHeader);

    fader = std::make_unique<juce::Slider>(juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
    fader->setTextBoxIsEditable(false);
    fader->setDoubleClickReturnValue(true, 0.0);
    fader->setRange(0.0, 100.0, 1.0);
    fader->addListener(this);
    fader->setWantsKeyboardFocus(false);
    fader->setMouseClickGrabsKeyboardFocus(false);
    addAndMakeVisible(*fader);

    // Playing an executer leaves the keyboard focus where it was, so the console's keys keep working.
    for (int i = 0; i < 3; ++i)
    {
        auto& button = buttons[(size_t) i];
        button = std::make_unique<juce::TextButton>();
        button->setName(juce::String(i + 1));
        button->setTriggeredOnMouseDown(true);
        button->setWantsKeyboardFocus(false);
        button->setMouseClickGrabsKeyboardFocus(false);
        button->addListener(this);
        addAndMakeVisible(*button);
    }

    // Comes after the children are built, since it reaches the header, fader and buttons at once.
    setIdentifier((page << 16) | number);
    if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
        mainExecuter->addChangeListener(this);
    setSize(70, 200);
}

CExecuterView::~CExecuterView()
{
    if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
        mainExecuter->removeChangeListener(this);
    // Has to run before the children are reset: rebinding to 0 also runs update and resized, which
    // use them.
    setIdentifier(0);
    if (auto* source = subscribed.get())
        source->removeChangeListener(this);
    for (auto& button : buttons)
        button.reset();
    fader.reset();
    executerHeader.reset();
    buttonStates.clear();
}

void CExecuterView::setIdentifier(int id)
{
    if (id == executerID)
        return;
    if (auto* source = subscribed.get())
        source->removeChangeListener(this);
    subscribed = nullptr;

    executerID = id;
    executerHeader->executerID = id;
    executerHeader->repaint();

    auto executer = lookUp(executerID);
    const bool exists = executer != nullptr;
    fader->setVisible(exists);
    for (auto& button : buttons)
        button->setVisible(exists);
    // Subscribing here as well would let a later rebind remove the listener that the constructor
    // adds for the view's whole life.
    if (exists && executerID != 1) // the main executer is heard already
    {
        executer->addChangeListener(this);
        subscribed = executer;
    }
    update();
}

void CExecuterView::update()
{
    if (auto executer = lookUp(executerID))
    {
        for (int i = 0; i < 3; ++i)
        {
            const auto text = caption(*executer, i);
            if (buttons[(size_t) i]->getButtonText() != text)
                buttons[(size_t) i]->setButtonText(text);
        }

        const bool full = !executer->buttonOnly.load();
        buttons[0]->setVisible(true);
        buttons[1]->setVisible(full);
        buttons[2]->setVisible(full);
        fader->setVisible(full);

        // The range goes in before the value because a slider clips to its range: a speed of 150
        // would stop at 100 under the dimmer range. A dimmer of 0.5 shows as 50. Without
        // dontSendNotification, sliderValueChanged would write the value back to the executer.
        switch (executer->faderMode.load())
        {
            case eExecuterFaderMode_Speed:
                fader->setRange(0.0, 300.0, 1.0);
                fader->setValue(executer->getFaderValue(), juce::dontSendNotification);
                break;
            case eExecuterFaderMode_Dimmer:
                fader->setRange(0.0, 100.0, 1.0);
                fader->setValue(executer->getFaderValue() * 100.0, juce::dontSendNotification);
                break;
            default:
                fader->setRange(0.0, 100.0, 1.0);
                fader->setValue(0.0, juce::dontSendNotification);
                break;
        }
    }
    resized();
    repaint();
}

void CExecuterView::resized()
{
    // At 70 by 200, h / 3 is 66: the fader is 30 wide and 127 tall from y 71, and the buttons are
    // 35 square at y 165, 125 and 85.
    const int w = getWidth();
    const int h = getHeight();
    executerHeader->setBounds(0, 0, w, h / 3);
    const int top = executerHeader->getBottom() + 5;

    auto executer = lookUp(executerID);
    if (executer != nullptr && executer->buttonOnly.load())
    {
        buttons[0]->setBounds(0, top, w, (h / 3) * 2 - 5);
        return;
    }
    fader->setBounds(0, top, w / 2 - 5, (h / 3) * 2 - 5);
    const int s = juce::jmin((fader->getHeight() - 10) / 3, w / 2);
    buttons[0]->setBounds(w / 2, h - s, w / 2, s);
    buttons[1]->setBounds(w / 2, h - 2 * s - 5, w / 2, s);
    buttons[2]->setBounds(w / 2, h - 3 * s - 10, w / 2, s);
}

int CExecuterView::indexOf(juce::Button* button)
{
    return button->getName().getIntValue() - 1;
}

void CExecuterView::buttonClicked(juce::Button* button)
{
    if (auto executer = lookUp(executerID))
    {
        executer->buttonDown(indexOf(button));
        repaint();
    }
}

void CExecuterView::buttonStateChanged(juce::Button* button)
{
    // The callback tells the new state alone, so the previous one is kept per button. Down
    // followed by over is a release on the button and calls buttonUp; down followed by normal is
    // just recorded.
    const int index = indexOf(button);
    const auto newState = button->getState();
    if (newState == juce::Button::buttonOver && buttonStates.contains(index)
        && buttonStates[index] == juce::Button::buttonDown)
    {
        if (auto executer = lookUp(executerID))
        {
            executer->buttonUp(executer->getButtonMode(index), false);
            repaint();
        }
    }
    buttonStates.set(index, newState);
}

void CExecuterView::sliderValueChanged(juce::Slider* slider)
{
    auto executer = lookUp(executerID);
    if (executer == nullptr)
        return;
    const double value = slider->getValue();
    // Reverses the scaling in update: speed passes unchanged, a dimmer position of 50 becomes 0.5.
    // In other modes the movement is ignored, and the next update puts the fader back to 0.
    switch (executer->faderMode.load())
    {
        case eExecuterFaderMode_Speed:
            executer->setFaderValue((float) value, eExecuterFaderMode_Speed, false, false);
            break;
        case eExecuterFaderMode_Dimmer:
            executer->setFaderValue((float) (value / 100.0), eExecuterFaderMode_Dimmer, false, false);
            break;
        default:
            break;
    }
}

void CExecuterView::changeListenerCallback(juce::ChangeBroadcaster*)
{
    update();
}
