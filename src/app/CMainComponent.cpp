/*
 * Builds the console's main area and connects it to the engine: workspace tabs above, executer and
 * control tabs below, the master sliders, a status line and a brief overlay message. Slider moves
 * and menu commands go out to the engine and its programmer; their change messages come back with
 * a text reason that decides which widget is refreshed. Values are written back to the sliders
 * without notification, so the two directions do not feed each other. The constructor creates the
 * widgets before it sizes itself and loads a project, because both steps use them. The window's
 * saved position is corrected to fit the present displays before it is applied. The shown control
 * tab and the executer page are also kept as atomic copies, read without touching the widgets.
 */
#include "app/CMainComponent.h"

#include "app/CCommandTable.h"
#include "app/CEmptyArea.h"
#include "app/CHUDLabel.h"
#include "app/CMainMenu.h"
#include "app/CSettingsView.h"
#include "app/CTabbedView.h"
#include "app/CWorkSpaceView.h"
#include "core/CEngine.h"
#include "core/CUtil.h"
#include "core/CXmlText.h"
#include "fixtures/CParameter.h"
#include "fixtures/CParameterTypes.h"
#include "fixtures/CParameterValue.h"
#include "output/CScriptEngine.h"
#include "playback/CAudioEngine.h"
#include "playback/CCue.h"
#include "views/CCommandLineView.h"
#include "views/CControlView.h"
#include "views/CExecuterCustomView.h"
#include "views/CMainExecuterView.h"

namespace
{
// The order is relied on elsewhere: tab 0 holds the executers, tab 1 a fixed choice of parameters,
// and tabs 2 to 9 the parameter categories 1 to 8, so a category's tab is its number plus 1.
const char* const kControlTabNames[CMainComponent::kControlTabCount] = {
    "Executers", "Controls", "Dimmer", "Position", "Color", "Focus", "Gobo", "Beam", "Shape", "Control"
};

/** The lower tabs; tells the main component of every change of the tab shown, with or without a
    change message. */
class ControlTabs : public juce::TabbedComponent
{
public:
    explicit ControlTabs(std::function<void(int)> onChange)
        : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtBottom), changed(std::move(onChange))
    {
    }
    void currentTabChanged(int newIndex, const juce::String&) override
    {
        // Calling an empty std::function throws, so one is skipped.
        if (changed)
            changed(newIndex);
    }

private:
    std::function<void(int)> changed;
};
}

// Construction ----------------------------------------------------------------------------------

