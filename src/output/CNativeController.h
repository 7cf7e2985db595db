#pragma once

#include "core/CChangeListener.h"
#include "output/CController.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

/** The action of a playback-controller button (the B.O. button and the X buttons). An executer
    action is eControllerAction_Executer + an eExecuterButtonMode, run on the executer the button
    names. Stored in project files as its number. */
enum eControllerAction : int
{
    eControllerAction_None = 1,
    eControllerAction_Clear = 2,
    eControllerAction_BlackOut = 3,
    eControllerAction_AllOff = 4,
    eControllerAction_Executer = 256
};

/** The playback controller: a USB-MIDI surface with a fixed note map. Ten executer columns (three
    buttons and a fader each) act on the executer page the main window shows; page up and down, a
    B.O. button, Back and Go for the main executer, ten assignable X buttons and a master fader.
    Its LEDs show which executers of the page are active and blink while the output is dark; its
    button lights can be switched on as a backlight. Recognised by "USB2.0-MIDI" in its port
    names. Its JavaScript engine serves only to reach the "ui" object (pages and HUD texts).

    Threads: MIDI input on the MIDI system's thread; timers, change messages and device opening on
    the message thread; `load` on the project worker. The page, the B.O. action, the X buttons'
    actions and executer IDs and the backlight flag are atomics. */
class CNativeController : public CController, public CChangeListener, public juce::MultiTimer
{
public:
    static constexpr const char* kName = "KelvaDMX Playback Controller";
    static constexpr const char* kPortNamePart = "USB2.0-MIDI";
    static constexpr int kLEDRefreshTimerID = 0;
    static constexpr int kLEDRefreshMs = 100;
    static constexpr int kBlinkMs = 500;
    static constexpr int kColumnCount = 10;
    static constexpr int kXButtonCount = 10;
    static constexpr int kBackNote = 13;
    static constexpr int kGoNote = 14;
    static constexpr int kPageUpNote = 10;
    static constexpr int kPageDownNote = 25;
    static constexpr int kBlackOutNote = 40;
    static constexpr int kBlackOutLEDNote = 55;
    static constexpr int kMasterFaderController = 10;

    /** Defaults, then opens the surface's ports when present and listens to the engine. */
    CNativeController();
    /** Stops listening and switches the lights off. */
    ~CNativeController() override;

    /** Opens the ports that are not open yet; an output opened here gets the backlight and the
        LED refresh. Message thread. */
    void openMIDIDevicesIfNeeded();
    /** Sends the button lights all on or all off. */
    void updateBackLight(bool on);
    /** Applies a project's "playbackWing" record (void: every default) and sends the backlight. */
    void load(const juce::var& record);
    /** Runs a button action as a press or a release; `executerID` serves the executer actions. */
    void performAction(int action, int executerID, bool pressed);
    /** Shows a text on the main window's HUD through the "ui" object; nothing without it. */
    void showHUD(const juce::String& text);

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    void currentPageChanged(int page) override;
    void executerStatusChanged(int page, int index) override;
    /** "master" and "BO" refresh the LEDs. */
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void timerCallback(int timerID) override;

    int getCurrentPage() const { return currentPage.load(); }

    /** X button i (0..9): its note, its action and the executer ID its action uses. The setters
        (the settings page) are edits of the project. */
    static int getXButtonNote(int i);
    int getXButtonAction(int i) const;
    void setXButtonAction(int i, int action);
    int getXButtonID(int i) const;
    void setXButtonID(int i, int executerID);

    /** The 45 button notes in backlight order: each column's three buttons (the master column's
        page up, page down and B.O. last), then X1..X10, Back and Go. */
    static std::array<int, 45> backlightNotes();

    /** The settings page's switch: stores the flag (an edit of the project) and sends the lights. */
    void setBacklight(bool on);
    /** The settings page's choice for the B.O. button; an edit of the project. */
    void setBOButtonAction(int action);

    /** Button lights on. */
    std::atomic<bool> backlight { true };
    /** Action of the B.O. button (on release). */
    std::atomic<int> boButtonAction { eControllerAction_BlackOut };

private:
    static void markProjectModified();
    void restoreDefaults();
    void restartLEDRefresh();
    void refreshLEDs();
    void handleNote(int note, bool pressed);
    void handleController(int controller, int value);
    void columnButton(int column, int buttonIndex, bool pressed);
    void disconnect();

    std::atomic<int> currentPage { 1 };
    std::array<std::atomic<int>, kXButtonCount> xActions;
    std::array<std::atomic<int>, kXButtonCount> xIDs;
    /** The B.O. LED was last sent steady on. */
    bool blackOutLEDSteady = false;

    JUCE_DECLARE_NON_COPYABLE(CNativeController)
};
