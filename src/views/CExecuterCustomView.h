#pragma once

#include "views/CExecuterView.h"

#include <atomic>
#include <functional>

/** The main window's executer strip: ten executer views of the console's current executer page in
    a horizontally scrolling row, with "^" and "v" to page and the page number between them. It
    holds the current page (1 to 20); the main window's page commands and the "ui" script object
    page through it, and every page change is told to the controllers.
    Message thread only; `currentPage` may be read from any thread. */
class CExecuterCustomView : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kPages = 20;
    static constexpr int kViews = 10;
    static constexpr int kViewWidth = 85;

    CExecuterCustomView();
    ~CExecuterCustomView() override;

    /** Shows page 1..20 (others and the current one change nothing) and tells the controllers. */
    void setPage(int page);
    int getPage() const { return currentPage.load(); }
    /** Refreshes the ten views (after a project load). */
    void updateViews();

    /** Called after every page change, with the new page. */
    std::function<void(int)> onPageChanged;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    const juce::OwnedArray<CExecuterView>& getViews() const { return views; }
    juce::Viewport& getViewport() { return *viewport; }
    juce::Label& getPageLabel() { return *pageLabel; }

    std::atomic<int> currentPage { 1 };

private:
    juce::Grid grid;
    juce::OwnedArray<CExecuterView> views;
    std::unique_ptr<juce::Viewport> viewport;
    juce::Component* content = nullptr; // owned by the viewport
    std::unique_ptr<juce::TextButton> pageUpButton;
    std::unique_ptr<juce::TextButton> pageDownButton;
    std::unique_ptr<juce::Label> pageLabel;
    int contentWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CExecuterCustomView)
};
