/*
 * Carries out the tab menu's commands on a row of workspace tabs that ends with the settings tab.
 * popupMenuClickOnTab builds the menu and hands the choice to one method per command. Menus and
 * dialogs can outlast the tabs they were opened for, so each command holds safe pointers to the
 * view and the clicked content and looks up the index again with indexOfContent before it changes
 * anything. A completed change marks the project modified.
 */
#include "app/CTabbedView.h"

#include "app/CDataEntryDialog.h"
#include "app/CUIDialogService.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"

namespace
{
// These ids share one result with the position items, which count up from 1, and with 0 for a
// dismissed menu, so the ranges must stay apart.
enum
{
    kAddWorkspace = 21,
    kDeleteWorkspace = 22,
    kRename = 23
};

void markProjectModified()
{
    CEngine::sharedInstance()->projectModified = true;
}
}

CTabbedView::CTabbedView(juce::TabbedButtonBar::Orientation orientation) : juce::TabbedComponent(orientation)
{
}

void CTabbedView::addWorkspace(const juce::String& tabName, CWorkSpaceView* workspace, int index)
{
    // The true hands the workspace to the tab, which deletes it when the tab is removed.
    addTab(tabName, juce::Colour(kTabColour), workspace, true, index);
}

juce::Array<juce::var> CTabbedView::saveWorkspaces() const
{
    juce::Array<juce::var> records;
    for (int i = 0; i < getNumTabs(); ++i)
        if (auto* workspace = dynamic_cast<CWorkSpaceView*>(getTabContentComponent(i)))
            records.add(workspace->save());
    return records;
}

int CTabbedView::indexOfContent(juce::Component* content) const
{
    // A safe pointer whose component is gone arrives here as null. Returning early keeps it from
    // matching a tab that has no content, and callers need just the one test for a negative index.
    if (content == nullptr)
        return -1;
    for (int i = 0; i < getNumTabs(); ++i)
        if (getTabContentComponent(i) == content)
            return i;
    return -1;
}

void CTabbedView::popupMenuClickOnTab(int t, const juce::String&)
{
    const int n = getNumTabs();
    if (t < 0 || t >= n)
        return;

    juce::PopupMenu reposition;
    // Positions are shown from 1 while tab indices start at 0, and the settings tab gets none.
    // With n = 4 and t = 1 the items are 1 to 3, and Position 2 is ticked and disabled as the
    // current place.
    if (n >= 2)
        for (int k = 1; k <= n - 1; ++k)
            reposition.addItem(k, "Position " + juce::String(k), k != t + 1, k == t + 1);

    juce::PopupMenu menu;
    // With a single workspace beside the settings tab, deleting is not offered, so the menu can't
    // remove the last workspace.
    if (n == 2 && t == 0)
    {
        menu.addItem(kAddWorkspace, "Add workspace");
        menu.addItem(kRename, "Rename...");
        menu.addSubMenu("Reposition", reposition);
    }
    else if (t == n - 1)
        return; // the settings tab has no menu
    else
    {
        // n includes the settings tab: at n = 11 there are ten workspaces and the eleventh can
        // still be added; at n = 12 the item is left out.
        if (n <= kMaxWorkspacesFromMenu)
            menu.addItem(kAddWorkspace, "Add workspace...");
        menu.addItem(kDeleteWorkspace, "Delete workspace");
        menu.addItem(kRename, "Rename...");
        menu.addSubMenu("Reposition", reposition);
    }

    // The menu may run a modal loop; the tabs may change meanwhile, so what the operator clicked is
    // remembered by its workspace, not by its index.
    juce::Component::SafePointer<juce::Component> clicked(getTabContentComponent(t));
    juce::Component::SafePointer<CTabbedView> self(this);
    const int result = CUIDialogService::get().showMenu(menu);
    if (self == nullptr || clicked == nullptr)
        return;
    // The index may have shifted while the menu was open; a negative one means the workspace is no
    // longer in a tab.
    const int now = indexOfContent(clicked.getComponent());
    if (now < 0)
        return;

    if (result == kAddWorkspace)
        addWorkspaceAfter(clicked.getComponent());
    else if (result == kDeleteWorkspace)
        deleteWorkspace(now);
    else if (result == kRename)
        renameWorkspace(clicked.getComponent());
    else if (result >= 1 && result <= n - 1)
        moveWorkspace(now, result - 1);
}

// Creates the workspace only when the dialog delivers a name. The new tab goes directly right of
// the clicked one, so the settings tab is pushed along and stays last.
void CTabbedView::addWorkspaceAfter(juce::Component* clickedContent)
{
    juce::Component::SafePointer<CTabbedView> self(this);
    juce::Component::SafePointer<juce::Component> clicked(clickedContent);
    CDataEntryDialog::show("Enter workspace name below:", "", "workspace", [self, clicked](const juce::String& text) {
        if (self == nullptr)
            return;
        const int t = self->indexOfContent(clicked.getComponent());
        if (t < 0)
            return; // the tabs were rebuilt meanwhile: the place asked for is gone
        auto* workspace = new CWorkSpaceView();
        const auto name = CWorkSpaceView::cleanName(text);
        // The component and its tab get the same cleaned name; renameWorkspace keeps the two in
        // step as well.
        workspace->setName(name);
        self->addWorkspace(name, workspace, t + 1);
        self->setCurrentTabIndex(t + 1);
        markProjectModified();
    });
}

void CTabbedView::deleteWorkspace(int t)
{
    juce::Component::SafePointer<CTabbedView> self(this);
    juce::Component::SafePointer<juce::Component> target(getTabContentComponent(t));
    if (!CUIDialogService::get().confirm("Confirm", "Are you sure to close this workspace?"))
        return;
    if (self == nullptr || target == nullptr)
        return;
    // The confirmation may have let the tabs change, so the index passed in is no longer relied
    // on.
    t = indexOfContent(target.getComponent());
    if (t < 0)
        return;
    // Counted before the removal, so n - 2 is the last workspace. With n = 4, deleting tab 2
    // selects tab 1, while deleting tab 1 selects index 1 again, now held by the former tab 2.
    const int n = getNumTabs();
    removeTab(t);
    // Select a workspace, never the settings tab.
    setCurrentTabIndex(t == n - 2 ? t - 1 : t);
    markProjectModified();
}

void CTabbedView::renameWorkspace(juce::Component* clickedContent)
{
    // This index serves only to fill the dialog with the present name; the callback finds its own.
    const int t = indexOfContent(clickedContent);
    juce::Component::SafePointer<CTabbedView> self(this);
    juce::Component::SafePointer<juce::Component> clicked(clickedContent);
    CDataEntryDialog::show("Enter new workspace name below:", "", getTabNames()[t],
                           [self, clicked](const juce::String& text) {
                               if (self == nullptr)
                                   return;
                               // Names the tab it was asked for, or nothing once that tab is gone.
                               const int index = self->indexOfContent(clicked.getComponent());
                               if (index < 0)
                                   return;
                               const auto name = CWorkSpaceView::cleanName(text);
                               self->setTabName(index, name);
                               // No null check is needed: indexOfContent returns -1 for a null
                               // component, so a valid index proves that clicked still exists.
                               clicked->setName(name);
                               markProjectModified();
                           });
}

void CTabbedView::moveWorkspace(int from, int to)
{
    // Choosing the present place neither switches tabs nor marks the project modified.
    if (from == to)
        return;
    moveTab(from, to, false);
    setCurrentTabIndex(to);
    markProjectModified();
}
