#pragma once

#include "app/CGridView.h"

class CCueList;

/** The cue-list pool: 64 slots for the cue lists 1 to 64. A click on an empty slot creates a list;
    the pool framework renames, deletes and moves lists. Rebuilt on every "cuelist" announcement.
    Like an executer, it also listens to each list it shows, so a list renamed elsewhere (the cue
    table's "Rename") shows its new name at once. Message thread only. */
class CCueListView : public CGridView
{
public:
    static constexpr int kSlots = 64;

    CCueListView();
    ~CCueListView() override;

    void paint(juce::Graphics&) override {}
    juce::StringArray getOptions() override { return {}; }
    juce::String getViewType() override { return "cuelist"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

private:
    void stopListening();

    /** The lists the pool listens to, held so that each can be left again (the show may drop one
        meanwhile); let go at the next rebuild, which the engine's "cuelist" asks for. */
    juce::ReferenceCountedArray<CCueList> listened;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCueListView)
};
