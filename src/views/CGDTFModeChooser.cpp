/*
 * Fills a JUCE alert window from the GDTF info and reports the chosen mode through a callback.
 * show creates the window on the heap, starts it modally and returns; the modal callback later
 * reads the mode list, after which JUCE deletes the window.
 */
#include "views/CGDTFModeChooser.h"

#include "app/CFocusReturn.h"

CGDTFModeChooser::CGDTFModeChooser(const CGDTFInfo& info, juce::Component* associated)
    : juce::AlertWindow("GDTF Info", "Manufacturer: " + info.manufacturer + "\r" + "Model: " + info.name,
                        juce::MessageBoxIconType::NoIcon, associated)
{
    addComboBox("Mode", info.modeNames, "Choose Mode");
    if (info.thumbnail.isValid())
    {
        thumbnail = std::make_unique<juce::ImageComponent>();
        thumbnail->setImage(info.thumbnail, juce::RectanglePlacement::centred);
        // The size is set before the picture is added because the alert window lays itself out
        // around the component's current size.
        thumbnail->setSize(kThumbnailWidth, kThumbnailHeight);
        addCustomComponent(thumbnail.get());
    }
    addTextBlock(info.description);
    // The button values become the modal result, and the callback in show treats 1 alone as a
    // choice.
    addButton("OK", 1, juce::KeyPress(), juce::KeyPress());
    addButton("Cancel", 0, juce::KeyPress(), juce::KeyPress());
}

CGDTFModeChooser::~CGDTFModeChooser()
{
    // The window keeps a plain pointer to its custom components: take the picture out first.
    for (int i = getNumCustomComponents(); --i >= 0;)
        if (getCustomComponent(i) == thumbnail.get())
            removeCustomComponent(i);
}

CGDTFModeChooser* CGDTFModeChooser::show(const CGDTFInfo& info, juce::Component* associated,
                                         std::function<void(int)> onChosen)
{
    const CFocusReturn focus; // before the chooser shows and takes the focus
    auto* chooser = new CGDTFModeChooser(info, associated);
    juce::Component::SafePointer<CGDTFModeChooser> window(chooser);
    // The lambda copies onChosen because it runs after show has returned.
    chooser->enterModalState(true, juce::ModalCallbackFunction::create([window, onChosen](int result) {
                                 // Runs before the window is deleted.
                                 auto* w = window.getComponent();
                                 if (result != 1 || w == nullptr)
                                     return;
                                 // With an empty mode list nothing is selected, so OK passes -1;
                                 // onChosen has to handle that.
                                 const int modeIndex = w->getModeBox() != nullptr ? w->getModeBox()->getSelectedItemIndex() : -1;
                                 if (onChosen)
                                     onChosen(modeIndex);
                             }),
                             true);
    focus.giveBackWhenDismissed(*chooser);
    return chooser;
}
