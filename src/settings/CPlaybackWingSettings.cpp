/*
 * Shows one playback controller's state on a settings page and writes the operator's choices back
 * to it. The constructor takes the controller from the script engine, builds the controls and ends
 * with update(), which reads the state into them without notifying their listeners. Clicks and
 * menu choices travel the other way through the controller's setters, and those that alter a
 * caption or the status line call update() again. An executer is held as one number, page in the
 * upper 16 bits and index in the lower 16, which parseExecuterID() packs and findExecuter()
 * splits. With no controller the page still builds, but its controls change nothing.
 */
#include "settings/CPlaybackWingSettings.h"

#include "app/CCommandTable.h"
#include "app/CDataEntryDialog.h"
#include "app/CLookAndFeel.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "output/CMidiSystem.h"
#include "output/CNativeController.h"
#include "output/CScriptEngine.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"

namespace
{
// The coordinates in drawControllerFace() are fixed and must stay inside this size: the right X
// column ends at 566 of 600, and the GM caption ends at 400 of 416.
constexpr int kPictureWidth = 600;
constexpr int kPictureHeight = 416;
constexpr juce::int64 kPictureHash = 0x4b656c7661574e47;  // the drawn face, cached once per run

/** The four plain actions in the order the box and the menu offer them. */
constexpr int kPlainActions[] = { eControllerAction_None, eControllerAction_BlackOut, eControllerAction_AllOff,
                                  eControllerAction_Clear };

/** The executer an ID names, or null (0 and below name none). */
CExecuter* findExecuter(int executerID)
{
    if (executerID <= 0)
        return nullptr;
    // For example, 65538 is 0x10002, which splits into page 1 and index 2. The result is a bare
    // pointer, so callers use it at once and don't store it.
    return CEngine::sharedInstance()->getExecuter(executerID >> 16, executerID & 0xffff).get();
}

/** The name of a button mode; empty for a mode that has none. */
juce::String modeName(int mode)
{
    // A stored action may carry a number beyond the table, so the range is tested before the table
    // is indexed.
    if (!juce::isPositiveAndBelow(mode, (int) std::size(kExecuterButtonModeNames)))
        return {};
    return kExecuterButtonModeNames[mode];
}

/** The controller's face as the operator sees it from above, so that X1..X10 can be told apart:
    ten columns of three buttons and a fader, the master column (page up and down, B.O. and the
    grand master), the X buttons in five rows of two, and Back and Go. */
juce::Image drawControllerFace()
{
    juce::Image image(juce::Image::RGB, kPictureWidth, kPictureHeight, true);
    juce::Graphics g(image);
    const juce::Colour body(0xff26292d), button(0xff4a4d52), text(CLookAndFeel::kText),
        secondary(CLookAndFeel::kSecondaryText), slot(0xff111315);
    // The corners outside the rounded body keep this colour, so the picture blends into the
    // window.
    g.fillAll(juce::Colour(CLookAndFeel::kWindowBackground));
    g.setColour(body);
    g.fillRoundedRectangle(4.0f, 4.0f, kPictureWidth - 8.0f, kPictureHeight - 8.0f, 14.0f);
    g.setColour(secondary);
    g.drawRoundedRectangle(4.0f, 4.0f, kPictureWidth - 8.0f, kPictureHeight - 8.0f, 14.0f, 1.5f);
    g.setFont(12.0f);

    auto drawButton = [&](juce::Rectangle<float> r, const juce::String& label, juce::Colour fill) {
        g.setColour(fill);
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(text);
        g.drawFittedText(label, r.toNearestInt(), juce::Justification::centred, 1);
    };
    // The knob sits at a fixed 60 % of the slot: with a height of 230 its top edge is 138 below
    // the slot's top.
    auto drawFader = [&](float centreX, float top, float height) {
        g.setColour(slot);
        g.fillRoundedRectangle(centreX - 3.0f, top, 6.0f, height, 3.0f);
        g.setColour(secondary);
        g.fillRoundedRectangle(centreX - 12.0f, top + height * 0.6f, 24.0f, 14.0f, 2.0f);
    };

    // Ten executer columns.
    constexpr float columnWidth = 36.0f, left = 20.0f, top = 30.0f;
    for (int c = 0; c < 10; ++c)
    {
        // A pitch of 36 with buttons 30 wide leaves gaps of 6. The tenth column starts at 344 and
        // ends at 374, before the master column at 394.
        const float x = left + c * columnWidth;
        g.setColour(secondary);
        g.drawText(juce::String(c + 1), juce::Rectangle<float>(x, top - 22.0f, 30.0f, 18.0f),
                   juce::Justification::centred);
        for (int b = 0; b < 3; ++b)
            drawButton({ x, top + b * 36.0f, 30.0f, 28.0f }, {}, button);
        drawFader(x + 15.0f, top + 118.0f, 230.0f);
    }

    // Master column.
    const float mx = left + 10 * columnWidth + 14.0f;
    drawButton({ mx, top, 44.0f, 28.0f }, "Page+", button);
    drawButton({ mx, top + 36.0f, 44.0f, 28.0f }, "Page-", button);
    drawButton({ mx, top + 72.0f, 44.0f, 28.0f }, "B.O.", juce::Colour(0xff7a2a26));
    drawFader(mx + 22.0f, top + 118.0f, 230.0f);
    g.setColour(secondary);
    g.drawText("GM", juce::Rectangle<float>(mx, top + 352.0f, 44.0f, 18.0f), juce::Justification::centred);

    // X buttons, five rows of two, then Back and Go.
    const float xx = mx + 64.0f;
    // The integer operations pick column and row before anything becomes a float: X1 has i = 0, so
    // left column and first row, and X10 has i = 9, so right column and fifth row.
    for (int i = 0; i < 10; ++i)
        drawButton({ xx + (i % 2) * 58.0f, top + (i / 2) * 44.0f, 50.0f, 34.0f }, "X" + juce::String(i + 1),
                   juce::Colour(CLookAndFeel::kAccent));
    drawButton({ xx, top + 250.0f, 50.0f, 40.0f }, "Back", button);
    drawButton({ xx + 58.0f, top + 250.0f, 50.0f, 40.0f }, "Go", juce::Colour(0xff2f6b3a));
    return image;
}

// The cache may drop an image that nobody holds, so a miss can happen on a later call too and
// simply draws the face again. Pages share the cached image and must not paint into it.
juce::Image controllerFace()
{
    auto image = juce::ImageCache::getFromHashCode(kPictureHash);
    if (!image.isValid())
    {
        image = drawControllerFace();
        juce::ImageCache::addImageToCache(image, kPictureHash);
    }
    return image;
}
}

