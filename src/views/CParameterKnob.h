#pragma once

#include "views/CParameterKnobDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The rotary knob of an encoder, 0 to 100 per cent of a parameter's range. Its text box tells what
    drives the value: the text colour by source (red programmer, amber cue, grey otherwise) and, in
    place of the number, the name of the preset, effect or option when there is one. A double click
    and a right click (a menu) go to the delegate. Message thread only. */
class CParameterKnob : public juce::Slider
{
public:
    /** Menu item IDs. */
    enum MenuItem
    {
        kMenuSetAsDefault = 1,
        kMenuRelease = 2,
        kMenuTiming = 3,
        kMenuEffect = 4
    };

    CParameterKnob();

    /** The colour that tells what drives a value: red for the programmer, amber for a cue, the
        secondary text colour for anything else. The fixture table uses the same code. */
    static juce::Colour colourOfSource(const juce::String& sourceType);

    /** Shows who drives the value (source type "programmer", "cue" or anything else) and the text to
        show instead of the number (empty: the number). */
    void setSource(const juce::String& sourceType, const juce::String& text);

    /** The knob menu: "Effect..." always, the programmer actions only while the programmer drives
        the value. */
    juce::PopupMenu createMenu() const;
    /** Acts on a menu result; 0 (dismissed) does nothing. */
    void menuItemChosen(int itemID);

    juce::String getTextFromValue(double value) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    const juce::String& getDisplayText() const { return displayText; }
    const juce::String& getShownSource() const { return shownSource; }

    CParameterKnobDelegate* delegate = nullptr;

private:
    juce::String displayText;
    juce::String shownSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CParameterKnob)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CParameterKnob)
};
