#include "app/CWorkSpaceView.h"

#include "app/CPanelFactory.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"

CWorkSpaceView::CWorkSpaceView(juce::var workspace)
{
    setName(workspace["name"].toString());
    if (auto* panels = workspace["panel"].getArray())
        for (const auto& record : *panels)
            addPanelFromRecord(record);
}

CWorkSpaceView::~CWorkSpaceView()
{
    deleteAllChildren();
}

void CWorkSpaceView::addPanelFromRecord(const juce::var& record)
{
    auto frame = std::make_unique<CPanelView>();
    frame->commonInit(CPanelFactory::createForType(record["type"].toString()).release());
    frame->getContent()->load(record);

    frame->selectOption(record["option"]); // out of range selects nothing
    if (frame->getOptionBox()->getNumItems() == 0)
        frame->getOptionBox()->setVisible(false);

    const auto boundsText = record["bounds"].toString();
    if (boundsText.isNotEmpty())
        frame->setBounds(parseBounds(boundsText));
    else
        frame->setSize(500, 300);

    addAndMakeVisible(frame.release());
}

juce::Rectangle<int> CWorkSpaceView::parseBounds(const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens(text.trimStart(), ",; \t\r\n", "");
    pieces.removeEmptyStrings();
    // Read wide, then clamped: a panel builds components for what it shows (a table a row
    // component per visible row), so a size no screen has would take all memory, and a position
    // near the end of the int range would overflow its right or bottom edge.
    auto read = [&pieces](int i, int low, int high) {
        return (int) juce::jlimit((juce::int64) low, (juce::int64) high, pieces[i].getLargeIntValue());
    };
    return { read(0, -kMaxPanelExtent, kMaxPanelExtent), read(1, -kMaxPanelExtent, kMaxPanelExtent),
             read(2, 0, kMaxPanelExtent), read(3, 0, kMaxPanelExtent) };
}

juce::var CWorkSpaceView::save() const
{
    auto* record = new juce::DynamicObject();
    juce::var result(record);
    record->setProperty("name", getName());
    juce::Array<juce::var> panels;
    for (auto* panel : getPanels())
        panels.add(panel->save());
    record->setProperty("panel", panels);
    return result;
}

juce::Array<CPanelView*> CWorkSpaceView::getPanels() const
{
    juce::Array<CPanelView*> panels;
    for (auto* child : getChildren())
        if (auto* panel = dynamic_cast<CPanelView*>(child))
            panels.add(panel);
    return panels;
}

void CWorkSpaceView::closePanel(juce::Component* panel)
{
    if (panel == nullptr || panel->getParentComponent() != this)
        return;
    juce::Component::SafePointer<juce::Component> watched(panel);
    if (!CUIDialogService::get().confirm("Confirm", "Are you sure to close this panel?"))
        return;
    // The box may have run a modal loop: the panel may be gone already.
    if (watched == nullptr || watched->getParentComponent() != this)
        return;
    removeChildComponent(panel);
    delete panel;
    CEngine::sharedInstance()->projectModified = true;
}

juce::String CWorkSpaceView::cleanName(const juce::String& name)
{
    if (name.isEmpty())
        return "workspace";
    if (name.length() <= 30)
        return name;
    return name.substring(0, 29);
}

void CWorkSpaceView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
}

void CWorkSpaceView::resized()
{
    const int h = getHeight();
    for (auto* panel : getPanels())
        if (std::abs(panel->getBottom() - h) <= 10)
            panel->setBounds(panel->getX(), panel->getY(), panel->getWidth(), h - panel->getY() - 10);
}

void CWorkSpaceView::mouseUp(const juce::MouseEvent& e)
{
    if (!e.mods.isRightButtonDown() || e.eventComponent != this || e.mouseWasDraggedSinceMouseDown())
        return;

    const auto where = e.getMouseDownPosition();
    juce::Component::SafePointer<CWorkSpaceView> self(this);
    const int chosen = CUIDialogService::get().showMenu(CPanelFactory::buildAddPanelMenu());
    if (self == nullptr)
        return;
    auto content = CPanelFactory::createForMenuID(chosen);
    if (content == nullptr)
        return;

    auto frame = std::make_unique<CPanelView>();
    frame->commonInit(content.release());
    // At the click, but whole inside the workspace, so its title bar and close button can be reached.
    frame->setBounds(frame->getBounds().withPosition(where).constrainedWithin(getLocalBounds()));
    addAndMakeVisible(frame.release());
    CEngine::sharedInstance()->projectModified = true;
}
