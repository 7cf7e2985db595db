/*
 * Shows a list of page names beside the page built for the selected one. The view is the list's
 * own model, so a selection, by mouse or by code, comes back through selectedRowsChanged, which
 * swaps the page and lays both out again. A row's number is the shared key: it picks the label
 * here and the page in the factory.
 */
#include "app/CSettingsView.h"

#include "app/CLookAndFeel.h"
#include "app/CVersionCheck.h"
#include "settings/CSettingsPageFactory.h"

namespace
{
const char* const kRowNames[CSettingsView::kRowCount] = { "General", "Fixtures", "Profiles", "Playback Controller",
                                                          "MIDI Controllers", "Mobile", "sACN", "Artnet", "Serial",
                                                          "Bluetooth" };
}

CSettingsView::CSettingsView()
{
    rowList = std::make_unique<juce::ListBox>(juce::String(), this);
    rowList->setRowHeight(kRowHeight);
    rowList->setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff3c3d40));
    // The list takes its row count from the model here; selectRow below needs that count to accept
    // row 0.
    rowList->updateContent();
    addAndMakeVisible(*rowList);
    // Calls selectedRowsChanged before returning, so rowList must already be set: resized uses it.
    rowList->selectRow(0);
    CVersionCheck::start();
}

CSettingsView::~CSettingsView()
{
    currentPage.reset();
    rowList.reset();
}

juce::String CSettingsView::getRowName(int row)
{
    return row >= 0 && row < kRowCount ? juce::String(kRowNames[row]) : juce::String();
}

int CSettingsView::getNumRows()
{
    return kRowCount;
}

void CSettingsView::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll(juce::Colour(0xff515254));
    g.setColour(juce::Colour(0xfff8fafb));
    g.setFont(CLookAndFeel::getDefaultFont(18));
    g.drawText(getRowName(row), 5, 0, width - 10, height, juce::Justification::centredLeft, true);
}

void CSettingsView::selectedRowsChanged(int row)
{
    if (row < 0 || row >= kRowCount)
        return;
    auto page = CSettingsPageFactory::createPage(row);
    // Without a page for the row, the one on show stays.
    if (page == nullptr || page.get() == currentPage.get())
        return;
    currentPage = std::move(page); // the previous page goes
    currentPage->setVisible(true);
    addAndMakeVisible(*currentPage);
    resized();
}

void CSettingsView::resized()
{
    const int w = getWidth(), h = getHeight();
    // At a width of 800 the list spans 10 to 210 and the page 230 to 790.
    rowList->setBounds(10, 10, 200, h - 20);
    if (currentPage != nullptr)
        currentPage->setBounds(230, 10, w - 240, h - 20);
}

void CSettingsView::paint(juce::Graphics&) {}