CPlaybackWingSettings::CPlaybackWingSettings()
    : buyLink("Buy", juce::URL(CCommandTable::kWebsiteAddress))
{
    // Without a script engine the pointer stays null, which is why the handlers and update() test
    // it before use.
    if (auto* scripts = CScriptEngine::sharedInstance())
        controller = &scripts->getPlaybackController();

    hintLabel.setText("Playback controller: ten executers, X buttons and a grand master over USB-MIDI",
                      juce::dontSendNotification);
    addAndMakeVisible(hintLabel);
    addAndMakeVisible(buyLink);
    addAndMakeVisible(statusLabel);
    reconnectButton.setTooltip("Press this button to discover and connect the controller again");
    reconnectButton.addListener(this);
    addAndMakeVisible(reconnectButton);
    backlightToggle.setTooltip("Blue backlight on every button");
    backlightToggle.addListener(this);
    addAndMakeVisible(backlightToggle);
    // The action's value doubles as the item ID, so the selected ID can be stored without a
    // lookup. JUCE reserves 0 for "nothing selected", and the handler below ignores it.
    for (const int action : kPlainActions)
        boActionBox.addItem(actionName(action), action);
    boActionBox.onChange = [this] {
        const int action = boActionBox.getSelectedId();
        if (controller != nullptr && action != 0)
            controller->setBOButtonAction(action);
    };
    addAndMakeVisible(boActionBox);
    // An attached label places itself to the left of the box and follows it, so it's neither added
    // here nor given bounds in resized().
    boActionLabel.attachToComponent(&boActionBox, true);
    addAndMakeVisible(xLabel);
    picture.setImage(controllerFace(), juce::RectanglePlacement::centred);
    addAndMakeVisible(picture);

    xButtonBox.flexWrap = juce::FlexBox::Wrap::wrap;
    xButtonBox.flexDirection = juce::FlexBox::Direction::row;
    for (int i = 0; i < kXButtonCount; ++i)
    {
        auto& b = xButtons[(size_t) i];
        b = std::make_unique<juce::TextButton>("X" + juce::String(i + 1));
        b->onClick = [this, i] { showXMenu(i); };
        addAndMakeVisible(*b);
        // The flex item refers to the button and doesn't own it, so the button is created first
        // and must outlive the item.
        xButtonBox.items.add(juce::FlexItem(*b).withWidth(150.0f).withHeight(50.0f).withMargin(5.0f));
    }
    update();
}

