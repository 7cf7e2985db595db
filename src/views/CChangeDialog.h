#pragma once

#include "fixtures/CFixture.h"
#include "playback/CChangeData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Change Editor" dialog: the target value and the fade and delay times of one parameter type
    in a change set, for several fixtures at once. Each field takes one number for all fixtures or a
    range (0-100) spread over them in order; a field left empty keeps every fixture's own value.
    The fixtures are held while the dialog is open (an open on the project worker may empty the
    show meanwhile); those that left the show are skipped. Message thread only. */
class CChangeDialog : public juce::Component, public juce::Button::Listener
{
public:
    using Fixtures = juce::ReferenceCountedArray<CFixture>;

    CChangeDialog(CChangeData& data, juce::String type, Fixtures fixtures);
    ~CChangeDialog() override;

    /** Opens the dialog modal and asynchronously in its own window, which owns it. Either button
        ends with `onClose` (when set); closing the window otherwise runs `onDismiss` (when set).
        Returns the window, which lives until it is dismissed. */
    static juce::DialogWindow* show(CChangeData& data, juce::String type, Fixtures fixtures,
                                    std::function<void()> onClose, std::function<void()> onDismiss);

    /** Writes the fields into the fixtures' changes. */
    void apply();

    void resized() override;
    void buttonClicked(juce::Button* button) override;
    /** Return confirms and Escape cancels, from any field. */
    bool keyPressed(const juce::KeyPress& key) override;

    juce::TextEditor& getEditor(int index) { return *editors[index]; }
    juce::TextButton& getOKButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    static constexpr int kFieldCount = 5;

private:
    CChangeData& changeData;
    juce::String parameterType;
    Fixtures selectedFixtures;
    juce::OwnedArray<juce::TextEditor> editors;
    juce::OwnedArray<juce::Label> labels;
    juce::TextButton okButton { "Confrim" };
    juce::TextButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CChangeDialog)
};
