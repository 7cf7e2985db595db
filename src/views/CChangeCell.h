#pragma once

#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "fixtures/CParameterValueChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CChangeEditor;

/** One cell of the change editor: a fixture's name (the row's first cell) or one parameter change
    of that fixture in the edited change set. It keeps its objects by weak reference, so a change,
    value or fixture deleted elsewhere only empties its text until the editor rebuilds; each use
    holds the fixture (looked up by its ID, still the same fixture) and reads the value and change
    under the fixture's values lock, under which they cannot go. Message thread. */
class CChangeCell : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** A fixture cell when value and change are empty, else a parameter cell. */
    CChangeCell(CChangeEditor& editor, juce::WeakReference<CFixture> fixture, int fixtureID,
                juce::WeakReference<CParameterValue> value, juce::WeakReference<CParameterValueChange> change,
                const juce::String& parameterType = {});

    /** Both the parameter value and the change are still alive. */
    bool isParameterCell() const;
    /** What the cell shows: "name:" for a fixture, else the parameter's name and the change's
        value in percent or the value's source name; empty when its objects have gone. */
    juce::String getText() const;
    /** The text's colour: light for a fixture, else by the change's source type. */
    juce::Colour getTextColour() const;

    void setSelected(bool isSelected);
    bool isSelected() const { return selected; }

    int getFixtureID() const { return fixtureID; }
    juce::WeakReference<CFixture> getFixture() const { return fixture; }
    /** The cell's fixture, held for the caller's use, while it is still the registered fixture
        with the cell's ID; else null. */
    juce::ReferenceCountedObjectPtr<CFixture> holdFixture() const;
    juce::WeakReference<CParameterValue> getParameterValue() const { return parameterValue; }
    juce::WeakReference<CParameterValueChange> getChange() const { return change; }
    /** The parameter type of a parameter cell; empty for a fixture cell. */
    const juce::String& getParameterType() const { return parameterType; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    /** Opens the change dialog for this cell's parameter (parameter cells only). */
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    static constexpr juce::uint32 kFill = 0xff456a8d;
    static constexpr juce::uint32 kPressedFill = 0xff7a94ad;
    static constexpr juce::uint32 kOutline = 0xff0096d8;
    static constexpr juce::uint32 kSelectedOutline = 0xfff8c84c;

private:
    juce::Component::SafePointer<CChangeEditor> editor;
    bool selected = false;
    bool pressed = false;
    juce::ModifierKeys pressModifiers;
    juce::WeakReference<CParameterValue> parameterValue;
    juce::WeakReference<CParameterValueChange> change;
    juce::WeakReference<CFixture> fixture;
    int fixtureID = 0;
    juce::String parameterType;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CChangeCell)
};
