#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CWorkSpaceView;

/** The row of workspace tabs: every tab but the last holds a `CWorkSpaceView`; the last is
    "Settings". Right-clicking a workspace tab offers adding, deleting, renaming and repositioning
    workspaces; each of these marks the project modified. Message thread only. */
class CTabbedView : public juce::TabbedComponent
{
public:
    static constexpr juce::uint32 kTabColour = 0xff1c252c;
    /** The tab menu offers no add item once this many workspaces exist. */
    static constexpr int kMaxWorkspacesFromMenu = 11;

    explicit CTabbedView(juce::TabbedButtonBar::Orientation orientation = juce::TabbedButtonBar::TabsAtTop);

    /** Adds a workspace tab (owned by the tab component) at `index` (-1: at the end). */
    void addWorkspace(const juce::String& tabName, CWorkSpaceView* workspace, int index = -1);

    /** The workspace records, one per workspace tab in tab order (the settings tab is not one). */
    juce::Array<juce::var> saveWorkspaces() const;

    void popupMenuClickOnTab(int tabIndex, const juce::String& tabName) override;

private:
    int indexOfContent(juce::Component* content) const;
    void addWorkspaceAfter(juce::Component* clickedContent);
    void deleteWorkspace(int tabIndex);
    void renameWorkspace(juce::Component* clickedContent);
    void moveWorkspace(int from, int to);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CTabbedView)
};
