#pragma once

#include "app/CPanelContentView.h"
#include "output/CMidiDeviceWatcher.h"
#include "views/CSequenceTrack.h"

/** The sequence editor panel: transport (Play/Pause, Stop), the record switch, the audio track,
    arming for MIDI time code and the time-code input, above the sequence's timeline. The sequence
    is the panel's option. Message thread only. */
class CSequenceEditor : public CPanelContentView,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener,
                        public juce::ChangeListener,
                        private juce::KeyListener
{
public:
    CSequenceEditor();
    ~CSequenceEditor() override;

    juce::String getViewType() override { return "sequenceeditor"; }
    juce::StringArray getOptions() override;
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    /** F14 clicks Play. */
    bool keyPressed(const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

    /** Re-reads the MIDI inputs, keeping the shown sequence's choice selected. */
    void refreshMidiInputs();

    CSequence* getSequence() const { return sequence.get(); }
    CSequenceTrack& getTrack() { return *track; }
    juce::ComboBox& getMidiInputList() { return midiInputList; }
    juce::TextButton& getPlayButton() { return playButton; }
    juce::TextButton& getArmButton() { return armButton; }
    juce::ToggleButton& getRecToggle() { return recToggle; }

private:
    /** F14 pressed anywhere in the editor's window (that nothing below used) clicks Play. Play
        carries no button shortcut: a shortcut is polled through the X key map, which on a keyboard
        without F14 reads a bit that is set with no key held, so Play looked held down and clicked by
        itself. Key presses only come from real keys. */
    bool keyPressed(const juce::KeyPress& key, juce::Component* originator) override;
    bool clickPlayFor(const juce::KeyPress& key);

    void selectMidiInputOfSequence();
    void refreshFromSequence();
    /** Play reads "Pause" while the sequence runs, else "Play". */
    void showRunning(const CSequence& s);
    /** Asks the track for the waveform of the sequence's file once for each file it takes: a file
        being counted draws nothing until it is taken, and one the waveform cannot draw (gone, too
        many channels) is not asked for again at every change the sequence sends (time code sends
        thirty a second). `again` asks whatever was asked before (another sequence). */
    void showWaveformOf(const CSequence& s, bool again = false);

    juce::Viewport viewport;
    CSequenceTrack* track; // owned by the viewport
    juce::ToggleButton recToggle { "Rec" };
    juce::TextButton playButton { TRANS("Play") }, stopButton { TRANS("Stop") }, audioButton { TRANS("Audio") },
        armButton { "MTC Arm" };
    juce::ComboBox midiInputList;
    juce::WeakReference<CSequence> sequence;
    juce::WeakReference<CSequence> listenedTo;
    /** What showWaveformOf last asked for: the file, and whether it was still being counted. */
    juce::File waveformAskedFor;
    bool waveformAskedWhilePending = false;
    CMidiDeviceWatcher deviceWatcher;
    juce::Component::SafePointer<juce::Component> keySource; // the window listened to for F14

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceEditor)
};
