#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CLookAndFeel;
class CMainComponent;
class CTooltipWindow;
class CXEventQueueWatch;
class InstanceChannel;

/** The console's application object: starts the console with its one main window, takes over
    the command line of a later launch (through InstanceChannel: a socket private to the user),
    asks before quitting, and is the command target of last resort. Message thread. */
class CApplication : public juce::JUCEApplication
{
public:
    /** Makes the look-and-feel the default before any window exists. */
    CApplication();
    ~CApplication() override;

    const juce::String getApplicationName() override { return "KelvaDMX"; }
    const juce::String getApplicationVersion() override { return "3.6.1"; }
    /** One console per user is kept by our own channel; JUCE's lock (in the home folder, handing
        over through a broadcast that does nothing on Linux) would lose a second launch's file. */
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    /** The main window's content, or null before start-up and after shut-down. */
    CMainComponent* getMainComponent() const;

    /** The main window: native title bar, resizable, all title-bar buttons. */
    class CMainWindow : public juce::DocumentWindow
    {
    public:
        explicit CMainWindow(const juce::String& name);
        ~CMainWindow() override;
        void closeButtonPressed() override;

        std::unique_ptr<CTooltipWindow> tooltipWindow;
        CMainComponent* mainComponent = nullptr;
    };

private:
    std::unique_ptr<CLookAndFeel> lookAndFeel;
    std::unique_ptr<CMainWindow> mainWindow;
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<CXEventQueueWatch> xEventQueueWatch;

    JUCE_DECLARE_NON_COPYABLE(CApplication)
};