CMainComponent::CMainComponent(const juce::File& commandLineFile)
{
    session = std::make_unique<CProjectSession>(*this);

    engine = CEngine::sharedInstance();
    // The engine and its programmer are separate broadcasters, and each needs its own registration
    // here and its own removal in the destructor.
    engine->addChangeListener(this);
    engine->programmer.addChangeListener(this);

    workspaceTabs = std::make_unique<CTabbedView>(juce::TabbedButtonBar::TabsAtTop);
    workspaceTabs->setTabBarDepth(35);
    workspaceTabs->setOutline(0);
    addAndMakeVisible(*workspaceTabs);

    // This callback runs on every tab change and keeps shownControlTab current. The bar's change
    // message, registered for next, is a different path that can be suppressed and only feeds
    // lastControlTab.
    controlTabs = std::make_unique<ControlTabs>([this](int index) { shownControlTab = index; });
    controlTabs->getTabbedButtonBar().addChangeListener(this);
    controlTabs->setTabBarDepth(30);
    controlTabs->setOutline(0);
    addAndMakeVisible(*controlTabs);

    auto strip = createExecuterStrip();
    executerStrip = strip.get();
    // The raw pointers are taken before release() hands the page over. The last argument of addTab
    // makes the tab component delete the page, so these pointers are valid only as long as
    // controlTabs is.
    controlPages[0] = executerStrip;
    controlTabs->addTab(kControlTabNames[0], juce::Colour(kTabColour), strip.release(), true);

    const juce::StringArray controlsTypes { kParameterType_Dimmer_Dimmer, kParameterType_Position_Pan,
                                            kParameterType_Position_Tilt, kParameterType_Focus_Zoom,
                                            kParameterType_Focus_Focus,   kParameterType_Beam_Frost,
                                            kParameterType_Color_Wheel1 };
    for (int tab = 1; tab < kControlTabCount; ++tab)
    {
        // Tab 1 is category 0 with the explicit list above; the others pass no types and are one
        // below their tab number, so tab 4, "Color", is category 3.
        auto page = tab == 1 ? createControlPage(0, controlsTypes) : createControlPage(tab - 1, {});
        controlPages[(size_t) tab] = page.get();
        controlTabs->addTab(kControlTabNames[tab], juce::Colour(kTabColour), page.release(), true);
    }

    mainExecuterView = createMainExecuterView();
    addAndMakeVisible(*mainExecuterView);

    statusLabel = std::make_unique<juce::Label>("Status", juce::String());
    statusLabel->setJustificationType(juce::Justification::centredRight);
    statusLabel->setColour(juce::Label::textColourId, juce::Colour(0xff0096d8));
    addAndMakeVisible(*statusLabel);

    hudLabel = std::make_unique<CHUDLabel>();
    hudLabel->setJustificationType(juce::Justification::centred);
    hudLabel->setColour(juce::Label::textColourId, juce::Colour(kText));
    // The window background colour at about 75 percent opacity, so what is behind the message
    // stays visible.
    hudLabel->setColour(juce::Label::backgroundColourId, juce::Colour(0xbf1c252c));
    hudLabel->setFont(juce::Font(50.0f, juce::Font::bold));
    // The overlay lies over the workspace, so clicks must pass through it to the views below.
    hudLabel->setInterceptsMouseClicks(false, false);
    addChildComponent(*hudLabel);

    masterDimmerSlider = std::make_unique<juce::Slider>(juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    masterDimmerSlider->setRange(0.0, 100.0, 0.1);
    masterDimmerSlider->setTooltip("Master Dimmer");
    masterDimmerSlider->addListener(this);
    // The engine keeps the dimmer as a fraction and the slider shows percent: 0.5 becomes 50. The
    // listener is already attached, so without dontSendNotification this would write the value
    // straight back to the engine.
    masterDimmerSlider->setValue(engine->masterDimmer.load() * 100.0, juce::dontSendNotification);
    masterDimmerLabel = std::make_unique<juce::Label>(juce::String(), "GM:");
    // An attached label follows its slider to the left side, which is why resized() places only
    // the sliders.
    masterDimmerLabel->attachToComponent(masterDimmerSlider.get(), true);
    addAndMakeVisible(*masterDimmerSlider);
    addAndMakeVisible(*masterDimmerLabel);

    masterSpeedSlider = std::make_unique<juce::Slider>(juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    masterSpeedSlider->setRange(0.0, 300.0, 0.1);
    // The skew gives the slow tempos more travel: the middle of the slider is 300 times 0.5
    // squared, or 75 BPM, instead of 150.
    masterSpeedSlider->setSkewFactor(0.5);
    masterSpeedSlider->setTooltip("Master Speed");
    masterSpeedSlider->addListener(this);
    masterSpeedSlider->setValue(engine->masterSpeed.load(), juce::dontSendNotification);
    masterSpeedLabel = std::make_unique<juce::Label>(juce::String(), "BPM:");
    masterSpeedLabel->attachToComponent(masterSpeedSlider.get(), true);
    addAndMakeVisible(*masterSpeedSlider);
    addAndMakeVisible(*masterSpeedLabel);
    updateMasterDimmerColor();

    commandLineView = createCommandLineView();
    // The size has to be set here, because resized() only moves the centre of this view.
    commandLineView->setSize(600, 50);
    addChildComponent(*commandLineView);

    // setSize calls resized() at once, and that method uses the child views without null checks,
    // so they must all exist by now.
    setSize(1200, 800);
    setupScriptObject();

    // Loading comes after the widgets and the script object are in place, as loadUI fills the tabs
    // and reaches the strip.
    session->loadStartProject(commandLineFile);

    setWantsKeyboardFocus(true);
    // The callback comes a second later, when the component may be gone; the safe pointer is then
    // null and nothing is done.
    juce::Component::SafePointer<CMainComponent> safe(this);
    juce::Timer::callAfterDelay(1000, [safe] {
        if (safe == nullptr || !safe->isShowing() || safe->isCurrentlyBlockedByAnotherModalComponent())
            return;
        // Only where nothing has the focus yet (or the window around the console has it): a view
        // the operator clicked meanwhile, or an open box, keeps it.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused->isParentOf(safe.getComponent()))
            safe->grabKeyboardFocus();
    });
}

// Teardown runs from the outside in: first the project session, then the script link and the
// engine's messages, and only then the widgets those could reach.
CMainComponent::~CMainComponent()
{
    session.reset(); // waits for the project worker; a queued save is still written
    // The script object shares this link and may outlive the component, so it has to be cut off
    // before the widgets go.
    if (uiLink != nullptr)
        uiLink->detach();
    // The listeners are removed before clearAll(), so a message caused by clearing cannot arrive
    // while the widgets are being destroyed.
    engine->programmer.removeChangeListener(this);
    engine->removeChangeListener(this);
    engine->clearAll();

    commandLineView.reset();
    masterSpeedLabel.reset();
    masterSpeedSlider.reset();
    masterDimmerLabel.reset();
    masterDimmerSlider.reset();
    hudLabel.reset();
    statusLabel.reset();
    mainExecuterView.reset();
    // The bar belongs to controlTabs, so the listener must be removed before the tabs are deleted.
    // Deleting them also deletes the pages that executerStrip and controlPages point to.
    controlTabs->getTabbedButtonBar().removeChangeListener(this);
    controlTabs.reset();
    workspaceTabs.reset();
    // Turns the weak references held by queued showHUD and hideHUD calls into null, so those calls
    // return without effect when they run later.
    masterReference.clear();
}

// The places other views fill -------------------------------------------------------------------

std::unique_ptr<juce::Component> CMainComponent::createExecuterStrip()
{
    auto strip = std::make_unique<CExecuterCustomView>();
    // The strip holds the page; the main window keeps a copy that other threads may read.
    strip->onPageChanged = [this](int page) { executerPage = page; };
    return strip;
}

std::unique_ptr<juce::Component> CMainComponent::createControlPage(int category, const juce::StringArray& types)
{
    auto page = std::make_unique<CControlView>();
    for (const auto& type : types)
        page->parameterTypes.add(type);
    page->pageCategory = category;
    // The types and the category are set before this call, so the update sees both.
    page->update();
    return page;
}

std::unique_ptr<juce::Component> CMainComponent::createMainExecuterView()
{
    return std::make_unique<CMainExecuterView>();
}

std::unique_ptr<juce::Component> CMainComponent::createCommandLineView()
{
    return std::make_unique<CCommandLineView>();
}

void CMainComponent::showCommandLine(int mode)
{
    // The view is held as a plain component, so the cast finds out whether it is the command line;
    // if not, nothing happens. The commands pass 0 for fixtures and 1 for groups.
    if (auto* line = dynamic_cast<CCommandLineView*>(commandLineView.get()))
        line->show((eCommandLineMode) mode);
}

// Project UI state ------------------------------------------------------------------------------

CProjectFile::UIState CMainComponent::collectUIState()
{
    // Gathers what loadUI later reads back. With no window, the session's stored window state is
    // passed through, so a save made then does not lose the position.
    CProjectFile::UIState ui;
    if (documentWindow != nullptr)
    {
        ui.window = documentWindow->getWindowStateAsString();
        // Full screen here means JUCE's kiosk mode, so the window is compared with the current
        // kiosk component.
        ui.fullscreen = juce::Desktop::getInstance().getKioskModeComponent() == documentWindow.getComponent();
    }
    else
        ui.window = session->getWindowState();

    // Asks only for an audio engine that already exists, so collecting the state does not start
    // one. Without it the audio fields keep their defaults.
    if (auto* audio = CAudioEngine::getInstanceWithoutCreating())
    {
        // JUCE returns no XML when there is no explicit device setup to store; the text then stays
        // as it was.
        if (auto xml = audio->deviceManager.createStateXml())
            ui.audio = xml->toString();
        ui.audioGain = audio->gain.load();
    }
    ui.workspaces = workspaceTabs->saveWorkspaces();
    ui.currentWorkspace = workspaceTabs->getCurrentTabIndex();
    return ui;
}

// Rebuilds the tabs and restores audio, window and captions from a project. Properties that are
// missing read as void, which converts to 0 or an empty text, so an absent currentWorkspace
// selects the first tab.
void CMainComponent::loadUI(const juce::var& project)
{
    workspaceTabs->clearTabs();

    const auto workspaces = project["workspace"];
    // There are three outcomes: records give one workspace each, an empty array gives a single
    // placeholder, and a project with no array gives none, leaving just the settings tab.
    if (auto* records = workspaces.getArray())
    {
        for (auto& record : *records)
        {
            auto name = record["name"].toString();
            if (name.isEmpty())
                name = "Workspace";
            workspaceTabs->addWorkspace(name, new CWorkSpaceView(record));
        }
        if (records->isEmpty())
            workspaceTabs->addWorkspace("Workspace Missing", new CWorkSpaceView());
    }
    // Settings must stay the last tab: the settings command opens the last index, and the
    // workspace commands stop short of it.
    workspaceTabs->addTab("Settings", juce::Colour(kTabColour), new CSettingsView(), true);
    // Done after the tabs have been added, since an index can select only a tab that exists.
    workspaceTabs->setCurrentTabIndex((int) project["currentWorkspace"], true);

    auto* audio = CAudioEngine::sharedInstance();
    const auto audioText = project["audio"].toString();
    if (audioText.isNotEmpty())
        if (auto xml = CXmlText::parse(audioText)) // an unreadable or too deeply nested setup is ignored
            audio->deviceManager.initialise(CAudioEngine::kInputChannels, CAudioEngine::kOutputChannels, xml.get(), true);
    audio->gain = (float) (double) project["audioGain"];

    // During the first load there may be no window yet; restoreWindow then returns at once.
    restoreWindow(documentWindow.getComponent());

    repaint();
    resized();

    // The executer strip's ten executer views take the loaded captions.
    if (auto* strip = dynamic_cast<CExecuterCustomView*>(executerStrip))
        strip->updateViews();

    engine->dmxDirty = true;
    // Cleared after the steps above, so a mark set while the tabs and the window were restored
    // does not leave a freshly loaded project looking changed. The message goes out last, when
    // everything is in place.
    engine->projectModified = false;
    engine->sendChangeMessage("projectLoaded");
}

// Remembers the window, so that later loads and saves reach it, then gives it its title and
// position. An unusable saved state leaves the position as it is, apart from the final on-screen
// check; an empty one centres the window at 1160 by 810.
void CMainComponent::restoreWindow(juce::DocumentWindow* window)
{
    if (window == nullptr)
        return;
    documentWindow = window;

    window->setName(windowTitle(session->getShowName()));

    const auto state = session->getWindowState();
    if (state.isNotEmpty())
    {
        // Placed on screen before JUCE sees it: JUCE sizes the window as the state says, and the
        // window is painted at that size before anything could shrink it again.
        juce::Array<juce::Rectangle<int>> areas;
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        // The primary display goes in first because windowStateInside falls back to the first area
        // when the window touches none of them.
        if (const auto* primary = displays.getPrimaryDisplay())
            areas.add(primary->userArea);
        for (const auto& display : displays.displays)
            areas.addIfNotAlreadyThere(display.userArea);
        // The frame is known only once the window has a peer. Without one an empty optional is
        // passed, and the frame saved in the state text is used instead.
        auto* peer = window->isOnDesktop() ? window->getPeer() : nullptr;
        const auto inside = windowStateInside(state, areas, peer != nullptr ? peer->getFrameSizeIfPresent()
                                                                            : juce::ComponentPeer::OptionalBorderSize());
        if (inside.isNotEmpty())
            window->restoreWindowStateFromString(inside);
    }
    else
        window->centreWithSize(1160, 810);
    // Runs after both branches, as the default size too may be larger than a small display.
    keepOnScreen(*window);
    engine->projectModified = false;
}

void CMainComponent::keepOnScreen(juce::DocumentWindow& window)
{
    // A show saved on a larger screen must not put the menu bar or the executers out of reach, nor
    // the title bar by which the window is moved.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds());
    // Falls back to the primary display. With no display at all, or with a full-screen window, the
    // bounds are left alone.
    if (display == nullptr)
        display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || window.isFullScreen())
        return;
    // Stays zero while the frame is unknown, so this pass then fits just the window's content;
    // keepOnScreenWhenFramed repeats it later.
    juce::BorderSize<int> frame;
    if (auto* peer = window.getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;
    const auto placed = placeInside(window.getBounds(), frame, display->userArea);
    if (placed != window.getBounds())
        window.setBounds(placed);
}

// Works on the outer rectangle, frame included, because the title bar must fit too. Take bounds
// 1800 900 1000 800, a frame of 30 on top and 5 on the other sides, and an area of 1920 by 1040 at
// the origin. The outer rectangle 1795 870 1010 835 moves to 910 205, and without the frame the
// result is 915 235 1000 800.
juce::Rectangle<int> CMainComponent::placeInside(juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                                 juce::Rectangle<int> area)
{
    auto outer = frame.addedTo(bounds);
    outer.setSize(juce::jmin(outer.getWidth(), area.getWidth()), juce::jmin(outer.getHeight(), area.getHeight()));
    return frame.subtractedFrom(outer.constrainedWithin(area));
}

// Rewrites a saved state so that the window fits one of the areas, or returns an empty text if the
// state cannot be used. The text is an optional "fs", then x, y, width and height, then optionally
// "frame" with four borders. With an area of 1920 by 1040 and no known frame, "1800 900 1000 800
// frame 30 5 5 5" becomes "915 235 1000 800 frame 30 5 5 5".
juce::String CMainComponent::windowStateInside(const juce::String& state, const juce::Array<juce::Rectangle<int>>& areas,
                                               juce::ComponentPeer::OptionalBorderSize knownFrame)
{
    // Split as ResizableWindow::restoreWindowStateFromString splits it.
    juce::StringArray tokens;
    tokens.addTokens(state, false);
    tokens.removeEmptyStrings();
    tokens.trim();
    // StringArray returns an empty string for an index out of range, so this also works for an
    // empty state, which the size test below then rejects.
    const bool fullScreen = tokens[0].startsWithIgnoreCase("fs");
    const int first = fullScreen ? 1 : 0;
    if (tokens.size() < first + 4 || areas.isEmpty())
        return {};

    // Read wide, then clamped (JUCE reads them as ints that overflow), so that the display can be
    // found and nothing below overflows.
    auto read = [&tokens](int i, juce::int64 low, juce::int64 high) {
        // A token that is not a number reads as 0, so a garbled width or height makes the bounds
        // empty and the state is rejected.
        return (int) juce::jlimit(low, high, tokens[i].getLargeIntValue());
    };
    constexpr juce::int64 kFar = 1 << 20;
    const juce::Rectangle<int> bounds(read(first, -kFar, kFar), read(first + 1, -kFar, kFar),
                                      read(first + 2, 0, kFar), read(first + 3, 0, kFar));
    if (bounds.isEmpty())
        return {};
    // The frame counts only if exactly four values follow the word: 9 tokens in all, or 10 with a
    // leading "fs".
    const bool hasFrame = tokens[first + 4] == "frame" && tokens.size() == first + 9;
    juce::BorderSize<int> frame;
    // The order is top, left, bottom, right, as BorderSize takes them; the text built below writes
    // them back the same way.
    if (hasFrame)
        frame = { read(first + 5, 0, kMaxWindowFrame), read(first + 6, 0, kMaxWindowFrame),
                  read(first + 7, 0, kMaxWindowFrame), read(first + 8, 0, kMaxWindowFrame) };

    // Picks the area that shares the most surface with the window. The comparison is strict and
    // starts at 0, so a tie keeps the earlier area and a window off every display keeps the first.
    auto area = areas.getFirst();
    juce::int64 most = 0;
    for (const auto& a : areas)
    {
        const auto common = a.getIntersection(bounds);
        // Sides can reach 1 << 20 after clamping, and a product of two such numbers does not fit
        // 32 bits, hence the 64-bit arithmetic.
        if ((juce::int64) common.getWidth() * common.getHeight() > most)
        {
            most = (juce::int64) common.getWidth() * common.getHeight();
            area = a;
        }
    }
    // The frame reported by the live window takes precedence over the saved one.
    const auto placed = placeInside(bounds, knownFrame ? *knownFrame : frame, area);
    // An area no larger than the frame leaves no room for content, and the state is then refused.
    if (placed.isEmpty())
        return {};

    juce::String inside(fullScreen ? "fs " : "");
    inside << placed.toString();
    if (hasFrame)
        inside << " frame " << frame.getTop() << ' ' << frame.getLeft() << ' ' << frame.getBottom() << ' '
               << frame.getRight();
    return inside;
}

namespace
{
/** Waits for the window manager to tell a shown window's frame, then keeps the window on screen
    once more. Deletes itself. */
class FramedWindowWatch : private juce::Timer
{
public:
    explicit FramedWindowWatch(juce::DocumentWindow& w) : window(&w) { startTimer(kIntervalMs); }

private:
    static constexpr int kIntervalMs = 50;
    // At one tick every 50 ms this allows 100 tries, so a window that never reports a frame does
    // not keep the timer running.
    static constexpr int kGiveUpMs = 5000;

    void timerCallback() override
    {
        elapsedMs += kIntervalMs;
        // Null once the window has been deleted; the watch then ends at this tick.
        auto* w = window.getComponent();
        auto* peer = w != nullptr ? w->getPeer() : nullptr;
        const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
        // A frame of all zeros is taken as not reported yet, and waiting goes on until one side
        // has a width.
        const bool framed = frame && (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0);
        if (framed)
            CMainComponent::keepOnScreen(*w);
        if (framed || w == nullptr || elapsedMs >= kGiveUpMs)
        {
            stopTimer();
            // Nothing may touch a member after this. JUCE allows a timer to be deleted inside its
            // own callback.
            delete this;
        }
    }

    juce::Component::SafePointer<juce::DocumentWindow> window;
    int elapsedMs = 0;
};
}

// Corrects the position twice: at once with whatever frame is known, and again when the real one
// arrives, since a title bar added later could otherwise end up outside the screen.
void CMainComponent::keepOnScreenWhenFramed(juce::DocumentWindow& window)
{
    keepOnScreen(window);
    // No pointer is kept, because the object deletes itself when it has finished.
    new FramedWindowWatch(window);
}

juce::String CMainComponent::windowTitle(const juce::String& showName)
{
    return (showName.isEmpty() ? juce::String("New project") : showName) + " - KelvaDMX";
}

void CMainComponent::projectFileChanged(const juce::File& file)
{
    // No window is known until restoreWindow has received one. The title takes the file name
    // without its extension, and an empty name shows as "New project".
    if (documentWindow != nullptr)
        documentWindow->setName(windowTitle(file.getFileNameWithoutExtension()));
    repaint();
}

// HUD -------------------------------------------------------------------------------------------

void CMainComponent::showHUD(const juce::String& text)
{
    // The work is posted to the message thread, where the widgets may be touched. The weak
    // reference covers the case that the component is destroyed before the call runs.
    juce::WeakReference<CMainComponent> weak(this);
    juce::MessageManager::callAsync([weak, text] {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        auto& hud = *self->hudLabel;
        // A fade still running from the previous message is stopped, so it cannot continue over
        // the new one; full opacity is restored below for the same reason.
        juce::Desktop::getInstance().getAnimator().cancelAnimation(&hud, false);
        hud.setText(text, juce::dontSendNotification);
        hud.toFront(false);
        hud.setAlpha(1.0f);
        hud.setVisible(true);
        // Restarting the timer gives a message that replaces another its full display time.
        self->stopTimer(kHUDTimerID);
        self->startTimer(kHUDTimerID, kHUDTimeMs);
    });
}

void CMainComponent::hideHUD()
{
    juce::WeakReference<CMainComponent> weak(this);
    juce::MessageManager::callAsync([weak] {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        auto& hud = *self->hudLabel;
        if (hud.isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut(&hud, kHUDFadeMs);
        hud.setVisible(false);
    });
}

void CMainComponent::timerCallback(int timerID)
{
    if (timerID == kHUDTimerID)
        hideHUD();
}

// Masters, status line, control tabs ------------------------------------------------------------

void CMainComponent::updateMasterDimmerColor()
{
    // The label turns red whenever the output is held dark, by a master at 0 or by blackout.
    const bool dark = masterDimmerSlider->getValue() == 0.0 || engine->blackOut.load();
    masterDimmerLabel->setColour(juce::Label::textColourId, juce::Colour(dark ? kRed : kText));
}

// Joins whichever states are active. Fan mode 1, the third of 8 sub-selection steps and highlight
// give "Fan>< | 3/8 | Highlight"; with nothing active the line is empty.
void CMainComponent::updateStatusLine()
{
    auto& programmer = engine->programmer;
    juce::StringArray parts;
    static const char* const fans[] = { "", "><", "<", ">", "<>" };
    const int fan = programmer.fanMode;
    // Mode 0 means no fan, and the range check also keeps the index inside the table.
    if (fan >= 1 && fan <= 4)
        parts.add(juce::String("Fan") + fans[fan]);
    int stepping = 0;
    {
        // The lock covers just the size query and is released before the label is updated.
        const juce::ScopedLock sl(programmer.storedSelection.getLock());
        stepping = programmer.storedSelection.size();
    }
    if (stepping > 0)
        parts.add(juce::String(programmer.subSelectionIndex + 1) + "/" + juce::String(stepping));
    if (programmer.highlight)
        parts.add("Highlight");
    if (engine->blackOut.load())
        parts.add("B.O.");
    statusLabel->setText(parts.joinIntoString(" | "), juce::dontSendNotification);
}

void CMainComponent::updateControlTabsColor()
{
    auto& bar = controlTabs->getTabbedButtonBar();
    // The names are cleared first, so an empty selection leaves no tab marked. It starts at 2
    // because the executer tab and the mixed controls tab carry no mark.
    for (int tab = 2; tab < kControlTabCount; ++tab)
        if (auto* button = bar.getTabButton(tab))
            button->setName({});

    // Each selected fixture names all eight tabs in turn, so the last one of the selection that
    // still exists decides them: only that one is read, held strongly, with no list lock, so a
    // selection of thousands costs one fixture's look-ups.
    const auto selected = CUtil::copyOf(engine->programmer.selection);
    COwnedMap<CFixture>::Ptr fixture;
    // Goes backwards and stops at the first hit: for a selection of 4, 9 and 12 where 12 no longer
    // exists, fixture 9 decides. Numbers below 1 are passed over.
    for (int i = selected.size(); --i >= 0 && fixture == nullptr;)
        if (selected[i] >= 1)
            fixture = engine->fixtures.find(selected[i]);
    if (fixture != nullptr)
    {
        // The values are read under their lock: a new profile rebuilds them on any thread.
        bool programmed[8] = {};
        {
            const juce::ScopedLock sl(fixture->getValuesLock());
            for (int category = 1; category <= 8; ++category)
                for (auto& type : CParameter::allParameterTypes((eParameterCategory) category))
                {
                    // One volatile value is enough to mark a category, so the break leaves its
                    // list of types and goes on with the next category.
                    auto* value = fixture->getValue(type).get();
                    if (value != nullptr && value->isLatestChangeVolatileType())
                    {
                        programmed[category - 1] = true;
                        break;
                    }
                }
        }
        // The results were copied to a local array, so the buttons are renamed after the fixture's
        // lock is released. Category 3 goes to tab 4; drawTabButton paints the text red for this
        // name.
        for (int category = 1; category <= 8; ++category)
            if (auto* button = bar.getTabButton(category + 1))
                button->setName(programmed[category - 1] ? "red" : "");
    }
    // Changing a component's name does not repaint it, so the bar has to be redrawn explicitly.
    bar.repaint();
}

void CMainComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == masterDimmerSlider.get())
    {
        // The engine expects a fraction, so a slider at 55.5 percent is sent as 0.555. The speed
        // below goes over unscaled.
        engine->setMasterDimmer((float) (slider->getValue() / 100.0), this);
        updateMasterDimmerColor();
    }
    else if (slider == masterSpeedSlider.get())
        engine->setMasterSpeed((float) slider->getValue(), this);
}

void CMainComponent::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "selection")
    {
        // The count is read under the list's lock, which is given up before the tab changes and
        // the views react.
        int count = 0;
        {
            const juce::ScopedLock sl(engine->programmer.selection.getLock());
            count = engine->programmer.selection.size();
        }
        // A selection returns to the control tab used last, and an empty one shows the executers.
        // That second switch passes false to suppress the bar's message, so lastControlTab
        // survives: from tab 4, clearing the selection and selecting again leads back to tab 4.
        if (count != 0)
            controlTabs->setCurrentTabIndex(lastControlTab > 0 ? lastControlTab : 1, true);
        else
            controlTabs->setCurrentTabIndex(0, false);
        updateControlTabsColor();
    }
    else if (reason == "modified")
        updateControlTabsColor();
    else if (reason == "master")
    {
        // Set without notification, otherwise the slider would send the value it has just received
        // back to the engine.
        masterDimmerSlider->setValue(engine->masterDimmer.load() * 100.0, juce::dontSendNotification);
        updateMasterDimmerColor();
    }
    else if (reason == "highlight" || reason == "subselection" || reason == "fan" || reason == "BO")
        updateStatusLine();
    else if (reason == "speed")
        masterSpeedSlider->setValue(engine->masterSpeed.load(), juce::dontSendNotification);
}

void CMainComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Runs only for tab changes that send the bar's message, such as a click or selectControlTab,
    // and so records the tab that was asked for.
    if (source == &controlTabs->getTabbedButtonBar())
        lastControlTab = controlTabs->getCurrentTabIndex();
}

void CMainComponent::buttonClicked(juce::Button*) {}

// Layout ----------------------------------------------------------------------------------------

void CMainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
}

// Keeps a fixed strip at the bottom and gives the rest to the workspaces. At 1200 by 800 the
// workspaces are 565 high, the control tabs start at y 567 and are 965 wide, and the main executer
// view fills the right-hand 233 pixels down to 770, where the status line begins.
void CMainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    workspaceTabs->setBounds(0, 0, w, h - 235);
    // Reads the height set on the line before, so the workspaces must be placed first.
    const int lowerTop = workspaceTabs->getHeight() + 2;
    controlTabs->setBounds(0, lowerTop, w - 235, 233);
    mainExecuterView->setBounds(controlTabs->getRight() + 2, lowerTop, 233, 203);
    statusLabel->setBounds(w - 200, h - 30, 200, 30);
    hudLabel->setBounds((w - 250) / 2, controlTabs->getY() - 50 - 10, 250, 50);
    // Both sliders lie on the workspace tab bar: from y 5 and 25 high, they fit into its depth of
    // 35. They were added after the tabs and are therefore painted on top.
    masterDimmerSlider->setBounds(w - 60, 5, 55, 25);
    masterSpeedSlider->setBounds(w - 160, 5, 55, 25);
    commandLineView->setCentrePosition(w / 2, h / 2);
}