CPlaybackWingSettings::~CPlaybackWingSettings()
{
    // The links are undone before what they point to: the label lets go of the box, and the flex
    // items go before the buttons they refer to.
    boActionLabel.attachToComponent(nullptr, false);
    xButtonBox.items.clear();
    for (auto it = xButtons.rbegin(); it != xButtons.rend(); ++it)
        it->reset();
}

juce::String CPlaybackWingSettings::actionName(int action)
{
    switch (action)
    {
        case eControllerAction_Clear: return "Clear selection/programmer";
        case eControllerAction_BlackOut: return "Black out";
        case eControllerAction_AllOff: return "Turn off all executers";
        default: return "No function";
    }
}

juce::String CPlaybackWingSettings::xCaption(int action, int executerID)
{
    // Plain actions lack the executer bit. For the others, taking the bit's value away leaves the
    // button mode, the reverse of the sum showXMenu() uses as item ID.
    if ((action & eControllerAction_Executer) == 0)
        return actionName(action);
    const auto mode = modeName(action - eControllerAction_Executer);
    auto* executer = findExecuter(executerID);
    if (executer == nullptr)
    {
        // The operator must see that this button does nothing until it names an executer.
        const auto id = executerID > 0 ? " " + CIdentifiedObject::idString(executerID) : juce::String();
        return "No executer" + id + ":" + mode;
    }
    // An executer without a cue list keeps the empty brackets, so its caption still has the same
    // shape.
    juce::String cueListName;
    if (auto cueList = executer->getCueList())
        cueListName = cueList->getName();
    return executer->getIDString() + "(" + cueListName + "):" + mode;
}

int CPlaybackWingSettings::parseExecuterID(const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens(text, ".", {});
    // "1.2" gives two pieces and becomes 65538, and "0.1" becomes 1. "12" gives one piece and
    // "1.2.3" three, so both return 0, the value that names no executer.
    if (pieces.size() != 2)
        return 0;
    // Read like atoi (white space, a sign, digits up to the first other character), but widened so
    // that long digit runs cannot overflow; halves outside the ID's range name no executer, so the
    // page number is never shifted while negative.
    auto value = [](const juce::String& piece) {
        auto t = piece.getCharPointer();
        while (juce::CharacterFunctions::isWhitespace(*t))
            ++t;
        bool negative = false;
        if (*t == '-' || *t == '+')
            negative = (t.getAndAdvance() == '-');
        juce::int64 v = 0;
        // The digit loop stops once v passes 0xffffffff, so v never grows beyond about 43 thousand
        // million, far inside 64 bits. A number cut short this way is already too large for either
        // half and is refused below.
        while (juce::CharacterFunctions::isDigit(*t) && v <= 0xffffffffLL)
            v = v * 10 + (t.getAndAdvance() - '0');
        return negative ? -v : v;
    };
    const auto page = value(pieces[0]), index = value(pieces[1]);
    // The page stops at 0x7fff because the result is a signed int: page 0x7fff with index 0xffff
    // gives 0x7fffffff, the largest int there is.
    if (page < 0 || page > 0x7fff || index < 0 || index > 0xffff)
        return 0;
    return (int) ((page << 16) + index);
}

