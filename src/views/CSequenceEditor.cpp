/*
 * Puts a transport strip above a scrolling timeline and keeps both in step with the one sequence
 * that the panel's option picks. update() moves the change listener to that sequence, hands it to
 * the track and matches the MIDI input list; from then on each message from the sequence refreshes
 * buttons, waveform and notes, so they show its state and not the last press. The sequence is held
 * weakly, so handlers fetch it first and give up when it is null. F14 reaches Play through a key
 * listener that follows the editor from window to window.
 */
#include "views/CSequenceEditor.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "core/CSettings.h"
#include "output/CMidiSystem.h"

namespace
{
/** Space between the controls of the transport strip and after the last one. */
constexpr int kGap = 10;
/** The MIDI input list's width, and the least it narrows to (its arrow and a few letters). */
constexpr int kListWidth = 200;
constexpr int kMinListWidth = 60;
}

CSequenceEditor::CSequenceEditor() : deviceWatcher([this] { refreshMidiInputs(); })
{
    setName("Sequence Editor");
    setWantsKeyboardFocus(true);
    viewport.setScrollBarsShown(false, true, false, false);
    track = new CSequenceTrack();
    track->setSize(1000, 500);
    // The viewport deletes the track, so the raw pointer is good for as long as the viewport
    // lives.
    viewport.setViewedComponent(track, true);
    addAndMakeVisible(viewport);
    // The casts give the list one element type, as the buttons are of two classes.
    for (juce::Button* button : { (juce::Button*) &recToggle, (juce::Button*) &playButton, (juce::Button*) &stopButton,
                                  (juce::Button*) &audioButton, (juce::Button*) &armButton })
    {
        button->addListener(this);
        addAndMakeVisible(button);
    }
    midiInputList.setTextWhenNoChoicesAvailable("No MIDI input");
    midiInputList.setTextWhenNothingSelected("No MTC input selected");
    midiInputList.addListener(this);
    addAndMakeVisible(midiInputList);
    refreshMidiInputs();
}

CSequenceEditor::~CSequenceEditor()
{
    // The window and the sequence may both be gone before the editor; the weak pointers then read
    // null and there is nothing to detach from.
    if (auto* source = keySource.getComponent())
        source->removeKeyListener(this);
    if (auto* s = listenedTo.get())
        s->removeChangeListener(this);
    midiInputList.removeListener(this);
}

juce::StringArray CSequenceEditor::getOptions()
{
    juce::StringArray names;
    for (auto& s : CEngine::sharedInstance()->getSequences())
        if (s != nullptr)
            names.add(s->getName());
    return names;
}

void CSequenceEditor::refreshMidiInputs()
{
    // Silent, as are the selections made below: a list rebuilt after a device change must not pass
    // for a choice by the user, which would overwrite the sequence's input and stop it.
    midiInputList.clear(juce::dontSendNotification);
    // Item IDs start at 1 because a combo box uses 0 for "nothing selected".
    int id = 1;
    for (const auto& device : CMidiSystem::get().getInputs())
        midiInputList.addItem(device.name, id++);
    selectMidiInputOfSequence();
}

// Matches by name without regard to case. When the saved input is not connected the list shows no
// selection, but the sequence keeps the name, so the input is selected again once it is back.
void CSequenceEditor::selectMidiInputOfSequence()
{
    if (auto* s = sequence.get())
        for (int i = 0; i < midiInputList.getNumItems(); ++i)
            if (midiInputList.getItemText(i).equalsIgnoreCase(s->midiInput))
            {
                midiInputList.setSelectedItemIndex(i, juce::dontSendNotification);
                return;
            }
    midiInputList.setSelectedId(0, juce::dontSendNotification);
}

void CSequenceEditor::update()
{
    // Unsubscribes through listenedTo rather than sequence, which is about to be replaced;
    // otherwise the old sequence would go on sending its messages here.
    if (auto* previous = listenedTo.get())
        previous->removeChangeListener(this);
    listenedTo = nullptr;
    const auto sequences = CEngine::sharedInstance()->getSequences();
    // An option index outside the list, such as one left after sequences were deleted, shows an
    // empty editor.
    sequence = juce::isPositiveAndBelow(optionIndex, sequences.size()) ? sequences[optionIndex] : nullptr;
    auto* s = sequence.get();
    track->setSequence(s);
    // Forced, because the new sequence may use the same file as the one before or the track may
    // have been cleared meanwhile.
    if (s != nullptr)
        showWaveformOf(*s, true);
    else
        track->setWaveformSource({});
    track->update();
    if (s != nullptr)
    {
        s->addChangeListener(this);
        listenedTo = s;
        refreshFromSequence();
    }
    else
    {
        playButton.setButtonText("Play");
    }
    selectMidiInputOfSequence();
}

void CSequenceEditor::refreshFromSequence()
{
    if (auto* s = sequence.get())
    {
        // Set without notification, so that showing the recording state does not act as a click
        // and set it again.
        recToggle.setToggleState(s->isRecording(), juce::dontSendNotification);
        armButton.setButtonText(s->isOnTimeCode() ? "Armed" : "MTC Arm");
        showRunning(*s);
    }
}

void CSequenceEditor::showRunning(const CSequence& s)
{
    // What the sequence does, not what was last pressed: a Play that could not start, a pause
    // because the audio output went, and time code or a script starting it all show as they are.
    playButton.setButtonText(s.isRunning() ? "Pause" : "Play");
}

void CSequenceEditor::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    // The options are the sequences' names, so any change in the pool has to reach the panel's
    // option list.
    if (reason == "sequence" && delegate != nullptr)
        delegate->updateOptions();
}

void CSequenceEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto* s = sequence.get();
    // Ignores a message from a sequence that is no longer the one shown.
    if (s == nullptr || source != s)
        return;
    refreshFromSequence();
    // A compressed file is attached once its length is known: its waveform comes with it.
    showWaveformOf(*s);
    track->update();
}

void CSequenceEditor::showWaveformOf(const CSequence& s, bool again)
{
    const auto file = s.getAudioFile();
    // The pending state is compared as well as the file: when counting ends the file is the same,
    // and only this change from true to false gets its waveform drawn.
    const bool pending = s.isAudioFilePending();
    if (!again && file == waveformAskedFor && pending == waveformAskedWhilePending)
        return;
    waveformAskedFor = file;
    waveformAskedWhilePending = pending;
    track->setWaveformSource(pending ? juce::File() : file);
}

void CSequenceEditor::paint(juce::Graphics&) {}

void CSequenceEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    playButton.setBounds(10, 10, 60, 30);
    stopButton.setBounds(80, 10, 60, 30);
    recToggle.setBounds(150, 10, 60, 30);
    audioButton.setBounds(220, 10, 80, 30);
    // Time code keeps to the right edge where the panel is wide enough (610 pixels); a narrower
    // panel would lay it over the Audio button (at the default width of 500 all but 10 pixels of
    // it), so it starts no further left than just after Audio, and the list narrows to fit.
    const int armX = juce::jmax(w - 300, audioButton.getRight() + kGap);
    armButton.setBounds(armX, 10, 80, 30);
    const int listX = juce::jmax(w - 210, armButton.getRight() + kGap);
    midiInputList.setBounds(listX, 10, juce::jlimit(kMinListWidth, kListWidth, w - kGap - listX), 30);
    viewport.setBounds(0, 50, w, h - 50);
    // Only the height follows the panel; the width stands for duration times zoom and is set by
    // the track.
    track->setSize(track->getWidth(), viewport.getMaximumVisibleHeight());
}

void CSequenceEditor::buttonClicked(juce::Button* button)
{
    auto* s = sequence.get();
    if (s == nullptr)
        return;
    if (button == &playButton)
    {
        if (s->isRunning())
            s->pause();
        else if (const auto started = s->play(); started.failed())
            CDialogService::get().showMessage(TRANS("Play"), started.getErrorMessage());
        showRunning(*s);
    }
    else if (button == &stopButton)
    {
        s->stop();
        // The track's timer moves the playhead only while the sequence runs, so after a stop it
        // has to be moved here.
        track->updatePlayhead();
        showRunning(*s);
    }
    else if (button == &recToggle)
        s->setRecording(recToggle.getToggleState()); // ends every other sequence's recording
    else if (button == &audioButton)
    {
        auto* settings = CSettings::sharedInstance();
        const juce::File folder(settings->getValue("audioFolder",
                                                   juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName()));
        // The chooser can outlast the editor, and the shown sequence can change or be deleted
        // while it is open. The test on self comes first because the one after it reads a member.
        juce::Component::SafePointer<CSequenceEditor> self(this);
        const auto file = CUIDialogService::get().chooseFile(TRANS("Set Audio Track"), folder, "*.wav;*.bwf;*.aif;*.aiff;*.flac;*.ogg;*.mp3", false);
        if (file == juce::File() || self == nullptr || sequence.get() != s)
            return;
        const auto taken = s->setAudioFile(file.getFullPathName());
        showWaveformOf(*s, true); // what the sequence took: a refused file is not read
        track->update();
        settings->setValue("audioFolder", file.getParentDirectory().getFullPathName());
        if (taken.failed())
            CDialogService::get().showMessage(TRANS("Set Audio Track"), taken.getErrorMessage());
    }
    else if (button == &armButton)
    {
        if (s->isOnTimeCode())
            s->stop(); // closes the time-code input
        else
            s->arm();
    }
}

void CSequenceEditor::parentHierarchyChanged()
{
    CPanelContentView::parentHierarchyChanged();
    // An editor without a parent would be its own top-level component, so null is used instead and
    // the old window is simply let go.
    auto* top = getParentComponent() != nullptr ? getTopLevelComponent() : nullptr;
    if (top == keySource.getComponent())
        return;
    if (auto* previous = keySource.getComponent())
        previous->removeKeyListener(this);
    keySource = top;
    if (top != nullptr)
        top->addKeyListener(this);
}

bool CSequenceEditor::keyPressed(const juce::KeyPress& key)
{
    return clickPlayFor(key);
}

bool CSequenceEditor::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    return clickPlayFor(key);
}

bool CSequenceEditor::clickPlayFor(const juce::KeyPress& key)
{
    // False leaves the key to others. The tests keep F14 from pressing a Play button that is
    // hidden, disabled or behind a modal dialog.
    if (key != juce::KeyPress(juce::KeyPress::F14Key) || !playButton.isShowing() || !playButton.isEnabled()
        || playButton.isCurrentlyBlockedByAnotherModalComponent())
        return false;
    // Posts the click, which then runs through buttonClicked like one made with the mouse.
    playButton.triggerClick();
    return true;
}

void CSequenceEditor::comboBoxChanged(juce::ComboBox* box)
{
    auto* s = sequence.get();
    if (box != &midiInputList || s == nullptr)
        return;
    // With nothing selected the input is stored as an empty name.
    const auto chosen = midiInputList.getSelectedId() != 0 ? midiInputList.getText() : juce::String();
    if (s->midiInput != chosen)
    {
        s->midiInput = chosen;
        CEngine::sharedInstance()->projectModified = true; // the input is saved with the sequence
    }
    // Stopping closes the time-code input in use; the sequence has to be armed again to follow the
    // chosen one.
    if (s->isOnTimeCode())
        s->stop();
}
