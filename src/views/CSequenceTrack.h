#pragma once

#include "playback/CSequence.h"
#include "views/CSequenceNoteView.h"

#include <juce_audio_utils/juce_audio_utils.h>

/** The timeline of one sequence: a time ruler, the audio file's waveform, a playhead and one note
    per event. Clicking the ruler seeks, the wheel zooms, notes are selected by click or lasso,
    dragged in time and height, and cut, copied, deleted and pasted from their menus.
    Message thread only; the event lists are read under their locks, since executer actions may
    be recorded from the MIDI thread. */
class CSequenceTrack : public juce::Component,
                       public juce::ComponentListener,
                       public CSequenceNoteViewDelegate,
                       public juce::LassoSource<CSequenceNoteView*>,
                       public juce::ChangeListener,
                       private juce::Timer
{
public:
    static constexpr int kRulerHeight = 30;
    static constexpr int kTickPitch = 50;
    static constexpr float kMinPixelsPerSecond = 1.0f;
    static constexpr float kMaxPixelsPerSecond = 100.0f;
    static constexpr int kPlayheadIntervalMs = 33;

    CSequenceTrack();
    ~CSequenceTrack() override;

    void setSequence(CSequence* sequence);
    CSequence* getSequence() const { return sequence.get(); }
    /** The file whose waveform is drawn, opened off the message thread and drawn once open; an
        empty file, one whose length is not known yet or one of more than kMaxWaveformChannels
        channels clears it. */
    void setWaveformSource(const juce::File& file);
    /** The file whose waveform is drawn or being opened; empty when none is. */
    const juce::File& getWaveformFile() const { return waveformFile; }
    /** How many times a waveform was asked for (setWaveformSource). */
    int getWaveformRequests() const { return waveformRequest; }
    /** Each block of a waveform decodes every channel of its file, and the message thread waits
        for a block in progress whenever the waveform changes: files of more channels are not
        drawn (a block of 255 Vorbis channels takes most of a second). */
    static constexpr unsigned int kMaxWaveformChannels = 8;
    juce::AudioThumbnail& getWaveform() { return waveform; }

    /** Follows the sequence's zoom, sizes the track, places the playhead and rebuilds the notes. */
    void update();
    void updateNotes();
    /** Inserts copies of the clipboard at one time. */
    void paste(double time);
    /** Places the playhead at the sequence's current time. */
    void updatePlayhead();

    float getPixelsPerSecond() const { return pixelsPerSecond; }
    const juce::OwnedArray<CSequenceNoteView>& getNotes() const { return notes; }
    int getPlayheadX() const { return playheadX; }
    /** "m:s" of a time in seconds, neither part zero-padded. */
    static juce::String rulerLabel(double seconds);

    void requestDelete(CSequenceNoteView* note) override;
    void requestCopy(CSequenceNoteView* note) override;
    void requestCut(CSequenceNoteView* note) override;
    void startDrag(CSequenceNoteView* note, const juce::MouseEvent& e) override;
    void drag(CSequenceNoteView* note, const juce::MouseEvent& e) override;

    void findLassoItemsInArea(juce::Array<CSequenceNoteView*>& results, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<CSequenceNoteView*>& getLassoSelection() override { return selection; }

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void timerCallback() override;
    double currentTime() const;
    void placeNotes();

    juce::WeakReference<CSequence> sequence;
    juce::DrawableRectangle playhead;
    juce::OwnedArray<CSequenceNoteView> notes;
    juce::ComponentBoundsConstrainer noteLimiter;
    juce::SelectedItemSet<CSequenceNoteView*> selection;
    juce::LassoComponent<CSequenceNoteView*> lasso;
    juce::OwnedArray<CSequenceEvent> clipboard;
    float pixelsPerSecond = 50.0f;
    bool selectionWasEmpty = true;
    int playheadX = -1;
    juce::AudioThumbnail waveform;
    juce::File waveformFile;
    /** Counts setWaveformSource calls: a reader opened for an earlier one is dropped. */
    int waveformRequest = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceTrack)
};
