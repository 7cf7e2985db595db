#pragma once

#include "playback/CSequence.h"
#include "views/CSequenceNoteViewDelegate.h"

/** One event of a sequence on its timeline: a box labelled with the button or fader mode (and the
    fader's course), with the executer in its lower band. The track rebuilds its notes at once when
    it deletes events; the event is held weakly besides, so a note whose event went some other way
    (a cleared show, a deleted sequence) draws nothing and does nothing until the next rebuild.
    Message thread only. */
class CSequenceNoteView : public juce::Component
{
public:
    static constexpr int kHeight = 50;
    static constexpr int kBandHeight = 20;

    CSequenceNoteView(CSequenceNoteViewDelegate* delegate, CSequenceEvent* event,
                      juce::ComponentBoundsConstrainer* limiter, juce::SelectedItemSet<CSequenceNoteView*>* selection);
    ~CSequenceNoteView() override;

    /** The event, or null once it is gone. */
    CSequenceEvent* getEvent() const { return event.get(); }
    /** Seconds the note lasts: the last timed value's time, or 1 without a course. */
    double getLength() const;
    bool isSelected() const { return selection->isSelected(const_cast<CSequenceNoteView*>(this)); }

    void beginDragFrom(const juce::MouseEvent& e) { dragger.startDraggingComponent(this, e); }
    void dragFrom(const juce::MouseEvent& e) { dragger.dragComponent(this, e, limiter); }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    CSequenceNoteViewDelegate* delegate;
    juce::WeakReference<CSequenceEvent> event;
    juce::ComponentBoundsConstrainer* limiter;
    juce::SelectedItemSet<CSequenceNoteView*>* selection;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceNoteView)
};