void CPlaybackWingSettings::update()
{
    juce::String status = "Not found";
    if (controller != nullptr)
    {
        // A matching input port only proves that the device is present. "Connected" needs both
        // directions open in the controller and overrides "Found".
        for (auto& device : CMidiSystem::get().getInputs())
            if (device.name.containsIgnoreCase(CNativeController::kPortNamePart))
            {
                status = "Found";
                break;
            }
        if (controller->isInputOpen() && controller->isOutputOpen())
            status = "Connected";
        // Both controls are set silently, because a notification would send the value just read
        // back to the controller as if the operator had chosen it.
        backlightToggle.setToggleState(controller->backlight.load(), juce::dontSendNotification);
        boActionBox.setSelectedId(controller->boButtonAction.load(), juce::dontSendNotification);
    }
    statusLabel.setText("Status: " + status, juce::dontSendNotification);

    for (int i = 0; i < kXButtonCount; ++i)
    {
        const int action = controller != nullptr ? controller->getXButtonAction(i) : eControllerAction_None;
        const int executerID = controller != nullptr ? controller->getXButtonID(i) : 0;
        const auto caption = "X" + juce::String(i + 1) + "\n" + xCaption(action, executerID);
        if (xButtons[(size_t) i]->getButtonText() != caption)
            xButtons[(size_t) i]->setButtonText(caption);
    }
}

void CPlaybackWingSettings::resized()
{
    const int w = getWidth(), h = getHeight();
    hintLabel.setBounds(0, 0, w - 100, 25);
    buyLink.setBounds(w - 100, 0, 80, 28);
    statusLabel.setBounds(0, 35, 120, 30);
    reconnectButton.setBounds(125, 35, 75, 30);
    backlightToggle.setBounds(5, 70, 200, 30);
    // The 105 pixels to the left are the room for the attached label.
    boActionBox.setBounds(105, 105, 200, 30);
    xLabel.setBounds(0, 140, 120, 30);
    // With margins an item takes 160 pixels across, so a page 800 wide fits five X buttons in a
    // row and wraps the rest.
    xButtonBox.performLayout(juce::Rectangle<int>(0, 170, w, 100));
    // On a page lower than 300 the height becomes 0 instead of negative.
    picture.setBounds(0, 300, w, juce::jmax(0, h - 300));
}

void CPlaybackWingSettings::buttonClicked(juce::Button* button)
{
    if (controller == nullptr)
        return;
    if (button == &reconnectButton)
    {
        controller->openMIDIDevicesIfNeeded();
        update();
    }
    else if (button == &backlightToggle)
    {
        // The toggle has already changed its own state when the click arrives, so no update() is
        // needed.
        controller->setBacklight(backlightToggle.getToggleState());
    }
}

void CPlaybackWingSettings::showXMenu(int i)
{
    if (controller == nullptr)
        return;
    const int action = controller->getXButtonAction(i);
    auto* executer = findExecuter(controller->getXButtonID(i));

    juce::PopupMenu menu;
    // Anything below eControllerAction_Clear ticks "No function", so the menu agrees with
    // actionName() for values it has no entry for.
    for (const int plain : kPlainActions)
        menu.addItem(plain, actionName(plain), true,
                     plain == eControllerAction_None ? action < eControllerAction_Clear : action == plain);
    juce::PopupMenu executerMenu;
    if (executer != nullptr)
        executerMenu.addSectionHeader("Executer: " + executer->getIDString());
    // The item ID is the complete action to store. This relies on the modes from Go to Tap being
    // consecutive and smaller than the executer bit.
    for (int mode = eExecuterButtonMode_Go; mode <= eExecuterButtonMode_Tap; ++mode)
    {
        const int item = eControllerAction_Executer + mode;
        executerMenu.addItem(item, modeName(mode), true, action == item);
    }
    menu.addSubMenu("Executer button", executerMenu);
    // The text is copied before the menu opens, so nothing after the menu's loop touches the
    // executer pointer.
    const auto initialID = executer != nullptr ? executer->getIDString() : juce::String();

    // The menu runs its own loop, in which the settings view may replace this page.
    juce::Component::SafePointer<CPlaybackWingSettings> page(this);
    const int chosen = CUIDialogService::get().showMenu(menu);
    if (chosen <= 0 || page == nullptr)
        return;
    // The action is stored before the ID is asked for. If the prompt brings no answer, the button
    // keeps the new action with its previous ID.
    controller->setXButtonAction(i, chosen);
    if ((chosen & eControllerAction_Executer) != 0)
    {
        CDataEntryDialog::show("Executer ID (e.g. 1.2 or 0.1 for main executer)", "ID",
                               initialID,
                               [page, i](const juce::String& text) {
                                   if (page == nullptr || page->controller == nullptr)
                                       return;
                                   // Text that is no valid ID stores 0, and the caption then reads
                                   // "No executer" with the mode.
                                   page->controller->setXButtonID(i, parseExecuterID(text));
                                   page->update();
                               });
    }
    update();
}
