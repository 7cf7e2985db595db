#pragma once

#include "core/CObjectRef.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameter.h"
#include "views/CParameterKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CEngine;
class CFixture;
class CParameterValue;

/** An encoder of a control page: programs one parameter type on the fixtures selected in the
    programmer. It shows the parameter's name, its number on the page, a knob (0 to 100 per cent)
    and, when the parameter has named ranges, a list of them. Turning the knob or choosing a range
    sets a programmer value for the type on every selected fixture; a double click releases the
    programmer's values of the type (or, at 0, sets full); a right click offers an effect, the
    default value, release and timing.

    Every number shown is read from the first fixture that has the type. The page refreshes the
    encoder after every render; such refreshes never send values. Message thread only. */
class CParameterView : public juce::Component,
                       private juce::Slider::Listener,
                       private juce::ListBoxModel,
                       public CParameterKnobDelegate
{
public:
    static constexpr int kWidth = 100;
    static constexpr int kWidthWithOptions = 270;
    static constexpr int kHeight = 150;

    /** Shows the value of `type` of the first of `fixtures` that has one. */
    CParameterView(const juce::String& type, const juce::ReferenceCountedArray<CFixture>& fixtures, int number);
    ~CParameterView() override;

    /** Refreshes name, knob and option list from the shown value, silently. */
    void update();
    /** Sets the programmer value (0 to 1) of the type on the selected fixtures. */
    void setValue(float value);

    // CParameterKnobDelegate
    void knobDoubleClicked(CParameterKnob*) override;
    void releaseChange(CParameterKnob*) override;
    void setAsDefault(CParameterKnob*) override;
    void openAdvancedEditor(CParameterKnob*) override;
    void openEffectEditor(CParameterKnob*) override;

    void paint(juce::Graphics&) override;
    void resized() override;

    const juce::String& getParameterType() const { return parameterType; }
    const CParameter& getParameter() const { return parameter; }
    CParameterKnob& getKnob() { return knob; }
    juce::ListBox& getOptionList() { return optionList; }
    juce::Label& getNameLabel() { return nameLabel; }
    juce::Label& getIndexLabel() { return indexLabel; }
    bool isListTouched() const { return listTouched; }

    // ListBoxModel (public for the tests that paint and choose rows as the list does)
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getTooltipForRow(int row) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listWasScrolled() override;

private:
    void sliderValueChanged(juce::Slider*) override;

    void updateKnob();
    void updateList();
    /** Name, knob and list again, after an editor changed the programmer. */
    void refreshAll();
    /** Releases the programmer's values of the type on the live selection. */
    void release();
    /** Scrolls the list to a row without counting it as the operator's scroll. */
    void scrollListTo(int row);
    /** DMX steps of the full range for the parameter's resolution (1 without a channel). */
    float optionScale() const;

    /** What the shown value holds, copied under its fixture's values lock with the fixture held. */
    struct Shown
    {
        float nominal = 0.0f;
        juce::String sourceType, sourceName;
        bool programmed = false;
    };
    /** False when the fixture or its value of the type is gone. */
    bool readShown(Shown& shown) const;

    CEngine& engine;
    juce::String parameterType;
    CParameter parameter;
    /** The fixture whose value of the type the knob and list show. */
    CObjectRef<CFixture> shownFixture;
    juce::Label nameLabel { "Name" };
    juce::Label indexLabel { "Index" };
    CParameterKnob knob;
    juce::ListBox optionList;
    bool listTouched = false;
    /** Set while the encoder itself moves or resizes the list, whose viewport reports that as a
        scroll too. */
    bool movingListItself = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CParameterView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CParameterView)
};
