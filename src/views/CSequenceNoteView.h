#pragma once

#include "playback/CSequence.h"
#include "views/CSequenceNoteViewDelegate.h"

/** One event of a sequence on its timeline: a box labelled with the button or fader mode (and the
    fader's course), with the executer in its lower band. The track rebuilds its notes at once
    whenever events are deleted, so a note never outlives its event. Message thread only. */
class CSequenceNoteView : public juce::Component
{
public:
    static constexpr int kHeight = 50;
    static constexpr int kBandHeight = 20;

    CSequenceNoteView(CSequenceNoteViewDelegate* delegate, CSequenceEvent* event,
                      juce::ComponentBoundsConstrainer* limiter, juce::SelectedItemSet<CSequenceNoteView*>* selection);
    ~CSequenceNoteView() override;

    CSequenceEvent* getEvent() const { return event; }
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
    CSequenceEvent* event;
    juce::ComponentBoundsConstrainer* limiter;
    juce::SelectedItemSet<CSequenceNoteView*>* selection;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSequenceNoteView)
};
