/*
 * Fills the menu bar from the command manager's categories each time it is asked, so registering a
 * target's commands is what gives it content. The single instance is created on first use and kept
 * in a file-level pointer, which the destructor clears.
 */
#include "app/CMainMenu.h"

namespace
{
CMainMenu* instance = nullptr;
}

CMainMenu* CMainMenu::sharedInstace()
{
    if (instance == nullptr)
        instance = new CMainMenu();
    return instance;
}

CMainMenu* CMainMenu::getInstanceWithoutCreating()
{
    return instance;
}

CMainMenu::CMainMenu() : commandManager(std::make_unique<juce::ApplicationCommandManager>())
{
    setApplicationCommandManagerToWatch(commandManager.get());
}

CMainMenu::~CMainMenu()
{
    // The watch must end before the manager goes: the base class is registered with it as a
    // listener and would otherwise reach a destroyed object.
    setApplicationCommandManagerToWatch(nullptr);
    commandManager.reset();
    if (instance == this)
        instance = nullptr;
}

void CMainMenu::registerAllCommandsForTarget(juce::ApplicationCommandTarget* target)
{
    commandManager->registerAllCommandsForTarget(target);
}

juce::StringArray CMainMenu::getMenuBarNames()
{
    return commandManager->getCommandCategories();
}

juce::PopupMenu CMainMenu::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    const auto categories = commandManager->getCommandCategories();
    if (topLevelMenuIndex < 0 || topLevelMenuIndex >= categories.size())
        return menu;
    for (auto id : commandManager->getCommandsInCategory(categories[topLevelMenuIndex]))
        menu.addCommandItem(commandManager.get(), id);
    return menu;
}

void CMainMenu::menuItemSelected(int, int) {}
