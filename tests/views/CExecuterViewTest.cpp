/*
 * Tests the executer views from the mouse down to the DMX output and back. A press or fader drag
 * on a view changes the bound cue list, tick() renders it and dmx() reads the result; in the other
 * direction, a change made in the engine reaches the view once deliver() has run. Menus are
 * scripted, so an answer has to be queued before the right-click that opens the menu. Layouts are
 * asserted to the pixel, so a change to the views' geometry has to be matched here.
 */
#include "PlaybackViewTest.h"

#include "output/CNativeController.h"
#include "output/CScriptEngine.h"
#include "output/FakeMidiSystem.h"
#include "views/CExecuterCustomView.h"
#include "views/CExecuterView.h"
#include "views/CExecutersView.h"
#include "views/CMainExecuterView.h"

namespace
{
// Joins the three buttons in index order and keeps two cases apart: "Go,Fl," has a third button
// that is visible but without a caption, while "<hidden>" marks one that is not shown at all.
juce::String captions(CExecuterView& view)
{
    juce::StringArray texts;
    for (int i = 0; i < 3; ++i)
        texts.add(view.getButton(i).isVisible() ? view.getButton(i).getButtonText() : "<hidden>");
    return texts.joinIntoString(",");
}

/** A point on a vertical bar fader for a value of its range. */
juce::Point<int> faderPoint(juce::Slider& fader, double value)
{
    // The top of a vertical fader is its maximum, so the proportion is inverted. On a fader 127
    // pixels high with a range of 0 to 100, the value 50 gives 0.5 and y = 63. Using the height
    // less 1 keeps the value 0 on the last pixel row, still inside the component.
    const auto proportion = fader.valueToProportionOfLength(value);
    return { fader.getWidth() / 2, juce::roundToInt((1.0 - proportion) * (fader.getHeight() - 1)) };
}

// The press lands on the value the fader is expected to show, and the drag passes through the
// midpoint, so the slider gets more than one movement before the release.
void dragFader(juce::Slider& fader, double from, double to)
{
    uievents::mouseDown(fader, faderPoint(fader, from));
    uievents::mouseDrag(fader, faderPoint(fader, (from + to) / 2));
    uievents::mouseDrag(fader, faderPoint(fader, to));
    uievents::mouseUp(fader, faderPoint(fader, to));
}

juce::String menuText(const CScriptedDialogService::Question& q)
{
    return q.menu.joinIntoString("\n");
}
}

class ExecuterViewTest : public PlaybackViewTest
{
};

TEST_F(ExecuterViewTest, ButtonsAndFaderPlayTheBoundCueList)
{
    auto& list = makeList(1, { 0.4f, 1.0f });
    executer(1, 1).setCueListID(1);
    CExecuterView view(1, 1);
    CTestWindow window(200, 260);
    window.show(view, { 10, 10, 70, 200 });
    deliver();

    // 70 x 200: header on top, fader on the left, buttons "3", "2", "1" upwards on the right.
    EXPECT_EQ(view.getHeader().getBounds(), juce::Rectangle<int>(0, 0, 70, 66));
    EXPECT_EQ(view.getFader().getBounds(), juce::Rectangle<int>(0, 71, 30, 127));
    EXPECT_EQ(view.getButton(0).getBounds(), juce::Rectangle<int>(35, 165, 35, 35));
    EXPECT_EQ(view.getButton(1).getBounds(), juce::Rectangle<int>(35, 125, 35, 35));
    EXPECT_EQ(view.getButton(2).getBounds(), juce::Rectangle<int>(35, 85, 35, 35));
    EXPECT_EQ(captions(view), "Go,Back,Off");
    EXPECT_EQ(view.getFader().getValue(), 100.0);

    // Go fires on mouse-down.
    uievents::mouseDown(view.getButton(0), { 10, 10 });
    // Asserted before the mouse-up, so a button that fired only on release would fail here.
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    uievents::mouseUp(view.getButton(0), { 10, 10 });
    tick(10);
    EXPECT_EQ(dmx(1), byteOf(0.4f));

    // The fader is the list's dimmer.
    dragFader(view.getFader(), 100.0, 50.0);
    // Mouse positions are whole pixels, and one pixel of the 127 pixel fader is about 0.008 of its
    // range, so an exact 0.5 cannot be expected.
    EXPECT_NEAR(list.dimmer.load(), 0.5f, 0.011f);
    tick(10);
    // The cue level 0.4 times the dimmer of about 0.5 gives 0.2. The dimmer's own tolerance of
    // 0.011 is worth about one DMX step here, hence the margin of 2.
    EXPECT_NEAR(dmx(1), byteOf(0.2f), 2);
    writeSnapshot(window, "ExecuterView");

    // A dimmer set elsewhere moves the fader.
    executer(1, 1).setFaderValue(0.8f, eExecuterFaderMode_Dimmer, false, false);
    deliver();
    EXPECT_EQ(view.getFader().getValue(), 80.0);

    // A double-click returns the fader, and the dimmer, to 0 (auto off switches the list off).
    uievents::doubleClick(view.getFader(), { 15, 60 });
    EXPECT_EQ(view.getFader().getValue(), 0.0);
    EXPECT_EQ(list.dimmer.load(), 0.0f);
    EXPECT_EQ(list.currentCueIndex.load(), -1);
}

