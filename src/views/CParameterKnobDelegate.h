#pragma once

class CParameterKnob;

/** What a parameter knob asks of the encoder that owns it: its double click and the choices of its
    menu. */
class CParameterKnobDelegate
{
public:
    virtual ~CParameterKnobDelegate() = default;
    virtual void knobDoubleClicked(CParameterKnob*) = 0;
    virtual void releaseChange(CParameterKnob*) = 0;
    virtual void setAsDefault(CParameterKnob*) = 0;
    virtual void openAdvancedEditor(CParameterKnob*) = 0;
    virtual void openEffectEditor(CParameterKnob*) = 0;
};
