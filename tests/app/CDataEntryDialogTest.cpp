#include "app/CDataEntryDialog.h"
#include "app/CJuceDialogService.h"
#include "support/ui/UITest.h"

namespace
{
class DataEntryDialogTest : public UITest
{
protected:
    struct Result
    {
        int calls = 0;
        int result = -1;
        juce::String text;
    };

    CDataEntryDialog* open(Result& r, const juce::String& initial = "Front")
    {
        return CDataEntryDialog::showWindow("Enter a name:", "name", initial, [&r](int result, const juce::String& text) {
            ++r.calls;
            r.result = result;
            r.text = text;
        });
    }
};
}

TEST_F(DataEntryDialogTest, TheWindowTakesTheFocusAndAnswersReturnAndEscape)
{
    Result ok;
    juce::Component::SafePointer<CDataEntryDialog> window(open(ok));
    ASSERT_NE(window.getComponent(), nullptr);
    EXPECT_EQ(window->getName(), "Data Entry");
    auto* field = window->getTextField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "Front");
    EXPECT_FALSE(field->isMultiLine());
    EXPECT_EQ(field->getPasswordCharacter(), 0);
    EXPECT_EQ(window->getNumButtons(), 2);
    EXPECT_NE(uievents::findButton(*window, "OK"), nullptr);
    EXPECT_NE(uievents::findButton(*window, "Cancel"), nullptr);
    // Test programs share one X server and may take its input focus from each other: the field's
    // focus is only checked while the prompt's window holds the server's focus.
    pumpUntil([&] { return field->hasKeyboardFocus(false); }, 500);
    if (window->getPeer() != nullptr && window->getPeer()->isFocused())
    {
        EXPECT_TRUE(field->hasKeyboardFocus(false)) << "typing goes straight into the field";
    }
    writeSnapshot(*window, "DataEntryDialog");

    field->setText("Back truss", true);
    uievents::pressKey(*field, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return ok.calls > 0 && window == nullptr; }));
    EXPECT_EQ(ok.calls, 1);
    EXPECT_EQ(ok.result, 1);
    EXPECT_EQ(ok.text, "Back truss");

    Result cancelled;
    window = open(cancelled);
    uievents::pressKey(*window->getTextField(), juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(pumpUntil([&] { return cancelled.calls > 0 && window == nullptr; }));
    EXPECT_EQ(cancelled.result, 0);

    // Two prompts at once, each with its own answer.
    Result first, second;
    juce::Component::SafePointer<CDataEntryDialog> a(open(first, "A"));
    juce::Component::SafePointer<CDataEntryDialog> b(open(second, "B"));
    uievents::findButton(*b, "OK")->triggerClick();
    pumpUntil([&] { return second.calls > 0; });
    uievents::findButton(*a, "Cancel")->triggerClick();
    pumpUntil([&] { return first.calls > 0; });
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.text, "B");
    EXPECT_EQ(first.result, 0);
}

/** Needs the X server's input focus: runs alone (see tests/CMakeLists.txt). */
class DataEntryDialogFocusTest : public DataEntryDialogTest
{
};

TEST_F(DataEntryDialogFocusTest, TheFieldGetsTheFocusOnceTheWindowIsOnScreenEveryTime)
{
    // A window manager shows a new window, and gives it the focus, only some time after the program
    // asked: the focus asked for before that is lost. Losing it here (whatever the server) stands
    // for that; under a window manager the prompts are also tried as they come.
    for (int attempt = 0; attempt < 11; ++attempt)
    {
        SCOPED_TRACE("prompt " + juce::String(attempt + 1));
        Result r;
        juce::Component::SafePointer<CDataEntryDialog> window(open(r, "cuelist"));
        ASSERT_NE(window.getComponent(), nullptr);
        auto* field = window->getTextField();
        if (attempt % 2 == 0)
            juce::Component::unfocusAllComponents();
        EXPECT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); }))
            << "the typed name would go nowhere";
        // What is typed goes into the field.
        field->selectAll();
        for (auto c : juce::String("Intro"))
            uievents::pressKey(*field, juce::KeyPress(c, {}, c));
        EXPECT_EQ(field->getText(), "Intro");
        EXPECT_EQ(r.calls, 0);
        uievents::findButton(*window, "OK")->triggerClick();
        EXPECT_TRUE(pumpUntil([&] { return r.calls > 0 && window == nullptr; }));
    }
}

TEST_F(DataEntryDialogTest, ShowHandsTheAnswerToItsCallbacks)
{
    int okCalls = 0, cancelCalls = 0;
    juce::String entered = "unchanged";
    const auto onOk = [&](const juce::String& text) {
        ++okCalls;
        entered = text;
    };
    const auto onCancel = [&] { ++cancelCalls; };

    dialogs.answerText("");
    CDataEntryDialog::show("Rename", "name", "Wash", onOk, onCancel);
    EXPECT_EQ(okCalls, 0) << "never inside show";
    pump();
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(entered, "") << "an empty text is passed on unchanged";

    dialogs.cancelText();
    CDataEntryDialog::show("Rename", "name", "Wash", onOk, onCancel);
    pump();
    EXPECT_EQ(cancelCalls, 1);

    // Missing callbacks: that answer does nothing (and nothing aborts).
    dialogs.cancelText().answerText("x");
    CDataEntryDialog::show("Rename", "name", "Wash", onOk, nullptr);
    CDataEntryDialog::show("Rename", "name", "Wash", nullptr, onCancel);
    pump();
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(cancelCalls, 1);
}

TEST_F(DataEntryDialogTest, TheRealServiceOpensThePrompt)
{
    CJuceDialogService real;
    CDialogService::install(&real);
    bool answered = false, wasOk = false;
    juce::String text;
    CDataEntryDialog::show("Enter workspace name below:", "", "workspace", [&](const juce::String& t) {
        answered = wasOk = true;
        text = t;
    }, [&] { answered = true; });

    auto* window = dynamic_cast<CDataEntryDialog*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    uievents::findButton(*window, "OK")->triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_TRUE(wasOk);
    EXPECT_EQ(text, "workspace");
    CDialogService::install(&dialogs);
}
