#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CSequenceNoteView;

/** What a timeline note asks of its track: editing the note selection, moving it along. */
class CSequenceNoteViewDelegate
{
public:
    virtual ~CSequenceNoteViewDelegate() = default;
    virtual void requestDelete(CSequenceNoteView*) {}
    virtual void requestCopy(CSequenceNoteView*) {}
    virtual void requestCut(CSequenceNoteView*) {}
    virtual void startDrag(CSequenceNoteView*, const juce::MouseEvent&) {}
    virtual void drag(CSequenceNoteView*, const juce::MouseEvent&) {}
};
