#pragma once

#include "fixtures/CGDTFInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Shows what a GDTF file holds and asks which of its DMX modes to convert: an alert window titled
    "GDTF Info" with the manufacturer and model, a "Mode" list (first mode chosen), the thumbnail
    when there is one, the description, and "OK" / "Cancel". Used wherever a GDTF file is imported.
    Modal and asynchronous, deleted when dismissed. Message thread only. */
class CGDTFModeChooser : public juce::AlertWindow
{
public:
    static constexpr int kThumbnailWidth = 250;
    static constexpr int kThumbnailHeight = 200;

    /** Opens the chooser and returns at once. OK calls `onChosen` with the index of the chosen mode
        (its position in info.modeNames); Cancel, Escape or closing calls nothing. The window lives
        until it is dismissed; `associated` (may be null) is the component it belongs to. */
    static CGDTFModeChooser* show(const CGDTFInfo& info, juce::Component* associated,
                                  std::function<void(int modeIndex)> onChosen);

    ~CGDTFModeChooser() override;

    juce::ComboBox* getModeBox() { return getComboBoxComponent("Mode"); }

private:
    CGDTFModeChooser(const CGDTFInfo& info, juce::Component* associated);

    /** Shown as a custom component, which the window does not own. */
    std::unique_ptr<juce::ImageComponent> thumbnail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CGDTFModeChooser)
};
