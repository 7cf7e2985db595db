#pragma once

#include "app/CPanelContentViewDelegate.h"
#include "core/CChangeListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of one workspace panel (a fixture table, a pool, the DMX monitor, ...). Its frame
    (`CPanelView`) shows its component name as the title and its options in a combo box, and tells
    it which option the operator chose. A content hears every change reason the engine announces.

    A content of an unknown or unbuilt view type is a plain CPanelContentView: no title, no options,
    saved back with the type "".

    Message thread only. */
class CPanelContentView : public juce::Component, public CChangeListener
{
public:
    CPanelContentView();
    ~CPanelContentView() override;

    /** Adds the content's own keys to its panel record (after "type", "option" and "bounds"). */
    virtual void save(juce::DynamicObject* record);
    /** Reads the content's own keys from its whole panel record. */
    virtual bool load(juce::var record);
    /** The options the frame lists (banks, cue lists, universes, ...). */
    virtual juce::StringArray getOptions();
    virtual int getCurrentOptionIndex();
    /** The operator (or the frame) chose an option; -1 for none. Stores it, then update(). */
    virtual void optionIndexChanged(int index);
    /** One of the factory's view types ("dmx", "fixture", ...); "" for the plain content. */
    virtual juce::String getViewType();
    virtual void update();
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The frame showing this content; null until a frame adopts it. Not owned. */
    CPanelContentViewDelegate* delegate = nullptr;
    /** The chosen option; -1 when none. */
    int optionIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPanelContentView)
};
