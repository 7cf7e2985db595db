/*
 * Frames one panel content with a title bar, an option box and a close button, and marks the
 * project modified when its place or chosen option changes. commonInit() must run once before use,
 * since it creates the children. Selections travel through the option box: selectOption() notes
 * the index and sets the box, whose later callback comboBoxChanged() hands it to the content and
 * takes an index other than the noted one for the operator's choice.
 */
#include "app/CPanelView.h"

#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"

namespace
{
void markProjectModified()
{
    CEngine::sharedInstance()->projectModified = true;
}
}

CPanelView::CPanelView() = default;

CPanelView::~CPanelView()
{
    // Children go before the members that own them, the content last.
    removeAllChildren();
    // The content outlives this body, so it must not reach a half-destroyed frame through its
    // delegate.
    if (content != nullptr)
        content->delegate = nullptr;
}

void CPanelView::commonInit(CPanelContentView* newContent)
{
    jassert(newContent != nullptr && content == nullptr);
    setBroughtToFrontOnMouseClick(true);
    content.reset(newContent);
    content->delegate = this;

    constrainer.setMinimumSize(300, 150);
    constrainer.setMaximumWidth(juce::jmax(constrainer.getMaximumWidth(), 300));
    constrainer.setMaximumHeight(juce::jmax(constrainer.getMaximumHeight(), 150));
    // Amounts far larger than a panel keep all of it inside the parent, but only in edge resizes:
    // mouseDrag() passes no constrainer.
    constrainer.setMinimumOnscreenAmounts(0xffffff, 0xffffff, 0xffffff, 0xffffff);

    resizer = std::make_unique<juce::ResizableBorderComponent>(this, &constrainer);
    resizer->setVisible(true);
    // Goes to the back, so children added later get their own clicks; its hit area is just the
    // border, which leaves the title bar to dragging.
    addChildComponent(resizer.get(), 0);

    closeButton = std::make_unique<juce::TextButton>("X");
    closeButton->addListener(this);
    addAndMakeVisible(closeButton.get());

    optionBox = std::make_unique<juce::ComboBox>();
    optionBox->addListener(this);
    addAndMakeVisible(optionBox.get());

    addAndMakeVisible(content.get());

    setName(content->getViewType());
    // The options come first, because selectOption() checks its index against the count that
    // fillOptions() stores.
    fillOptions();
    const int current = content->getCurrentOptionIndex();
    if (current >= 0)
        selectOption(current);

    // Reverses the margins of resized(): a content of 490 x 255 gives a frame of 500 x 300. Sizing
    // comes last because it triggers resized(), which places the children.
    if (content->getWidth() > 0 && content->getHeight() > 0)
        setSize(content->getWidth() + 10, content->getHeight() + 45);
    else
        setSize(500, 300);
}

juce::var CPanelView::save() const
{
    auto* record = new juce::DynamicObject();
    juce::var result(record);
    record->setProperty("type", getName());
    record->setProperty("option", content != nullptr ? content->getCurrentOptionIndex() : -1);
    record->setProperty("bounds", getBounds().toString());
    if (content != nullptr)
        content->save(record);
    return result;
}

void CPanelView::fillOptions()
{
    // Option n is always the item with ID n + 1, whatever the texts: the box drops an item with an
    // empty text, so an object without a name is listed under a placeholder.
    const auto options = content->getOptions();
    optionCount = options.size();
    for (int i = 0; i < optionCount; ++i)
        optionBox->addItem(options[i].isNotEmpty() ? options[i] : juce::String(kUnnamedOption), i + 1);
}

void CPanelView::selectOption(int index)
{
    if (optionBox == nullptr)
        return;
    if (index < 0 || index >= optionCount)
        index = -1;
    // Noted before the box reports, so that comboBoxChanged() finds the same index and leaves the
    // project unmarked.
    selectedByFrame = index;
    optionBox->setSelectedId(index + 1, juce::sendNotificationAsync); // ID 0: nothing
}

void CPanelView::updateOptions()
{
    if (optionBox == nullptr)
        return;
    // Read before clear(), which drops the selection. It is restored by position, not by text:
    // with index 2 selected and only two options left, nothing is selected.
    const int selected = optionBox->getSelectedId() - 1;
    optionBox->clear(juce::sendNotificationAsync);
    selectedByFrame = -1;
    fillOptions();

    if (selected < 0 && optionCount == 1)
        selectOption(0);
    else
        selectOption(selected); // out of range: nothing
}

void CPanelView::setCurrentOptionIndex(int index)
{
    if (optionBox != nullptr && index >= 0 && index < optionCount)
        selectOption(index);
}

void CPanelView::comboBoxChanged(juce::ComboBox* box)
{
    if (box != optionBox.get() || content == nullptr)
        return;
    const int index = box->getSelectedId() - 1;
    // With 2 noted, item ID 5 gives index 4, the operator's choice; ID 3 gives 2, the frame's own
    // selection coming back.
    if (index != selectedByFrame)
    {
        // The operator's choice is saved with the panel.
        selectedByFrame = index;
        CEngine::sharedInstance()->projectModified = true;
    }
    content->optionIndexChanged(index);
}

void CPanelView::buttonClicked(juce::Button* button)
{
    if (button != closeButton.get())
        return;
    if (auto* workspace = dynamic_cast<CWorkSpaceView*>(getParentComponent()))
        workspace->closePanel(this); // may delete this frame: nothing may follow
}

void CPanelView::mouseDown(const juce::MouseEvent& e)
{
    positionAtMouseDown = getPosition();
    dragger.startDraggingComponent(this, e);
}

void CPanelView::mouseDrag(const juce::MouseEvent& e)
{
    dragger.dragComponent(this, e, nullptr);
    if (getPosition() != positionAtMouseDown)
        markProjectModified();
}

void CPanelView::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(juce::Colour(kFrameColour));
    g.setColour(juce::Colour(kOutlineColour));
    g.drawRect(0, 0, w, getHeight(), 1);
    g.drawRect(0, 0, w, 35, 1);

    juce::Font title(17.0f);
    title.setTypefaceStyle("SemiBold");
    g.setFont(title);
    g.setColour(juce::Colour(kTitleColour));
    const auto name = content != nullptr ? content->getName() : juce::String();
    if (w > 20)
        g.drawText(name, juce::Rectangle<int>(10, 0, w - 20, 35), juce::Justification::centredLeft, true);
}

void CPanelView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (resizer != nullptr)
        resizer->setBounds(0, 0, w, h);
    if (closeButton != nullptr)
        closeButton->setBounds(w - 30, 5, 25, 25);
    if (optionBox != nullptr)
        optionBox->setBounds(w - 190, 5, 150, 25);
    if (content != nullptr)
        content->setBounds(5, 40, w - 10, h - 45);
}

// JUCE calls this for each change of position, also for one made by code or by a resize from the
// left or top edge.
void CPanelView::moved()
{
    markProjectModified();
}

void CPanelView::Constrainer::resizeStart()
{
    // Lets resizeEnd() ignore a press on the edge that changed nothing.
    boundsAtStart = frame.getBounds();
}

void CPanelView::Constrainer::resizeEnd()
{
    // A resize from the right or bottom edge moves nothing, so moved() alone would not see it.
    if (frame.getBounds() != boundsAtStart)
        markProjectModified();
}
