#include "app/CApplication.h"

#include "app/CCommandTable.h"
#include "app/CJuceDialogService.h"
#include "app/CLookAndFeel.h"
#include "app/CMainComponent.h"
#include "app/CMainMenu.h"
#include "app/CProjectSession.h"
#include "app/CTooltipWindow.h"
#include "app/CXEventQueueWatch.h"
#include "core/CEngine.h"
#include "platform/InstanceChannel.h"
#include "playback/CEffectEditorHook.h"
#include "views/CChangeDialog.h"
#include "views/CChangeDialogHook.h"
#include "views/CEffectEditor.h"

#include <iostream>

namespace
{
CJuceDialogService& windowDialogs()
{
    static CJuceDialogService service;
    return service;
}
}

CApplication::CApplication() : lookAndFeel(std::make_unique<CLookAndFeel>())
{
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
}

CApplication::~CApplication()
{
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
}

void CApplication::initialise(const juce::String&)
{
    // The file named first on the command line, a relative path taken from this launch's working
    // directory: the running console that it may be handed to has a working directory of its own.
    const auto arguments = getCommandLineParameterArray();
    const auto file = arguments.isEmpty()
                          ? juce::File()
                          : CProjectSession::fileFromCommandLine(arguments[0], juce::File::getCurrentWorkingDirectory());

    // A console already running for this user takes the file; this launch ends.
    if (InstanceChannel::sendToRunningInstance(file == juce::File() ? juce::String() : file.getFullPathName().quoted()))
    {
        quit();
        return;
    }
    instanceChannel = std::make_unique<InstanceChannel>();
    instanceChannel->startListening([](const juce::String& line) {
        juce::MessageManager::callAsync([line] {
            if (auto* app = dynamic_cast<CApplication*>(juce::JUCEApplication::getInstance()))
                app->anotherInstanceStarted(line);
        });
    });

    CDialogService::install(&windowDialogs());
    CChangeDialogHook::install([](CChangeData& data, juce::String type, CChangeDialog::Fixtures fixtures,
                                  CChangeDialogHook::OnClose onClose, CChangeDialogHook::OnClose onDismiss) {
        CChangeDialog::show(data, std::move(type), std::move(fixtures), std::move(onClose), std::move(onDismiss));
    });
    CEffectEditor::installHook();

    mainWindow = std::make_unique<CMainWindow>(getApplicationName());
    auto* content = new CMainComponent(file);
    mainWindow->setContentOwned(content, true);
    mainWindow->mainComponent = content;
    content->restoreWindow(mainWindow.get());

    auto* menu = CMainMenu::sharedInstace();
    mainWindow->addKeyListener(menu->getCommandManager().getKeyMappings());
    mainWindow->tooltipWindow = std::make_unique<CTooltipWindow>(*mainWindow);
    mainWindow->setMenuBar(menu);

    mainWindow->centreWithSize(mainWindow->getWidth(), mainWindow->getHeight());
    CMainComponent::keepOnScreen(*mainWindow);
    mainWindow->setVisible(true);
    CMainComponent::keepOnScreenWhenFramed(*mainWindow); // the title bar too, once it is known
    menu->registerAllCommandsForTarget(this);
    xEventQueueWatch = std::make_unique<CXEventQueueWatch>();
}

void CApplication::shutdown()
{
    xEventQueueWatch.reset();
    mainWindow.reset();
    instanceChannel.reset();
    CDialogService::install(nullptr);
    CChangeDialogHook::install(nullptr);
    CEffectEditorHook::install(nullptr);
}

void CApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    // The launch sends the absolute path of its file, quoted; a file that cannot be opened is
    // reported by the session, and the show stays.
    const auto path = commandLine.unquoted();
    std::cerr << path << std::endl;
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return;
    if (auto* content = getMainComponent())
        content->openProject(juce::File(path));
}

void CApplication::systemRequestedQuit()
{
    auto* content = getMainComponent();
    if (content == nullptr)
    {
        quit();
        return;
    }
    // Quitting waits for an open in progress and for the saves already asked for; a save that
    // failed makes the prompt ask again.
    content->getSession().quit([] { juce::JUCEApplication::quit(); });
}

CMainComponent* CApplication::getMainComponent() const
{
    return mainWindow != nullptr ? mainWindow->mainComponent : nullptr;
}

// Commands --------------------------------------------------------------------------------------

void CApplication::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray(CCommandTable::getApplicationCommands());
    if (auto* content = getMainComponent())
        content->getAllCommands(commands);
    commands.addArray(CCommandTable::getHelpCommands());
}

void CApplication::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if ((commandID >= 1 && commandID <= 13) || commandID == CCommandTable::kWebsite || commandID == CCommandTable::kAbout)
        CCommandTable::getCommandInfo(commandID, result);
    else if (auto* content = getMainComponent())
        content->getCommandInfo(commandID, result);
}

bool CApplication::perform(const InvocationInfo& info)
{
    auto& programmer = CEngine::sharedInstance()->programmer;
    switch (info.commandID)
    {
        case CCommandTable::kExit: systemRequestedQuit(); break;
        case CCommandTable::kHighlight: programmer.toggleHighlight(); break;
        case CCommandTable::kNextInSelection: programmer.selectNextInSelection(); break;
        case CCommandTable::kPreviousInSelection: programmer.selectPreviousInSelection(); break;
        case CCommandTable::kFanMode: programmer.cycleFanMode(); break;
        case CCommandTable::kWebsite: juce::URL(CCommandTable::kWebsiteAddress).launchInDefaultBrowser(); break;
        case CCommandTable::kAbout:
            CDialogService::get().showMessage(TRANS(getApplicationName()),
                                              TRANS("Version: ") + getApplicationVersion() + "\n"
                                                  + "A DMX lighting console.\nFree software under the GPL-3.0.");
            break;
        case CCommandTable::kCopy:
        case CCommandTable::kPaste:
            break; // disabled here: the cue table serves them while it has the focus
        default:
            if (auto* content = getMainComponent())
                return content->perform(info);
            break;
    }
    return true;
}

// The main window -------------------------------------------------------------------------------

CApplication::CMainWindow::CMainWindow(const juce::String& name)
    : juce::DocumentWindow(name,
                           juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                           juce::DocumentWindow::allButtons, false)
{
    // Set up off the desktop: changing the title bar of a window on the desktop makes it anew and
    // brings it to the front, which on X maps it, empty and 128 pixels square, long before the
    // start project is loaded. The native window is made here, unmapped, and shown by initialise.
    setResizable(true, true);
    setUsingNativeTitleBar(true);
    addToDesktop();
}

CApplication::CMainWindow::~CMainWindow()
{
    setMenuBar(nullptr);
    tooltipWindow.reset();
    if (auto* menu = CMainMenu::getInstanceWithoutCreating())
        removeKeyListener(menu->getCommandManager().getKeyMappings());
    clearContentComponent();
}

void CApplication::CMainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
