#pragma once

#include "app/CPanelContentView.h"
#include "app/CPanelContentViewDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The frame of one workspace panel: a title bar with the content's name, the content's option
    combo box and a close button "X", around one `CPanelContentView` that it owns. The operator moves
    it by its title bar and margins and resizes it from its 5-pixel edge; a resize keeps it inside
    the workspace and at least 300 x 150, a move does not. Every move or resize by the operator marks
    the project modified. Message thread only. */
class CPanelView : public juce::Component,
                   public juce::ReferenceCountedObject,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener,
                   public CPanelContentViewDelegate
{
public:
    static constexpr juce::uint32 kFrameColour = 0xff3c3d40;
    static constexpr juce::uint32 kOutlineColour = 0xff456a8d;
    static constexpr juce::uint32 kTitleColour = 0xfff8fafb;
    /** What the option box lists for an object whose name is empty. */
    static constexpr const char* kUnnamedOption = "(no name)";

    CPanelView();
    ~CPanelView() override;

    /** Adopts `content` (taking ownership), builds the title bar and sizes the frame from the
        content's size (content + 10 by content + 45, else 500 x 300), keeping its position. */
    void commonInit(CPanelContentView* content);

    /** The panel record: "type", "option", "bounds", then the content's own keys. */
    juce::var save() const;

    CPanelContentView* getContent() const { return content.get(); }
    juce::ComboBox* getOptionBox() const { return optionBox.get(); }
    juce::TextButton* getCloseButton() const { return closeButton.get(); }
    juce::ResizableBorderComponent* getResizer() const { return resizer.get(); }
    const juce::ComponentBoundsConstrainer& getConstrainer() const { return constrainer; }

    /** Selects an option for the content (not the operator's choice): the content hears it later,
        and the project is not marked modified by it. Out of range selects nothing. */
    void selectOption(int index);

    void updateOptions() override;
    void setCurrentOptionIndex(int index) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;

private:
    /** Tells the frame when an edge resize ends, so it can mark the project modified. */
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer(CPanelView& owner) : frame(owner) {}
        void resizeStart() override;
        void resizeEnd() override;

    private:
        CPanelView& frame;
        juce::Rectangle<int> boundsAtStart;
    };

    void fillOptions();

    juce::ComponentDragger dragger;
    Constrainer constrainer { *this };
    std::unique_ptr<juce::ResizableBorderComponent> resizer;
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::ComboBox> optionBox;
    std::unique_ptr<CPanelContentView> content;
    juce::Point<int> positionAtMouseDown;
    /** The index the frame itself last selected: a different one reported by the box is the operator's. */
    int selectedByFrame = -1;
    /** The number of options the content gave at the last fill. */
    int optionCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPanelView)
};
