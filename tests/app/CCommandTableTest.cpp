/*
 * Registers the command table through a stub target and checks category and item order, command
 * count, unique shortcuts, the black-out tick and the menus built from the table. The stub joins
 * the application, main component and help lists in a fixed order, and the order and menu tests
 * register it before they look anything up. Registering also assigns the commands' default keys,
 * so the shortcut check can read the mappings straight afterwards.
 */
#include "app/CCommandTable.h"
#include "app/CMainMenu.h"

#include "core/CEngine.h"

#include <gtest/gtest.h>

namespace
{
/** Lists the whole table as the application does. */
class TableTarget : public juce::ApplicationCommandTarget
{
public:
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& c) override
    {
        // Categories and their items come out in the order in which commands are registered, so
        // swapping these calls could reorder the menus.
        c.addArray(CCommandTable::getApplicationCommands());
        c.addArray(CCommandTable::getMainComponentCommands());
        c.addArray(CCommandTable::getHelpCommands());
    }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        CCommandTable::getCommandInfo(id, info);
    }
    bool perform(const InvocationInfo&) override { return true; }
};
}

TEST(CCommandTable, MenusFollowTheRegistrationOrderAndNoTwoCommandsShareAKey)
{
    juce::ApplicationCommandManager manager;
    TableTarget target;
    manager.registerAllCommandsForTarget(&target);

    EXPECT_EQ(manager.getCommandCategories(),
              juce::StringArray({ "File", "Edit", "Programmer", "Executer", "Cue", "View", "Help" }));
    juce::StringArray programmer;
    for (auto id : manager.getCommandsInCategory("Programmer"))
        programmer.add(manager.getNameOfCommand(id));
    EXPECT_EQ(programmer.joinIntoString("|"),
              "Clear|Highlight|Previous in selection|Next in selection|Fan mode|Select fixtures...|Select groups...|"
              "Load current cue into programmer|Dimmer Full|Dimmer Zero|Dimmer +|Dimmer -|Zoom +|Zoom -|Tilt +|"
              "Tilt -|Pan +|Pan -");
    // 54 commands in all; adding one to a list or dropping one means changing this sum.
    EXPECT_EQ(manager.getNumCommands(), 13 + 21 + 1 + 17 + 2);
    EXPECT_NE(manager.getCommandForID(CCommandTable::kExit), nullptr); // Linux has no Quit item elsewhere
    EXPECT_EQ(manager.getCommandForID(CCommandTable::kRemoveCue), nullptr);

    // With Command = Ctrl every key press still belongs to exactly one command.
    std::map<juce::String, juce::String> owner;
    // Keys are filed under their text description; a second command with the same text finds the
    // entry already there, and the message names both.
    for (int i = 0; i < manager.getNumCommands(); ++i)
    {
        const auto* info = manager.getCommandForIndex(i);
        for (auto& key : manager.getKeyMappings()->getKeyPressesAssignedToCommand(info->commandID))
        {
            const auto text = key.getTextDescription();
            EXPECT_EQ(owner.count(text), 0u) << text << " of " << info->shortName << " is also " << owner[text];
            owner[text] = info->shortName;
        }
    }
    // Only Alt separates these two shortcuts where Command is Ctrl. A key without an owner reads
    // as an empty string here and fails the comparison.
    EXPECT_EQ(owner[juce::KeyPress('=', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0)
                        .getTextDescription()],
              "Pan +");
    EXPECT_EQ(owner[juce::KeyPress('=', juce::ModifierKeys::commandModifier, 0).getTextDescription()], "Dimmer +");
}

TEST(CCommandTable, BlackOutIsTickedWhileBlackoutIsOnAndCopyPasteAreDisabled)
{
    auto* engine = CEngine::sharedInstance();
    engine->blackOut = false;
    juce::ApplicationCommandInfo off(CCommandTable::kBlackOut);
    CCommandTable::getCommandInfo(CCommandTable::kBlackOut, off);
    EXPECT_EQ(off.flags & juce::ApplicationCommandInfo::isTicked, 0);

    // The tick is worked out when the info is asked for, so a fresh info object has to be filled
    // after the change.
    engine->blackOut = true;
    juce::ApplicationCommandInfo on(CCommandTable::kBlackOut);
    CCommandTable::getCommandInfo(CCommandTable::kBlackOut, on);
    EXPECT_NE(on.flags & juce::ApplicationCommandInfo::isTicked, 0);
    // The engine is a shared instance, so the flag goes back to false for later tests.
    engine->blackOut = false;

    for (auto id : { CCommandTable::kCopy, CCommandTable::kPaste })
    {
        juce::ApplicationCommandInfo info(id);
        CCommandTable::getCommandInfo(id, info);
        EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    }
    juce::ApplicationCommandInfo unknown(99);
    EXPECT_FALSE(CCommandTable::getCommandInfo(99, unknown));
}

TEST(CMainMenu, EachMenuHoldsItsCategoryInOrder)
{
    auto* menu = CMainMenu::sharedInstace();
    TableTarget target;
    menu->registerAllCommandsForTarget(&target);
    EXPECT_EQ(menu->getMenuBarNames()[0], "File");
    EXPECT_EQ(menu->getMenuForIndex(0, "File").getNumItems(), 6);
    EXPECT_EQ(menu->getMenuForIndex(6, "Help").getNumItems(), 2);
    // Seven categories take indices 0 to 6, so 7 is past the end and gives an empty menu.
    EXPECT_EQ(menu->getMenuForIndex(7, "").getNumItems(), 0);
    EXPECT_EQ(menu->getMenuForIndex(5, "View").getNumItems(), 17);
}
