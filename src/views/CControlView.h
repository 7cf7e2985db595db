#pragma once

#include "app/CControlPage.h"
#include "core/CChangeListener.h"
#include "views/CParameterView.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CColorPicker;
class CEngine;

/** A control page of the lower tabs: one encoder per parameter type of the page that a selected
    fixture has, side by side in a strip that scrolls horizontally; the Color page adds the colour
    picker after three or more encoders. Page 0 ("Controls") offers a fixed list of everyday types,
    pages 1 to 8 every type of their category. The page rebuilds on the programmer's "selection"
    and refreshes its encoders on the engine's "dmxOutput". Message thread only. */
class CControlView : public juce::Component, public CChangeListener, public CControlPage
{
public:
    static constexpr int kPickerWidth = 300;
    static constexpr int kPickerHeight = 150;

    CControlView();
    ~CControlView() override;

    /** Rebuilds the encoders from the programmer's selection. */
    void update();

    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override;

    // CControlPage: the "ui" script object's encoders, i checked by the caller.
    void setEncoderValue(int i, float value) override;
    double getEncoderKnobValue(int i) override;
    void releaseEncoder(int i) override;

    void paint(juce::Graphics&) override;
    void resized() override;

    /** The encoder with number n (1-based), or null. */
    CParameterView* getParameterView(int number) const;
    int getNumParameterViews() const { return parameterViews.size(); }
    CColorPicker* getColourPicker() const { return colourPicker.get(); }
    juce::Viewport& getViewport() { return viewport; }
    int getContentWidth() const { return contentWidth; }

    /** The parameter types offered, in offer order; the creator sets them for page 0. */
    juce::Array<juce::String> parameterTypes;
    /** 0 for the page with a fixed list, else the category 1 .. 8; set before the first update(). */
    int pageCategory = 0;

private:
    CEngine& engine;
    juce::Viewport viewport;
    /** Owned by the viewport. */
    juce::Component* strip = nullptr;
    juce::FlexBox flexBox;
    juce::OwnedArray<CParameterView> parameterViews;
    std::unique_ptr<CColorPicker> colourPicker;
    int contentWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CControlView)
};
