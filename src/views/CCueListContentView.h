#pragma once

#include "app/CPanelContentView.h"
#include "core/CObjectRef.h"
#include "playback/CCueList.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CCueList;
class CEngine;
class CExecuter;

/** The cue table: one row per cue of one cue list with its number, name, trigger, move-in-black
    state, timing per parameter category, script and note; the current cue on amber, running cues
    with their progress. Option "Selected" follows the main executer's cue list, option n shows the
    n-th cue list. A right click edits the clicked column for every selected cue; Return or a double
    click goes to a cue; Ctrl+Delete deletes the selected cues after a confirmation; the copy and
    paste commands copy cues between tables; "Options" and "Rename" act on the list.
    Message thread only. */
class CCueListContentView : public CPanelContentView,
                            public juce::TableListBoxModel,
                            public juce::ChangeListener,
                            public juce::Button::Listener,
                            public juce::ApplicationCommandTarget
{
public:
    /** Column IDs that are not timing columns; a timing column is 4 | category << 16. */
    static constexpr int kColumnID = 1;
    static constexpr int kColumnName = 2;
    static constexpr int kColumnTrigger = 3;
    static constexpr int kColumnMIB = 5;
    static constexpr int kColumnScript = 6;
    static constexpr int kColumnNote = 7;
    static constexpr int kColumnTiming = 0x630004;
    static constexpr int timingColumn(int category) { return 4 | (category << 16); }

    /** The copy and paste commands. */
    static constexpr int kCommandCopy = 7;
    static constexpr int kCommandPaste = 8;

    /** Largest parts of a cue number: the ID is major << 16 | minor in a signed int. */
    static constexpr int kMaxMajor = 32767;
    static constexpr int kMaxMinor = 65535;

    CCueListContentView();
    ~CCueListContentView() override;

    // Panel ---------------------------------------------------------------------------------------
    void paint(juce::Graphics&) override {}
    void resized() override;
    void save(juce::DynamicObject* record) override;
    bool load(juce::var record) override;
    juce::StringArray getOptions() override;
    juce::String getViewType() override { return "cuelistcontent"; }
    void update() override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Table ---------------------------------------------------------------------------------------
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int columnID, int width, int height, bool selected) override;
    void cellClicked(int row, int columnID, const juce::MouseEvent& e) override;
    void cellDoubleClicked(int row, int columnID, const juce::MouseEvent& e) override;
    void backgroundClicked(const juce::MouseEvent& e) override;
    void sortOrderChanged(int columnID, bool isForwards) override;
    int getColumnAutoSizeWidth(int columnID) override;
    void deleteKeyPressed(int lastRowSelected) override;
    void returnKeyPressed(int lastRowSelected) override;
    void buttonClicked(juce::Button* button) override;

    // Commands ------------------------------------------------------------------------------------
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    /** Cues held for an edit that may outlast the show they came from (a prompt answers later). */
    using Cues = juce::ReferenceCountedArray<CCue>;
    /** A copied cue: its list and number, looked up (and held) when it is pasted, so a source
        deleted meanwhile pastes nothing. */
    struct CopiedCue
    {
        CObjectRef<CCueList> list;
        int cueID = 0;
    };

    /** The cues of the selected rows, in row order; empty when no list is shown. */
    Cues getSelectedCues();
    /** "3.0, 0.0, EI": fade, delay (one decimal each) and the curve's label. */
    static juce::String createTimingString(float fade, float delay, int curve);

    /** Copies the selected cues to the paste board shared by every cue table. */
    void copySelectedCues();
    /** Pastes the paste board's cues after the current cue of the shown list. */
    void pasteCues();
    /** The cue to paste after `base` (a cue ID, 0 for none) in the list, or 0 when the number would
        overflow. */
    static int pasteCandidate(const CCueList& list, int base);

    juce::TableListBox& getTable() { return *table; }
    juce::Button& getOptionsButton() { return *optionsButton; }
    juce::Button& getRenameButton() { return *renameButton; }
    /** The shown list, held for the caller's use; null when none is shown or it is gone. */
    juce::ReferenceCountedObjectPtr<CCueList> getCueList() const { return cueList.get(); }

    /** The column whose cells of the selected rows are outlined; 0 for none. */
    int lastClickedColumn = 0;

    /** Shared by every cue table of the process. */
    static juce::Array<CopiedCue> _pasteBoard;

private:
    class Table;

    void listenToShownList();
    void showHUD(const juce::String& text);
    void goToCueAtRow(int row);

    void editCueIDs(const Cues& cues, const juce::String& text);
    void openTimingDialog(const Cues& cues, int columnID);
    void applyTiming(const Cues& cues, int category, float fade, float delay, int curve);

    CEngine* engine = nullptr;
    std::unique_ptr<juce::TableListBox> table;
    /** The shown list; every use holds it (see CObjectRef). */
    CObjectRef<CCueList> cueList;
    /** The list this panel hears (the shown one), held so that the panel can always unregister
        from exactly that one, also after the show dropped it. */
    juce::ReferenceCountedObjectPtr<CCueList> listenedList;
    juce::WeakReference<CExecuter> mainExecuter;
    std::unique_ptr<juce::TextButton> optionsButton;
    std::unique_ptr<juce::TextButton> renameButton;
    /** The modifiers of the key press being handled (Ctrl must be held to delete). */
    juce::ModifierKeys keyModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CCueListContentView)
};
