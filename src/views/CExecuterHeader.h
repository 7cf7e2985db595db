#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The top of every on-screen executer: its number, its cue list's name, the cue position, the
    current cue and the cues after it with their fade progress ("Speed" for a speed master), and an
    amber outline when the main executer plays the same cue list. A right click opens the executer
    menu (target, "Add cue to cuelist", "Button only", button and fader modes); a left click loads
    the executer's cue list into the main executer.
    It keeps only the executer's ID and reads everything at paint time; its owner repaints it.
    Message thread only. */
class CExecuterHeader : public juce::Component
{
public:
    /** Menu item IDs of the executer menu. */
    static constexpr int kAddCue = 0xFFFFF0;
    static constexpr int kClearTarget = 0xFFFFF1;
    static constexpr int kButtonOnly = 0xFFFFF2;
    static constexpr int kSpeedMaster = 0xFFFFF3;
    static constexpr int kButtonModeFlag = 0x1000000;
    static constexpr int kFaderModeFlag = 0x2000000;

    /** A header this tall or less is a small one (the executer views'). */
    static constexpr int kSmallHeight = 100;

    explicit CExecuterHeader(int executerID);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

    /** The menu as it stands for the executer now (empty when it does not exist). */
    juce::PopupMenu buildMenu() const;
    /** Runs a menu result on the executer the header shows now. */
    void menuResult(int result);

    /** page << 16 | number; 1 for the main executer. Written by the owning view when it rebinds. */
    int executerID = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CExecuterHeader)
};
