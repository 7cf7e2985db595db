/*
 * Maps view types and menu IDs to panel contents through one table, which also supplies the "Add
 * panel:" menu. An ID chosen there leads back to its row through createForMenuID, while a saved
 * type name goes through createForType. Both hand the new content to the caller.
 */
#include "app/CPanelFactory.h"

#include "views/CChangeEditor.h"
#include "views/CCueListContentView.h"
#include "views/CCueListView.h"
#include "views/CExecutersView.h"
#include "views/CEffectView.h"
#include "views/CDMXView.h"
#include "views/CFixtureView.h"
#include "views/CGroupView.h"
#include "views/CLayoutView.h"
#include "views/CPresetView.h"
#include "views/CSequenceEditor.h"
#include "views/CSequenceView.h"

// A view registers itself by including its header here and naming its class in its row below.
// The rows are kept one blank line apart so that views landing at the same time merge cleanly.

namespace
{
template <typename View>
CPanelFactory::Maker makerOf()
{
    // Nothing is built until the maker is called; each call returns a new view that the caller
    // must own.
    return [] { return static_cast<CPanelContentView*>(new View()); };
}

std::vector<CPanelFactory::ViewType> makeViewTypes()
{
    return {
        { "dmx", 7, "DMX Output", makerOf<CDMXView>() },

        { "fixture", 1, "Fixture List", makerOf<CFixtureView>() },

        { "preset", 3, "Presets", makerOf<CPresetView>() },

        { "cuelistcontent", 6, "Cue List Content", makerOf<CCueListContentView>() },

        { "cuelist", 5, "Cue Lists", makerOf<CCueListView>() },

        { "executers", 4, "Executers", makerOf<CExecutersView>() },

        { "group", 2, "Groups", makerOf<CGroupView>() },

        // A change editor panel only comes from a project file: the menu does not offer it.
        { "changeeditor", 8, "", makerOf<CChangeEditor>() },

        { "effect", 9, "Effects", makerOf<CEffectView>() },

        { "sequence", 10, "Sequence", makerOf<CSequenceView>() },

        { "sequenceeditor", 11, "Sequence Editor", makerOf<CSequenceEditor>() },

        { "layout", 12, "Layout", makerOf<CLayoutView>() },
    };
}
}

const std::vector<CPanelFactory::ViewType>& CPanelFactory::getViewTypes()
{
    static const std::vector<ViewType> types = makeViewTypes();
    return types;
}

std::unique_ptr<CPanelContentView> CPanelFactory::createForType(const juce::String& type)
{
    // Case is ignored, so "DMX" finds the "dmx" row. An unknown type falls through to a plain
    // content, so the caller never gets null.
    for (const auto& row : getViewTypes())
        if (type.equalsIgnoreCase(row.type))
            return std::unique_ptr<CPanelContentView>(row.make != nullptr ? row.make() : new CPanelContentView());
    return std::make_unique<CPanelContentView>();
}

std::unique_ptr<CPanelContentView> CPanelFactory::createForMenuID(int menuID)
{
    // Unlike the lookup by type, an ID without a row gives null. That covers 0, which JUCE menus
    // return when dismissed, so no row may use 0 as its ID.
    for (const auto& row : getViewTypes())
        if (row.menuID == menuID)
            return std::unique_ptr<CPanelContentView>(row.make != nullptr ? row.make() : new CPanelContentView());
    return nullptr;
}

juce::PopupMenu CPanelFactory::buildAddPanelMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Add panel:");
    // A copy, because sorting must not touch the shared table. By menu ID, "Fixture List" (1)
    // comes first although "dmx" (7) leads the table.
    auto rows = getViewTypes();
    std::sort(rows.begin(), rows.end(), [](const ViewType& a, const ViewType& b) { return a.menuID < b.menuID; });
    // Rows with an empty text are left out, so the IDs go from 7 to 9 here. A row without a maker
    // would be listed but disabled.
    for (const auto& row : rows)
        if (*row.menuText != 0)
            menu.addItem(row.menuID, row.menuText, row.make != nullptr);
    return menu;
}
