#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The menu bar model and owner of the console's one command manager. The menus are the command
    categories in the order their first command was registered; each item is a command item, so it
    shows the command's key, disabled and ticked states and invokes the command itself. Message
    thread; deleted at shut-down with the other singletons. */
class CMainMenu : public juce::MenuBarModel, public juce::DeletedAtShutdown
{
public:
    /** The model, made on first use together with its command manager. */
    static CMainMenu* sharedInstace();
    /** The model if it exists, else null. */
    static CMainMenu* getInstanceWithoutCreating();

    ~CMainMenu() override;

    /** Registers every command the target lists and installs their default keys. */
    void registerAllCommandsForTarget(juce::ApplicationCommandTarget* target);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    juce::ApplicationCommandManager& getCommandManager() { return *commandManager; }

private:
    CMainMenu();

    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    JUCE_DECLARE_NON_COPYABLE(CMainMenu)
};
