#pragma once

#include "app/CControlPage.h"
#include "app/CProjectHost.h"
#include "app/CProjectSession.h"
#include "app/CUIScriptObject.h"
#include "app/CUIScriptTarget.h"
#include "core/CChangeListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class CEngine;
class CTabbedView;

/** The main window's content and the console's one screen: the workspace tabs on top (the last is
    "Settings"), the lower tabs with the executer strip and the nine control pages, the main
    executer beside them, the master dimmer and speed sliders in the top right corner, the status
    line in the bottom right corner, the HUD in the middle and the hidden quick-select line. It
    keeps the sliders, the status line and the control-tab colours in step with the engine and the
    programmer, carries the current project (through CProjectSession), serves the commands that
    work on the show and the views, and registers the "ui" script object.

    Places other views fill: the executer strip (lower tab 0), the control pages (lower tabs 1 to 9;
    a page that implements CControlPage is reached by the "ui" encoders), the main executer view
    and the quick-select line are made in one factory function each (createExecuterStrip,
    createControlPage, createMainExecuterView, createCommandLineView); until their views exist they
    are empty areas.

    Message thread, except showHUD and hideHUD, which post, and the CUIScriptTarget reads that say
    "any thread". */
class CMainComponent : public juce::Component,
                       public juce::DragAndDropContainer,
                       public CChangeListener,
                       public juce::Slider::Listener,
                       public juce::Button::Listener,
                       public juce::ApplicationCommandTarget,
                       public juce::ChangeListener,
                       public juce::MultiTimer,
                       public CProjectHost,
                       public CUIScriptTarget
{
public:
    static constexpr int kHUDTimerID = 0;
    static constexpr int kHUDTimeMs = 1500;
    static constexpr int kHUDFadeMs = 300;
    static constexpr int kControlTabCount = 10;
    static constexpr juce::uint32 kTabColour = 0xff1c252c;
    static constexpr juce::uint32 kBackground = 0xff3c3d40;
    static constexpr juce::uint32 kRed = 0xffff3b30;
    static constexpr juce::uint32 kText = 0xfff8fafb;

    /** Builds everything and loads the start project (the command-line file, else the setting
        "project", else the default project). */
    explicit CMainComponent(const juce::File& commandLineFile);
    ~CMainComponent() override;

    // Project (see CProjectSession) ----------------------------------------------------------------
    CProjectSession& getSession() { return *session; }
    void openProject(const juce::File& file) { session->openProject(file); }
    bool askToSave() { return session->askToSave(); }
    /** Applies title, represented file and saved window state to the window (may be null). */
    void restoreWindow(juce::DocumentWindow* window);
    /** Shrinks and moves the window, with its frame as far as the window manager has told it,
        into the user area of its display. */
    static void keepOnScreen(juce::DocumentWindow& window);
    /** keepOnScreen now, and again once the window manager has framed the shown window: it tells
        the frame's size only then. Gives up after a few seconds (no window manager, no frame). */
    static void keepOnScreenWhenFramed(juce::DocumentWindow& window);
    /** Where a window whose content has `bounds` goes so that it and its `frame` lie inside
        `area`: made smaller where it does not fit, then moved in. */
    static juce::Rectangle<int> placeInside(juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                            juce::Rectangle<int> area);
    /** A saved window state ("[fs] x y w h [frame t l b r]", as ResizableWindow writes it) with its
        bounds placed inside the display area they overlap most (else the first, the primary),
        with `knownFrame` where the window manager has told it, else the state's own frame. Empty
        when there are no bounds to restore. The state comes from a project file: JUCE would
        restore it as it is, and a window of 100 000 x 100 000 pixels takes the renderer down. */
    static juce::String windowStateInside(const juce::String& state, const juce::Array<juce::Rectangle<int>>& areas,
                                          juce::ComponentPeer::OptionalBorderSize knownFrame = {});
    /** Frame sizes read from a window state are clamped to this; title bars and borders are a few
        dozen pixels. */
    static constexpr int kMaxWindowFrame = 128;

    // CProjectHost ---------------------------------------------------------------------------------
    CProjectFile::UIState collectUIState() override;
    void loadUI(const juce::var& project) override;
    void showHUD(const juce::String& text) override;
    void hideHUD() override;
    void projectFileChanged(const juce::File& file) override;
    /** The window's title for a show of that name (CProjectSession::getShowName); empty is a new
        project. */
    static juce::String windowTitle(const juce::String& showName);

    // Masters, status line, tabs -------------------------------------------------------------------
    void updateMasterDimmerColor();
    void updateControlTabsColor();
    void updateStatusLine();

    CTabbedView& getWorkspaceTabs() { return *workspaceTabs; }
    juce::TabbedComponent& getControlTabs() { return *controlTabs; }
    juce::Slider& getMasterDimmerSlider() { return *masterDimmerSlider; }
    juce::Slider& getMasterSpeedSlider() { return *masterSpeedSlider; }
    juce::Label& getMasterDimmerLabel() { return *masterDimmerLabel; }
    juce::Label& getStatusLabel() { return *statusLabel; }
    juce::Label& getHUDLabel() { return *hudLabel; }
    juce::Component& getMainExecuterView() { return *mainExecuterView; }
    int getLastControlTab() const { return lastControlTab; }

    // CUIScriptTarget ------------------------------------------------------------------------------
    int getNumWorkspaceTabs() override;
    void selectWorkspaceTab(int index) override;
    int getNumControlTabs() override;
    void selectControlTab(int index) override;
    CControlPage* getShownControlPage() override;
    void setExecuterPage(int page) override;
    int getShownEncoderCount() const override;
    int getExecuterPage() const override { return executerPage.load(); }

    // Components -----------------------------------------------------------------------------------
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback(int timerID) override;

    // Commands -------------------------------------------------------------------------------------
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

private:
    // The places other views fill.
    std::unique_ptr<juce::Component> createExecuterStrip();
    std::unique_ptr<juce::Component> createControlPage(int category, const juce::StringArray& types);
    std::unique_ptr<juce::Component> createMainExecuterView();
    std::unique_ptr<juce::Component> createCommandLineView();
    /** Opens the quick-select line for fixtures (0) or groups (1). */
    void showCommandLine(int mode);

    void setupScriptObject();
    void executerButton(int mode, const juce::String& hud);

    std::unique_ptr<CProjectSession> session;
    CEngine* engine = nullptr;

    std::unique_ptr<CTabbedView> workspaceTabs;
    std::unique_ptr<juce::TabbedComponent> controlTabs;
    juce::Component* executerStrip = nullptr; // owned by controlTabs
    std::array<juce::Component*, kControlTabCount> controlPages {};
    std::unique_ptr<juce::Component> mainExecuterView;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> hudLabel;
    std::unique_ptr<juce::Slider> masterDimmerSlider;
    std::unique_ptr<juce::Slider> masterSpeedSlider;
    std::unique_ptr<juce::Label> masterDimmerLabel;
    std::unique_ptr<juce::Label> masterSpeedLabel;
    std::unique_ptr<juce::Component> commandLineView;

    int lastControlTab = -1;
    /** The lower tab shown, for reads from script threads. */
    std::atomic<int> shownControlTab { 0 };
    std::atomic<int> executerPage { 1 };
    juce::Component::SafePointer<juce::DocumentWindow> documentWindow;
    CUIScriptObject::Link::Ptr uiLink;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CMainComponent)
    JUCE_DECLARE_NON_COPYABLE(CMainComponent)
};
