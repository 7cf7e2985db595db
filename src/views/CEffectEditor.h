#pragma once

#include "core/CObjectRef.h"
#include "playback/CEffect.h"
#include "playback/CEffectUnit.h"
#include "views/VCurveEditorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

/** The "Effect Editor" dialog's content: builds an effect line by line. Given an effect that still
    exists it works in effect mode (the effect's lines in a list, "+" and "-", and "Done"); otherwise
    in unit mode on one standalone unit, the given one or a new one ("Confrim" and "Cancel"). The
    mode is fixed when it is built.

    Every control writes into the current line at once, so a running effect follows each edit;
    there is no undo, and Cancel keeps what was changed. The source curve is edited in the embedded
    curve editor, through the preset chooser or as the range fields beside it. Message thread only. */
class CEffectEditor : public juce::Component,
                      public juce::Slider::Listener,
                      public juce::ListBoxModel,
                      public juce::Button::Listener,
                      public juce::TextEditor::Listener,
                      public VCurveEditorView::VCurveEditorListener,
                      public juce::ComboBox::Listener
{
public:
    using OnOK = std::function<void(CEffectUnit::Ptr)>;
    using OnCancel = std::function<void()>;

    static constexpr juce::uint32 kLineColour = 0xff515254;

    /** Effect mode when `effect` is set and alive (then `unit` and `targetType` are ignored), else
        unit mode on `unit`, or on a new unit for `targetType` when `unit` is null. The caller holds
        the effect while it opens the editor; the editor then refers to it by its ID and holds it
        for each use, so an open that empties the show only empties the list. */
    CEffectEditor(juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit, const juce::String& targetType);
    ~CEffectEditor() override;

    /** Opens the editor in its own modal window without waiting and returns the window. Closed with
        a non-zero result (the OK button), `onOK` gets the current line (maybe null); closed
        otherwise, `onCancel` runs. Either runs before the editor is deleted; either may be empty. */
    static juce::DialogWindow* show(juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit,
                                    juce::String targetType, OnOK onOK, OnCancel onCancel);

    /** Makes the engine's effect-editor seam open this editor; the application does so at start-up. */
    static void installHook();

    /** Shows the current line in every control, or hides the line group when there is none. */
    void update();
    /** The line being edited: the selected row's unit in effect mode, the standalone unit in unit
        mode; null when there is none. */
    CEffectUnit::Ptr getCurrentEffectUnit() const;
    bool isEffectMode() const { return unitList != nullptr; }

    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void comboBoxChanged(juce::ComboBox* combo) override;

    // ListBoxModel: one row per line of the effect.
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    int getNumRows() override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void returnKeyPressed(int lastRowSelected) override;

    // VCurveEditorListener: the curve editor reads and writes the current line's source curve.
    void setNeed2UpdateDragPointMap(VCurveEditorView* view, std::vector<juce::Point<float>>& points,
                                    std::vector<float>& ratios) override;
    std::vector<juce::Point<float>> getAudioSideDragPoints(VCurveEditorView* view) override;
    std::vector<float> getAudioSideCurveRatios(VCurveEditorView* view) override;

    CObjectRef<CEffect> effect;
    CEffectUnit::Ptr standaloneUnit;

    std::unique_ptr<juce::ListBox> unitList;
    std::unique_ptr<juce::GroupComponent> lineGroup;
    std::unique_ptr<juce::TextButton> targetButton;
    std::unique_ptr<juce::TextEditor> fixturesEditor;
    std::unique_ptr<juce::TextButton> takeSelectionButton;
    std::unique_ptr<juce::TextButton> shuffleButton;
    std::unique_ptr<VCurveEditorView> curveEditor;
    std::unique_ptr<juce::TextEditor> highValueEditor;
    std::unique_ptr<juce::TextEditor> lowValueEditor;
    std::unique_ptr<juce::Slider> speedSlider;
    std::unique_ptr<juce::Slider> rateSlider;
    std::unique_ptr<juce::ToggleButton> oneShotToggle;
    std::unique_ptr<juce::ToggleButton> relativeToggle;
    std::unique_ptr<juce::ToggleButton> speedMasterToggle;
    std::unique_ptr<juce::ComboBox> sourceCombo;
    std::unique_ptr<juce::TextEditor> phaseEditor;
    std::unique_ptr<juce::Slider> blockSlider;
    std::unique_ptr<juce::Slider> groupSlider;
    std::unique_ptr<juce::ToggleButton> symmetricToggle;
    std::unique_ptr<juce::ComboBox> directionCombo;
    std::unique_ptr<juce::ToggleButton> bounceToggle;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> addLineButton;
    std::unique_ptr<juce::TextButton> removeLineButton;

private:
    /** Opens the parameter-type menu for the current line; the answer comes later. */
    void showTypeMenu();
    /** Ends the dialog that holds the editor with `result`. */
    void closeWith(int result);
    /** The line at a row of the effect, or null. */
    CEffectUnit::Ptr lineAt(int row) const;
    juce::TextButton& makeButton(std::unique_ptr<juce::TextButton>& button, juce::Component& parent,
                                 const juce::String& text);
    juce::ToggleButton& makeToggle(std::unique_ptr<juce::ToggleButton>& toggle, const juce::String& text);
    juce::Slider& makeSlider(std::unique_ptr<juce::Slider>& slider, double low, double high, double step,
                             const juce::String& label);
    juce::TextEditor& makeTextEditor(std::unique_ptr<juce::TextEditor>& editor);
    void attachLabel(juce::Component& owner, const juce::String& text);

    /** Sets a field's text from the line without notifying, and remembers it as shown. */
    void showText(juce::TextEditor& field, const juce::String& text);
    /** True when the field still holds the text update() put there: nothing the operator typed. */
    bool stillShown(juce::TextEditor& field);

    juce::OwnedArray<juce::Label> labels;
    /** The text each field was last given by update(), until the operator changes it. A change
        message of the field can arrive after another line was shown: it must not write that
        line's own (rounded) text back into it. */
    std::map<const juce::TextEditor*, juce::String> shownTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CEffectEditor)
};
