#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CEngine;

/** What the quick-select line selects: fixtures or groups, by number. */
enum eCommandLineMode : int
{
    eCommandLineModeFixtures = 0,
    eCommandLineModeGroups = 1
};

/** The quick-select line: a one-line field floating over the main window. The operator types
    numbers and ranges ("1+3 5", "1-4", "4=1") and presses Return: each fixture joins the
    programmer's selection, or each group is applied. It adds to the selection, never clears it.
    Escape or losing the focus closes it without selecting. Message thread only. */
class CCommandLineView : public juce::Component, private juce::TextEditor::Listener
{
public:
    CCommandLineView();
    ~CCommandLineView() override;

    /** Opens the line for a mode, empty, taking the keyboard focus. */
    void show(eCommandLineMode mode);

    /** Selects fixture n (fixtures mode) or applies group n (groups mode). A fixture selected with
        announce false is announced later by the caller, once for a whole line. */
    void perform(int n, bool announce = true);

    /** The numbers a line stands for, in the order they are performed. Ranges run up or down and
        are cut to 1 .. highestID, so a typed "1-999999999" costs no more than the show is large;
        numbers outside a range are kept as typed (performing them does nothing). */
    static juce::Array<int> parseNumbers(const juce::String& text, int highestID);

    void paint(juce::Graphics&) override {}
    void resized() override;

    juce::TextEditor& getEditor() { return editor; }
    int getMode() const { return lineMode; }

private:
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    /** Leaves the modal state and hides the line. */
    void close();
    /** The highest ID of the registry the current mode selects from; 0 when it is empty. */
    int highestID() const;

    CEngine& engine;
    juce::TextEditor editor;
    int lineMode = eCommandLineModeFixtures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCommandLineView)
};
