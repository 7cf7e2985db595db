#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The "Settings" tab: the ten page names on the left, the page of the selected name on the
    right. Each selection builds a fresh page (CSettingsPageFactory) that reads the current state;
    the page shown before is deleted. Building the view starts the version check once. Message
    thread only. */
class CSettingsView : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int kRowCount = 10;
    static constexpr int kRowHeight = 30;

    /** Builds the list, selects "General" and starts the version check. */
    CSettingsView();
    ~CSettingsView() override;

    /** The label of a row ("General" ... "Bluetooth"); empty outside 0 to 9. */
    static juce::String getRowName(int row);

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged(int lastRowSelected) override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::ListBox& getRowList() { return *rowList; }
    juce::Component* getCurrentPage() const { return currentPage.get(); }

private:
    std::unique_ptr<juce::ListBox> rowList;
    std::unique_ptr<juce::Component> currentPage;

    JUCE_DECLARE_NON_COPYABLE(CSettingsView)
};