bool CMainComponent::keyPressed(const juce::KeyPress&)
{
    // Returning false lets JUCE offer the key to the parent components.
    return false;
}

// The "ui" object -------------------------------------------------------------------------------

void CMainComponent::setupScriptObject()
{
    // The link is kept here as well as in the script object, so that the destructor can detach it.
    uiLink = new CUIScriptObject::Link(this);
    CScriptEngine::sharedInstance()->registerNativeObject("ui", CUIScriptObject::create(uiLink).get());
}

int CMainComponent::getNumWorkspaceTabs()
{
    return workspaceTabs->getNumTabs();
}

void CMainComponent::selectWorkspaceTab(int index)
{
    workspaceTabs->setCurrentTabIndex(index, true);
}

int CMainComponent::getNumControlTabs()
{
    return controlTabs->getNumTabs();
}

void CMainComponent::selectControlTab(int index)
{
    // Sends the bar's change message, so a tab chosen this way also becomes the one a later
    // selection returns to.
    controlTabs->setCurrentTabIndex(index, true);
}

CControlPage* CMainComponent::getShownControlPage()
{
    const int tab = controlTabs->getCurrentTabIndex();
    // Null for the executer tab and when no tab is selected, where JUCE gives index -1; the cast
    // gives null for a page of another type.
    if (tab < 1 || tab >= kControlTabCount)
        return nullptr;
    return dynamic_cast<CControlPage*>(controlPages[(size_t) tab]);
}