TEST_F(ExecuterViewTest, ReleaseCountsOnlyOverTheButton)
{
    auto& list = makeList(1, { 1.0f });
    executer(1, 1).setCueListID(1);
    executer(1, 1).setButtonMode(0, eExecuterButtonMode_Flash);
    // A dimmer that is neither 0 nor 1 shows both halves of Flash: the press raises it to 1.0, and
    // the release has to bring back exactly 0.3. Starting at cue index -1, no current cue, shows
    // that the press starts the list as well.
    list.setDimmer(0.3f);
    list.currentCueIndex = -1;
    CExecuterView view(1, 1);
    CTestWindow window(200, 260);
    window.show(view, { 10, 10, 70, 200 });
    deliver();
    EXPECT_EQ(captions(view), "Fl,Back,Off");

    // A button decides whether it is released over itself from the X pointer, which tests on a
    // shared display must not move: the press goes through the window, the release is the state
    // change the button makes when the mouse comes up over it, or away from it.
    auto& button = view.getButton(0);
    uievents::mouseDown(button, { 10, 10 });
    EXPECT_EQ(button.getState(), juce::Button::buttonDown);
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_EQ(list.dimmer.load(), 1.0f);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(list.dimmer.load(), 0.3f) << "released over the button";
    uievents::mouseUp(button, { 10, 10 });

    uievents::mouseDown(button, { 10, 10 });
    EXPECT_EQ(list.dimmer.load(), 1.0f);
    // Going straight from down to normal is what the button does when the mouse has left it, so
    // Flash gets no release and the dimmer stays at 1.0.
    button.setState(juce::Button::buttonNormal);
    uievents::mouseUp(button, { 10, -60 });
    EXPECT_EQ(list.dimmer.load(), 1.0f) << "released elsewhere: no release";
}

