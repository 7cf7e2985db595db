/*
 * Shows a rotary slider whose text box can hold a name in place of the number, and passes clicks
 * on to a delegate. setSource() stores the text and the source and has the slider ask
 * getTextFromValue() again, which is where the name replaces the number. The stored source also
 * decides which items the right-click menu gets, and the chosen item comes back later through
 * menuItemChosen().
 */
#include "views/CParameterKnob.h"

#include "app/CLookAndFeel.h"
#include "app/CUIDialogService.h"
#include "fixtures/CParameterValue.h"

namespace
{
const juce::Colour kProgrammerColour { 0xffff3b30 };
const juce::Colour kCueColour { 0xffffcc00 };
const juce::Colour kSecondaryTextColour { CLookAndFeel::kSecondaryText };
} // namespace

CParameterKnob::CParameterKnob() : juce::Slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox) {}

juce::Colour CParameterKnob::colourOfSource(const juce::String& sourceType)
{
    if (sourceType == kParameterValueChangeSource_Programmer)
        return kProgrammerColour;
    if (sourceType == kParameterValueChangeSource_Cue)
        return kCueColour;
    return kSecondaryTextColour;
}

void CParameterKnob::setSource(const juce::String& sourceType, const juce::String& text)
{
    const auto colour = colourOfSource(sourceType);
    if (sourceType == kParameterValueChangeSource_Programmer)
        setTooltip("Double click to release changes");
    setColour(juce::Slider::textBoxOutlineColourId, colour);
    setColour(juce::Slider::textBoxTextColourId, colour);
    displayText = text;
    shownSource = sourceType;
    if (displayText.isNotEmpty())
        setTooltip(juce::String(getValue(), 2));
    // A new displayText alone would leave the old text on screen, so the slider is made to call
    // getTextFromValue() again even when its value has not moved.
    updateText();
}

juce::String CParameterKnob::getTextFromValue(double value)
{
    if (displayText.isNotEmpty())
        return displayText;
    return juce::Slider::getTextFromValue(value);
}

void CParameterKnob::mouseDoubleClick(const juce::MouseEvent&)
{
    if (delegate != nullptr)
        delegate->knobDoubleClicked(this);
}

void CParameterKnob::mouseUp(const juce::MouseEvent& e)
{
    juce::Slider::mouseUp(e);
    // A drag ends here too, so only a right click without movement opens the menu.
    if (e.mouseWasDraggedSinceMouseDown() || !e.mods.isRightButtonDown())
        return;
    // The menu answers after this method has returned. By then the knob may be deleted, and the
    // weak reference turns such an answer into nothing.
    juce::WeakReference<CParameterKnob> self(this);
    CUIDialogService::get().showMenuAsync(createMenu(), [self](int result) {
        if (auto* knob = self.get())
            knob->menuItemChosen(result);
    });
}

juce::PopupMenu CParameterKnob::createMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(kMenuEffect, "Effect...");
    if (shownSource == kParameterValueChangeSource_Programmer)
    {
        menu.addItem(kMenuSetAsDefault, "Set as default value");
        menu.addItem(kMenuRelease, "Release change");
        menu.addItem(kMenuTiming, "Timing...");
    }
    return menu;
}

void CParameterKnob::menuItemChosen(int itemID)
{
    if (delegate == nullptr)
        return;
    switch (itemID)
    {
        case kMenuEffect: delegate->openEffectEditor(this); break;
        case kMenuSetAsDefault: delegate->setAsDefault(this); break;
        case kMenuRelease: delegate->releaseChange(this); break;
        case kMenuTiming: delegate->openAdvancedEditor(this); break;
        default: break;
    }
}