int CMainComponent::getShownEncoderCount() const
{
    // The pages live as long as this component; their counts are published atomically.
    const int tab = shownControlTab.load();
    if (tab < 1 || tab >= kControlTabCount)
        return 0;
    auto* page = dynamic_cast<CControlPage*>(controlPages[(size_t) tab]);
    return page != nullptr ? page->getPublishedEncoderCount() : 0;
}

void CMainComponent::setExecuterPage(int page)
{
    if (auto* strip = dynamic_cast<CExecuterCustomView*>(executerStrip))
    {
        // The strip's onPageChanged callback stores the new number in executerPage, so it is not
        // set here.
        strip->setPage(page); // rebinds the views and tells the controllers
        return;
    }
    // Reached only if the strip is of another type. Pages run from 1 to 20; other numbers and the
    // current page are ignored.
    if (page < 1 || page > 20 || page == executerPage.load())
        return;
    // Stored before the script engine is told, so code that reads the page in response finds the
    // new one.
    executerPage = page;
    CScriptEngine::sharedInstance()->notifyCurrentPageChanged(page);
}

// Commands --------------------------------------------------------------------------------------

juce::ApplicationCommandTarget* CMainComponent::getNextCommandTarget()
{
    // Commands this component does not list go on to the nearest parent that is a command target.
    return findFirstTargetParentComponent();
}

void CMainComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray(CCommandTable::getMainComponentCommands());
}

void CMainComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    CCommandTable::getCommandInfo(commandID, result);
}

void CMainComponent::executerButton(int mode, const juce::String& hud)
{
    // Without a main executer the press is dropped; the message depends solely on the text, and
    // Off passes none.
    if (auto executer = engine->getMainExecuter())
        executer->buttonDown((eExecuterButtonMode) mode, false);
    if (hud.isNotEmpty())
        showHUD(hud);
}

// Carries out one command and reports it as handled in every case, including an id that matches
// nothing, so no further target is tried.
bool CMainComponent::perform(const InvocationInfo& info)
{
    auto& programmer = engine->programmer;
    const int id = info.commandID;
    switch (id)
    {
        case CCommandTable::kNewProject: session->newProject(); break;
        case CCommandTable::kOpenProject: session->openProject({}); break;
        case CCommandTable::kSaveProject: session->saveProject(false, "Project Saved"); break;
        case CCommandTable::kExportProject: session->exportProject(false); break;
        case CCommandTable::kExportFixturesAndSettings: session->exportProject(true); break;
        case CCommandTable::kClear: programmer.clear(); break;
        case CCommandTable::kSelectFixtures: showCommandLine(0); break;
        case CCommandTable::kSelectGroups: showCommandLine(1); break;
        case CCommandTable::kLoadCurrentCue:
        {
            // Executer, cue list and current cue may each be missing. A null is carried down to
            // the last test, and the message appears only if the programmer accepts the cue's
            // data.
            auto executer = engine->getMainExecuter();
            auto list = executer != nullptr ? executer->getCueList() : nullptr;
            const auto cue = list != nullptr ? list->cues.at(list->currentCueIndex.load()) : nullptr;
            if (cue != nullptr && programmer.loadChange(cue->data))
                showHUD("Cue Recalled");
            break;
        }
        case CCommandTable::kDimmerFull: programmer.setValue(1.0f, kParameterType_Dimmer_Dimmer); break;
        case CCommandTable::kDimmerZero: programmer.setValue(0.0f, kParameterType_Dimmer_Dimmer); break;
        case CCommandTable::kDimmerUp: programmer.incrementValue(true, kParameterType_Dimmer_Dimmer, 0.05f); break;
        case CCommandTable::kDimmerDown: programmer.incrementValue(false, kParameterType_Dimmer_Dimmer, 0.05f); break;
        case CCommandTable::kZoomUp: programmer.incrementValue(true, kParameterType_Focus_Zoom, 0.05f); break;
        case CCommandTable::kZoomDown: programmer.incrementValue(false, kParameterType_Focus_Zoom, 0.05f); break;
        // Pan and tilt move in steps of 0.01, a fifth of those for dimmer and zoom, for finer
        // aiming.
        case CCommandTable::kTiltUp: programmer.incrementValue(true, kParameterType_Position_Tilt, 0.01f); break;
        case CCommandTable::kTiltDown: programmer.incrementValue(false, kParameterType_Position_Tilt, 0.01f); break;
        case CCommandTable::kPanUp: programmer.incrementValue(true, kParameterType_Position_Pan, 0.01f); break;
        case CCommandTable::kPanDown: programmer.incrementValue(false, kParameterType_Position_Pan, 0.01f); break;
        case CCommandTable::kGo: executerButton(eExecuterButtonMode_Go, "Go"); break;
        case CCommandTable::kBack: executerButton(eExecuterButtonMode_Back, "Back"); break;
        case CCommandTable::kOff: executerButton(eExecuterButtonMode_Off, {}); break;
        case CCommandTable::kAllOff:
            engine->turnOffAllExecuters();
            showHUD("All Off");
            break;
        case CCommandTable::kPageUp: setExecuterPage(executerPage.load() + 1); break;
        case CCommandTable::kPageDown: setExecuterPage(executerPage.load() - 1); break;
        case CCommandTable::kBlackOut:
            engine->toggleBlackOut();
            // The label is recoloured here because the "BO" message refreshes just the status
            // line.
            updateMasterDimmerColor();
            if (auto* menu = CMainMenu::getInstanceWithoutCreating())
                menu->getCommandManager().commandStatusChanged(); // the menu item's tick follows
            break;
        // Recording reports failure as well as success, whereas an update that does nothing stays
        // silent.
        case CCommandTable::kInsertCue: showHUD(programmer.record() ? "Cue Added" : "Unable to insert cue"); break;
        case CCommandTable::kUpdateCue:
            if (programmer.update())
                showHUD("Cue Updated");
            break;
        case CCommandTable::kSettings:
            workspaceTabs->setCurrentTabIndex(workspaceTabs->getNumTabs() - 1, true);
            break;
        default:
            if (id >= CCommandTable::kWorkspace1 && id < CCommandTable::kWorkspace1 + 8)
            {
                // The settings tab, always last, is not reached this way.
                const int n = id - CCommandTable::kWorkspace1 + 1;
                // With three workspaces and the settings tab there are 4 tabs, so n may be 1 to 3.
                if (n < workspaceTabs->getNumTabs())
                    workspaceTabs->setCurrentTabIndex(n - 1, true);
            }
            else if (id >= CCommandTable::kControlView1 && id < CCommandTable::kControlView1 + 8)
            {
                // These eight commands count from the first tab, so they open the executers and
                // the seven tabs after it.
                const int n = id - CCommandTable::kControlView1 + 1;
                if (n - 1 < controlTabs->getNumTabs())
                    controlTabs->setCurrentTabIndex(n - 1, true);
            }
            break;
    }
    return true;
}
