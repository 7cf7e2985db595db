/*
 * Builds a row of executer views once and reuses it for every page, giving the views new
 * identifiers instead of recreating them. Buttons and outside callers all go through setPage,
 * which checks the range, updates the label and views, and then notifies the script engine and the
 * onPageChanged callback. The views sit in a content component that the viewport scrolls, and a
 * grid positions them inside it.
 */
#include "views/CExecuterCustomView.h"

#include "output/CScriptEngine.h"
#include "views/CExecuterGrid.h"

namespace
{
/** Scrolls the strip by its scroll bar only: Page Up and Page Down belong to the console's page
    commands, which the viewport would otherwise take to scroll sideways. */
class StripViewport : public juce::Viewport
{
public:
    bool keyPressed(const juce::KeyPress&) override { return false; }
};
}

CExecuterCustomView::CExecuterCustomView()
{
    setName("Executers");
    viewport = std::make_unique<StripViewport>();
    content = new juce::Component();
    viewport->setViewedComponent(content, true);
    viewport->setScrollBarsShown(false, true);
    addAndMakeVisible(*viewport);

    executergrid::configure(grid);

    pageUpButton = std::make_unique<juce::TextButton>("^");
    pageUpButton->addListener(this);
    pageUpButton->setWantsKeyboardFocus(false);
    addAndMakeVisible(*pageUpButton);
    pageDownButton = std::make_unique<juce::TextButton>("v");
    pageDownButton->addListener(this);
    pageDownButton->setWantsKeyboardFocus(false);
    addAndMakeVisible(*pageDownButton);

    pageLabel = std::make_unique<juce::Label>("Page", "1");
    pageLabel->setJustificationType(juce::Justification::centred);
    pageLabel->setFont(juce::Font(20.0f));
    pageLabel->setColour(juce::Label::textColourId, juce::Colour(0xffa9aaac));
    addAndMakeVisible(*pageLabel);

    for (int number = 1; number <= kViews; ++number)
    {
        auto* view = views.add(new CExecuterView(1, number));
        content->addAndMakeVisible(view);
        grid.items.add(executergrid::itemFor(*view));
        contentWidth += kViewWidth;
    }
    currentPage = 1;
}

CExecuterCustomView::~CExecuterCustomView()
{
    // The grid items refer to the views, so they go before the views are deleted.
    grid.items.clear();
    pageLabel.reset();
    pageDownButton.reset();
    pageUpButton.reset();
    viewport.reset(); // deletes the content, which no longer owns the views
    views.clear(true);
}

void CExecuterCustomView::setPage(int page)
{
    if (page < 1 || page > kPages || page == currentPage.load())
        return;
    // Stored before anyone is notified, so a listener that asks for the current page already gets
    // the new one.
    currentPage = page;
    pageLabel->setText(juce::String(page), juce::dontSendNotification);
    // The page goes into the upper 16 bits and the 1-based position into the lower: page 3, second
    // view is 196608 + 2 = 196610.
    for (int i = 0; i < views.size(); ++i)
        views[i]->setIdentifier((page << 16) | (i + 1));
    CScriptEngine::sharedInstance()->notifyCurrentPageChanged(page);
    if (onPageChanged)
        onPageChanged(page);
}

void CExecuterCustomView::updateViews()
{
    for (auto* view : views)
        view->update();
}

void CExecuterCustomView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    pageUpButton->setBounds(10, 10, 30, 30);
    pageDownButton->setBounds(10, h - 40, 30, 30);
    pageLabel->setBounds(5, 50, 40, h - 100);
    viewport->setBounds(40, 0, w - 40, h);
    content->setBounds(0, 0, contentWidth, h);
    // Coordinates are relative to the content, with a margin of 10 on each side. The lower bound
    // of 0 keeps the size from turning negative while the strip is less than 20 pixels high.
    grid.performLayout(juce::Rectangle<int>(10, 10, juce::jmax(0, contentWidth - 20), juce::jmax(0, h - 20)));
}

void CExecuterCustomView::buttonClicked(juce::Button* button)
{
    // No range check is needed here: on page 20 this asks for 21, which setPage ignores.
    if (button == pageUpButton.get())
        setPage(currentPage.load() + 1);
    else if (button == pageDownButton.get())
        setPage(currentPage.load() - 1);
}
