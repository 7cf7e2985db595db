#pragma once

#include "app/CPanelContentView.h"

#include <functional>
#include <memory>

/** Maps a panel record's "type" to the content class that shows it, and lists the panels the
    workspace's "Add panel:" menu offers. Every view type of the console has a row; a view that is
    not built yet has no maker, so its records load as the plain content (no title, no options,
    saved back with the type "") and its menu item is shown disabled. Message thread only. */
class CPanelFactory
{
public:
    using Maker = std::function<CPanelContentView*()>;

    struct ViewType
    {
        const char* type;      ///< the record's "type" and the content's getViewType()
        int menuID;            ///< item ID in the "Add panel:" menu
        const char* menuText;  ///< empty for types the menu does not offer
        Maker make;            ///< null while the view is not built
    };

    /** The rows in matching order (the first case-insensitive match wins). */
    static const std::vector<ViewType>& getViewTypes();

    /** A new content for a record's type; the plain content for an unknown or unbuilt type. */
    static std::unique_ptr<CPanelContentView> createForType(const juce::String& type);
    /** A new content for an "Add panel:" menu result; null for IDs that name no row. */
    static std::unique_ptr<CPanelContentView> createForMenuID(int menuID);
    /** The "Add panel:" menu: its header, then the offered types in menu order. */
    static juce::PopupMenu buildAddPanelMenu();
};