TEST_F(ExecuterViewTest, HeaderMenuConfiguresTheExecuterAndMarksTheProject)
{
    makeList(1, { 1.0f });
    makeList(2, { 1.0f });
    CExecuterView view(3, 7);
    CTestWindow window(200, 260);
    window.show(view, { 10, 10, 70, 200 });
    auto& e = executer(3, 7);

    // No target: only the target submenu and "Button only"; three empty buttons, the fader at 0.
    EXPECT_EQ(captions(view), ",,");
    // The cue list entries of the target menu use the list's ID as their item ID, so answering 2
    // binds list 2.
    dialogs.answerMenu(2);
    uievents::rightClick(view.getHeader());
    pump();
    EXPECT_EQ(menuText(dialogs.last()), "# Executer: 3.7\nControl target >\n  cuelist >\n    1 List 1\n    2 List 2\n"
                                        "  16777203 Speed Master\n16777202 Button only");
    deliver();
    EXPECT_EQ(e.cueListID.load(), 2);
    EXPECT_EQ(captions(view), "Go,Back,Off");
    EXPECT_TRUE(engine.projectModified);

    // With a target: mode submenus of the three buttons and the fader.
    struct Step { const char* name; int item; const char* captions; eExecuterFaderMode fader; double maximum; };
    // A mode item packs three parts: the flag, the button index from 0 in the bits from 16 up, and
    // the mode in the low bits. Button 2 as Flash is therefore the flag with (1 << 16) | 2. The
    // steps build on each other, since each expected caption string includes the changes of the
    // steps before it, so their order matters.
    const Step steps[] = {
        { "button 2 becomes Flash", CExecuterHeader::kButtonModeFlag | (1 << 16) | 2, "Go,Fl,Off", eExecuterFaderMode_Dimmer, 100 },
        { "button 3 becomes None", CExecuterHeader::kButtonModeFlag | (2 << 16) | 0, "Go,Fl,", eExecuterFaderMode_Dimmer, 100 },
        { "the fader drives the speed", CExecuterHeader::kFaderModeFlag | 3, "Go,Fl,", eExecuterFaderMode_Speed, 300 },
        { "button only", CExecuterHeader::kButtonOnly, "Go,<hidden>,<hidden>", eExecuterFaderMode_Speed, 300 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Cleared in each round so that every step has to set the flag itself; otherwise the first
        // change would hide a later one that forgets to.
        engine.projectModified = false;
        dialogs.answerMenu(s.item);
        uievents::rightClick(view.getHeader());
        deliver();
        EXPECT_EQ(captions(view), s.captions);
        EXPECT_EQ(e.faderMode.load(), s.fader);
        EXPECT_EQ(view.getFader().getMaximum(), s.maximum);
        EXPECT_EQ(e.cueListID.load(), 2) << "the list stays bound";
        EXPECT_TRUE(engine.projectModified);
    }
    // Answering 0 chooses nothing, so the menu can be read without changing the executer.
    dialogs.answerMenu(0);
    uievents::rightClick(view.getHeader());
    deliver();
    EXPECT_TRUE(dialogs.last().menu.contains("Button 1 Mode >")) << menuText(dialogs.last());
    EXPECT_FALSE(dialogs.last().menu.contains("Button 2 Mode >"));
    EXPECT_EQ(view.getButton(0).getBounds(), juce::Rectangle<int>(0, 71, 70, 127)) << "one button fills the space";
    EXPECT_FALSE(view.getFader().isVisible());

    // The operator's fader mode survives saving and loading the show.
    auto* project = new juce::DynamicObject();
    // DynamicObject is reference counted, and this var holds a reference through save, clearAll
    // and load. Without it the raw pointer would have no owner.
    const juce::var holder(project);
    engine.save(project, false);
    engine.clearAll();
    // Shows that clearAll really wiped the mode, so the Speed found after loading can only have
    // come from the saved project. The reference e is used across both calls, which relies on the
    // executer object staying in place.
    EXPECT_EQ(e.faderMode.load(), eExecuterFaderMode_None);
    engine.load(holder);
    EXPECT_EQ(e.faderMode.load(), eExecuterFaderMode_Speed);
    EXPECT_EQ(e.cueListID.load(), 2);

    // Clearing the target hides the modes again.
    dialogs.answerMenu(CExecuterHeader::kClearTarget);
    uievents::rightClick(view.getHeader());
    deliver();
    EXPECT_EQ(e.controlMode.load(), eExecuterControlMode_None);
    // "Button only" outlasts the target: buttons 2 and 3 stay hidden, and button 1 is shown
    // without a caption.
    EXPECT_EQ(captions(view), ",<hidden>,<hidden>");
}

TEST_F(ExecuterViewTest, SpeedMasterFaderShowsAndSetsTheMasterSpeed)
{
    CExecuterView view(1, 4);
    CTestWindow window(200, 260);
    window.show(view, { 10, 10, 70, 200 });
    engine.setMasterSpeed(120.0f, nullptr);
    dialogs.answerMenu(CExecuterHeader::kSpeedMaster);
    uievents::rightClick(view.getHeader());
    deliver();
    // With the speed master as target, the fader works in units of the speed itself, from 0 to
    // 300, rather than in percent.
    EXPECT_EQ(view.getFader().getMaximum(), 300.0);
    EXPECT_EQ(view.getFader().getValue(), 120.0);
    EXPECT_EQ(captions(view), "Tap,Double,Half") << "the speed master's buttons";

    dragFader(view.getFader(), 120.0, 240.0);
    // One pixel of the fader is worth about 2.4 here, 300 spread over 126 steps, so the tolerance
    // of 3 allows for little more than the rounding to a pixel.
    EXPECT_NEAR(engine.masterSpeed.load(), 240.0f, 3.0f);
    engine.setMasterSpeed(90.0f, nullptr);
    deliver();
    EXPECT_EQ(view.getFader().getValue(), 90.0);
    writeSnapshot(window, "ExecuterViewSpeedMaster");
}

TEST_F(ExecuterViewTest, HeaderShowsTheCueStateAndOutlinesTheMainExecutersList)
{
    auto& list = makeList(5, { 1.0f, 0.8f, 0.6f, 0.4f, 0.2f });
    // Two Go's make the second of the five cues current, so the header has a row to highlight.
    list.go();
    list.go();
    executer(3, 7).setCueListID(5);
    CExecuterView view(3, 7);
    CTestWindow window(200, 260);
    window.show(view, { 10, 10, 70, 200 });
    deliver();

    auto& header = view.getHeader();
    const juce::Colour amber(0xffffcc00), outline(0xfff8c84c), grey(0xff646568);
    EXPECT_EQ(pixel(header, 2, 30), amber) << "the current cue's row";
    EXPECT_EQ(pixel(header, 0, 10), grey);

    // Clicking the header loads its list into the main executer, which outlines the header.
    uievents::click(header, { 35, 40 });
    deliver();
    EXPECT_EQ(engine.getMainExecuter()->cueListID.load(), 5);
    EXPECT_EQ(pixel(header, 0, 10), outline);
    writeSnapshot(window, "ExecuterHeaderOutlined");

    // A drag across the header changes nothing; binding the main executer elsewhere drops the outline.
    makeList(6, { 1.0f });
    engine.getMainExecuter()->setCueListID(6);
    deliver();
    EXPECT_EQ(pixel(header, 0, 10), grey);
    // The main executer now holds list 6 while this header still belongs to list 5. If the drag
    // were taken for a click, the main executer would jump back to 5.
    uievents::drag(header, { 5, 40 }, header, { 60, 40 });
    EXPECT_EQ(engine.getMainExecuter()->cueListID.load(), 6);

    // No current cue: position 0/5 and an empty row.
    list.off(true, false);
    deliver();
    EXPECT_NE(pixel(header, 2, 30), amber);
}

TEST_F(ExecuterViewTest, BankPanelShowsTenExecutersOfTheChosenBank)
{
    CExecutersView bank;
    EXPECT_EQ(bank.getViewType(), "executers");
    EXPECT_EQ(bank.getOptions().size(), 20);
    EXPECT_EQ(bank.getOptions()[19], "Bank 20");
    CTestWindow window(900, 260);
    window.show(bank, { 0, 0, 900, 220 });

    // An identifier holds the bank in its upper 16 bits and the executer in the lower 16, so bank
    // 20, executer 10 is (20 << 16) | 10 and prints as "20.10".
    const auto ids = [&bank] {
        juce::StringArray s;
        for (auto* v : bank.getViews())
            s.add(juce::String(v->getIdentifier() >> 16) + "." + juce::String(v->getIdentifier() & 0xffff));
        return s.joinIntoString(" ");
    };
    EXPECT_EQ(ids(), "1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 1.10");
    EXPECT_EQ(bank.getViews()[0]->getX(), 10);
    // The panel keeps a margin of 10 pixels on each side: the first column starts at 10, the last
    // ends at 900 - 10, and the height is 220 - 20.
    EXPECT_EQ(bank.getViews()[9]->getRight(), 890) << "the columns spread over the width";
    EXPECT_EQ(bank.getViews()[0]->getHeight(), 200);

    bank.optionIndexChanged(19);
    EXPECT_EQ(ids(), "20.1 20.2 20.3 20.4 20.5 20.6 20.7 20.8 20.9 20.10");
    // Index -1 stands for no chosen option and leaves the panel without executers, where index 19
    // gave bank 20.
    bank.optionIndexChanged(-1);
    EXPECT_EQ(bank.getViews().size(), 0);
}

TEST_F(ExecuterViewTest, StripPagesItsViewsAndTellsEveryController)
{
    FakeMidiSystem midi;
    midi.addDevice("USB2.0-MIDI Wing");
    // Any script engine from before is dropped so that the next sharedInstance() call builds one
    // after the fake wing has been added. The LED timer is then stopped, which leaves refreshes to
    // the explicit calls below and makes the logged messages predictable.
    CScriptEngine::deleteInstance();
    auto& wing = CScriptEngine::sharedInstance()->getPlaybackController();
    wing.stopTimer(CNativeController::kLEDRefreshTimerID);

    auto& list = makeList(1, { 1.0f });
    executer(2, 1).setCueListID(1);
    CExecuterCustomView strip;
    CTestWindow window(700, 260);
    window.show(strip, { 0, 0, 700, 233 });
    EXPECT_TRUE(strip.getViewport().isHorizontalScrollBarShown()) << "narrower than 890 pixels";
    EXPECT_EQ(strip.getViews()[0]->getBounds(), juce::Rectangle<int>(10, 10, 70, 213));

    // Reads the tenth view, so a page change that updated only the first columns would be noticed.
    const auto pageOf = [&strip] { return strip.getViews()[9]->getIdentifier(); };
    auto* up = uievents::findButton(strip, "^");
    auto* down = uievents::findButton(strip, "v");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    // The strip starts on page 1, so "down" has nowhere to go and must neither wrap round nor
    // reach 0.
    uievents::click(*down);
    deliver();
    EXPECT_EQ(strip.getPage(), 1);
    EXPECT_EQ(wing.getCurrentPage(), 1);

    uievents::click(*up);
    deliver();
    EXPECT_EQ(strip.getPage(), 2);
    EXPECT_EQ(strip.getPageLabel().getText(), "2");
    EXPECT_EQ(pageOf(), (2 << 16) | 10);
    EXPECT_EQ(wing.getCurrentPage(), 2) << "the playback controller hears the page";
    EXPECT_EQ(captions(*strip.getViews()[0]), "Go,Back,Off");

    // A press on the strip lights the executer's column on the playback controller.
    const auto refresh = [&] {
        midi.clearLog("USB2.0-MIDI Wing");
        wing.timerCallback(CNativeController::kLEDRefreshTimerID);
        wing.stopTimer(CNativeController::kLEDRefreshTimerID);
        juce::StringArray notes;
        for (auto& sent : midi.sentMessages("USB2.0-MIDI Wing"))
            if (sent.message.isNoteOn() && sent.message.getNoteNumber() != CNativeController::kBlackOutLEDNote)
                notes.add(juce::String(sent.message.getNoteNumber()));
        return notes.joinIntoString(" ");
    };
    // The first refresh brings the LEDs up to date. The second must send no note-ons, which shows
    // that unchanged LEDs are not repeated, so a note after the press below can only come from the
    // press.
    refresh();
    EXPECT_EQ(refresh(), "");
    uievents::mouseDown(strip.getViews()[0]->getButton(0), { 5, 5 });
    uievents::mouseUp(strip.getViews()[0]->getButton(0), { 5, 5 });
    deliver();
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    EXPECT_NE(refresh(), "");

    strip.setPage(20);
    EXPECT_EQ(pageOf(), (20 << 16) | 10);
    // Pages outside 1 to 20 are ignored rather than clamped: clamping 0 would have left the strip
    // on page 1.
    strip.setPage(21);
    strip.setPage(0);
    EXPECT_EQ(strip.getPage(), 20);
    deliver();
    EXPECT_EQ(wing.getCurrentPage(), 20);
    writeSnapshot(window, "ExecuterStrip");
    // Done while the local FakeMidiSystem still exists, so the playback controller does not
    // outlive the MIDI system it was made with.
    CScriptEngine::deleteInstance();
}

TEST_F(ExecuterViewTest, MainExecuterStepsAndDimsItsCueList)
{
    auto& list = makeList(1, { 0.5f, 1.0f });
    auto& other = makeList(2, { 0.3f });
    engine.getMainExecuter()->setCueListID(1);
    executer(2, 3).setCueListID(2);
    CMainExecuterView main;
    CExecuterView view(2, 3);
    CTestWindow window(400, 260);
    window.show(main, { 0, 0, 233, 203 });
    window.show(view, { 300, 0, 70, 200 });
    deliver();

    // The fader takes 40 pixels on the right, 233 - 193, over the full height. Go and Back are 30
    // pixels each, stacked up from the bottom edge at 203.
    EXPECT_EQ(main.getFader().getBounds(), juce::Rectangle<int>(193, 0, 40, 203));
    EXPECT_EQ(main.getGoButton().getBounds(), juce::Rectangle<int>(0, 173, 193, 30));
    EXPECT_EQ(main.getBackButton().getBounds(), juce::Rectangle<int>(0, 143, 193, 30));
    EXPECT_EQ(main.getHeader().getBounds(), juce::Rectangle<int>(0, 0, 193, 173));

    uievents::click(main.getGoButton());
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    tick(10);
    EXPECT_EQ(dmx(1), byteOf(0.5f));
    // Go moves from cue 0 to cue 1 and Back returns to 0, so the same index as before is the
    // expected result.
    uievents::click(main.getGoButton());
    uievents::click(main.getBackButton());
    EXPECT_EQ(list.currentCueIndex.load(), 0);
    deliver();
    writeSnapshot(main, "MainExecuterView");

    dragFader(main.getFader(), 100.0, 40.0);
    EXPECT_NEAR(list.dimmer.load(), 0.4f, 0.01f);
    list.setDimmer(0.8f);
    deliver();
    // 0.8f has no exact binary form, so a hundred times it is only close to 80.
    EXPECT_NEAR(main.getFader().getValue(), 80.0, 1e-4);

    // Clicking another executer's header moves the main executer to its list.
    uievents::click(view.getHeader(), { 35, 40 });
    deliver();
    EXPECT_EQ(engine.getMainExecuter()->cueListID.load(), 2);
    // List 1 was left at 80, while list 2 still has its full dimmer. A fader that kept the old
    // list's value would show 80 here.
    EXPECT_EQ(main.getFader().getValue(), 100.0) << "the fader follows the new list";
    uievents::click(main.getGoButton());
    EXPECT_EQ(other.currentCueIndex.load(), 0);

    // Without a list nothing acts.
    engine.getMainExecuter()->setCueListID(0);
    uievents::click(main.getGoButton());
    dragFader(main.getFader(), 100.0, 20.0);
    // List 2 was the last one bound, so it is the one that would change if the fader still held on
    // to its former target.
    EXPECT_EQ(other.dimmer.load(), 1.0f);
}
