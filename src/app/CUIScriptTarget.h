#pragma once

#include <juce_core/juce_core.h>

class CControlPage;

/** What the "ui" script object reaches of the main window. The main component implements it and
    detaches the object's link before it goes (CUIScriptObject::detach). */
class CUIScriptTarget
{
public:
    virtual ~CUIScriptTarget() = default;

    /** The executer pages are 1 to kExecuterPages. */
    static constexpr int kExecuterPages = 20;

    // Message thread ------------------------------------------------------------------------------
    virtual int getNumWorkspaceTabs() = 0;
    /** Makes a workspace tab current, with a change message. */
    virtual void selectWorkspaceTab(int index) = 0;
    virtual int getNumControlTabs() = 0;
    /** Makes a lower tab current, with a change message. */
    virtual void selectControlTab(int index) = 0;
    /** The control page of the lower tab shown, or null ("Executers"). */
    virtual CControlPage* getShownControlPage() = 0;
    /** Shows an executer page (1 to 20; others change nothing). */
    virtual void setExecuterPage(int page) = 0;

    // Any thread ----------------------------------------------------------------------------------
    /** The number of encoders of the control page shown; 0 on "Executers". */
    virtual int getShownEncoderCount() const = 0;
    /** The executer page shown, 1 to 20. */
    virtual int getExecuterPage() const = 0;
    /** Shows a HUD text (posts). */
    virtual void showHUD(const juce::String& text) = 0;
};
