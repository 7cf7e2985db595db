#pragma once

#include "core/CChangeListener.h"
#include "core/CObjectRef.h"
#include "fixtures/CFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CEngine;
class CFixture;

/** The settings page "Fixtures": the patch table of every fixture of the show. "Patch new fixture"
    opens the patch dialog; Delete removes the selected fixtures after a confirmation; a right click
    on a cell edits that column for every selected fixture (ID, name, type, universe, address, layer,
    pan and tilt inversion). Rows refer to fixtures by ID and every paint or edit holds the fixtures
    it uses (an open on the project worker may empty the show at any moment); rows of fixtures that
    are gone draw nothing and are skipped. Follows the engine's "fixture". Message thread only. */
class CFixtureSettings : public juce::Component,
                         public juce::TableListBoxModel,
                         public CChangeListener,
                         public juce::Button::Listener
{
public:
    CFixtureSettings();
    ~CFixtureSettings() override;

    /** Reloads the rows from the engine, sorts them as the header says and refreshes the table. */
    void update();
    /** Fixtures held for an edit, which may outlast the show they came from (a prompt answers later). */
    using Selection = juce::ReferenceCountedArray<CFixture>;

    /** The living fixtures of the selected rows, in ascending row order. */
    Selection getSelectedFixtures() const;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell(int, int, bool, juce::Component* existing) override;
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int, int, const juce::MouseEvent&) override {}
    void backgroundClicked(const juce::MouseEvent&) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void deleteKeyPressed(int lastRowSelected) override;

    void buttonClicked(juce::Button*) override;
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override;

    void resized() override;
    void paint(juce::Graphics&) override {}

    juce::TableListBox& getTable() { return *table; }
    juce::TextButton& getPatchButton() { return *patchButton; }
    /** Column ID of the column whose editor was opened last; 0 for none. */
    int getEditColumn() const { return editColumn; }
    /** The open patch window, if any. */
    juce::DialogWindow* getPatchWindow() const { return patchWindow.getComponent(); }

    /** Column IDs: the hash of the column's title, as the table header keeps them. */
    static int columnID(const juce::String& title) { return title.hashCode(); }
    static const juce::String& panInvertTitle();
    static const juce::String& tiltInvertTitle();

    /** Names for `count` fixtures from one text: the text itself for one; else the text's trailing
        number (1 when none or 0) counts up after its stem and a space. */
    static juce::StringArray numberedNames(const juce::String& text, int count);

private:

    void openPatchDialog();
    void patchDialogClosed(int result, int quantity);
    void editText(int columnId, const Selection& selection);
    void chooseProfile(const Selection& selection, juce::Point<int> screenPoint);
    void cancelEdit();

    static void applyID(const Selection& selection, const juce::String& text);
    static void applyUniverse(const Selection& selection, const juce::String& text);
    static void applyAddress(const Selection& selection, const juce::String& text);

    CEngine& engine;
    std::unique_ptr<juce::TableListBox> table;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<juce::TextButton> patchButton;
    juce::Array<CObjectRef<CFixture>> rows;
    int editColumn = 0;
    juce::Component::SafePointer<juce::DialogWindow> patchWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CFixtureSettings)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CFixtureSettings)
};
