/*
 * Hosts the layout canvas in a viewport and picks the shown layout by the panel's option index.
 * update turns that index into a layout and hands it to the canvas; a "layout" change message
 * refreshes the option names and applies the index again. Remove, rename and zoom act on the
 * layout the canvas shows, and do nothing when there is none.
 */
#include "views/CLayoutView.h"

#include "app/CDataEntryDialog.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"

CLayoutView::CLayoutView()
{
    setName("Layouts");
    // Dragging belongs to the cells and the lasso, so the viewport must not scroll on it.
    viewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    canvas = new CLayoutContentView();
    viewport.setViewedComponent(canvas, true);
    addAndMakeVisible(viewport);
    for (auto* button : { &newButton, &removeButton, &renameButton, &zoomInButton, &zoomOutButton })
    {
        button->addListener(this);
        addAndMakeVisible(button);
    }
}

CLayoutView::~CLayoutView()
{
    for (auto* button : { &newButton, &removeButton, &renameButton, &zoomInButton, &zoomOutButton })
        button->removeListener(this);
}

juce::StringArray CLayoutView::getOptions()
{
    // The names must come in the order of layouts.at, because update uses the position in this
    // list as its index.
    juce::StringArray names;
    for (auto* layout : CEngine::sharedInstance()->layouts.snapshot())
        names.add(layout->getName());
    return names;
}

void CLayoutView::update()
{
    auto& layouts = CEngine::sharedInstance()->layouts;
    const auto shown = layouts.at(optionIndex);
    canvas->setLayout(CObjectRef<CLayout>(layouts, shown.get()));
}

void CLayoutView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason != "layout")
        return;
    if (delegate != nullptr)
        delegate->updateOptions();
    optionIndexChanged(getCurrentOptionIndex());
}

void CLayoutView::paint(juce::Graphics&) {}

void CLayoutView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Set before the canvas update, which reads the viewport's visible size.
    viewport.setBounds(0, 0, w, h - 35);
    canvas->update();
    newButton.setBounds(w - 300, h - 30, 95, 25);
    removeButton.setBounds(w - 200, h - 30, 95, 25);
    renameButton.setBounds(w - 100, h - 30, 95, 25);
    zoomInButton.setBounds(w - 30, 10, 25, 25);
    zoomOutButton.setBounds(w - 30, 40, 25, 25);
}

void CLayoutView::zoomBy(double step)
{
    const auto layout = canvas->getLayout();
    if (layout == nullptr)
        return;
    // A step past 0.5 or 2 is refused, not clamped: from 1.95, 0.1 more gives 2.05 and the zoom
    // stays at 1.95. The canvas update follows because its size depends on the zoom.
    const auto zoom = (float) ((double) layout->getZoom() + step);
    if (zoom >= kMinZoom && zoom <= kMaxZoom)
        layout->setZoom(zoom);
    canvas->setTransform(juce::AffineTransform::scale(layout->getZoom()));
    canvas->update();
}

void CLayoutView::buttonClicked(juce::Button* button)
{
    auto* engine = CEngine::sharedInstance();
    const auto layout = canvas->getLayout();
    if (button == &newButton)
    {
        const auto ids = engine->layouts.getIDs();
        // One past the last ID, so 1, 2 and 5 give 6 and gaps are not refilled; this needs getIDs
        // to end with the highest.
        const int id = ids.isEmpty() ? 1 : ids.getLast() + 1;
        auto* created = new CLayout(id);
        created->setName("Layout " + juce::String(id));
        engine->layouts.add(created);
        engine->projectModified = true;
        engine->sendChangeMessage("layout");
        if (delegate != nullptr)
        {
            // Options first, so the new entry is listed before its index is selected.
            delegate->updateOptions();
            delegate->setCurrentOptionIndex(engine->layouts.size() - 1);
        }
        else
            optionIndexChanged(engine->layouts.size() - 1);
    }
    else if (button == &removeButton && layout != nullptr)
    {
        // Removing a layout loses its whole arrangement: ask first, as every destructive action does.
        const int id = layout->getID();
        juce::Component::SafePointer<CLayoutView> self(this);
        if (!CUIDialogService::get().confirm("Confirm", "Are you sure to delete this?") || self == nullptr)
            return;
        canvas->setLayout({});
        engine->removeLayout(id);
    }
    else if (button == &renameButton && layout != nullptr)
    {
        // A reference resolved when the name arrives, so a layout removed meanwhile is left alone.
        // The rename holds even if the panel has closed; only the option refresh needs it.
        const CObjectRef<CLayout> target(engine->layouts, layout.get());
        juce::Component::SafePointer<CLayoutView> self(this);
        CDataEntryDialog::show("Enter layout name below:", "", layout->getName(), [target, self](juce::String name) {
            if (const auto renamed = target.get())
            {
                renamed->setName(name);
                CEngine::sharedInstance()->projectModified = true;
                if (self != nullptr && self->delegate != nullptr)
                    self->delegate->updateOptions();
            }
        });
    }
    else if (button == &zoomInButton)
        zoomBy(0.1);
    else if (button == &zoomOutButton)
        zoomBy(-0.1);
}
