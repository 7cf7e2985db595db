/*
 * Builds a horizontally scrolling strip of encoders, one for each offered parameter type that a
 * selected fixture has a value for, plus a colour picker on the colour page. A "selection" message
 * runs update(), which discards the strip's contents and builds them anew, while "dmxOutput"
 * refreshes the encoders already there. update() sums the widths into contentWidth and hands over
 * to resized(), which lays out the flex items. Calls from outside address the encoders by number,
 * starting at 1.
 */
#include "views/CControlView.h"

#include "app/CColorPicker.h"
#include "app/CLookAndFeel.h"
#include "core/CEngine.h"

namespace
{
const juce::Colour kHintColour { CLookAndFeel::kSecondaryText };
constexpr int kMinimumPickerEncoders = 3;

// With no growth and a minimum equal to the component's own size, an encoder keeps its natural
// width however wide the page is.
juce::FlexItem itemFor(juce::Component& c, int minWidth, int minHeight)
{
    juce::FlexItem item(c);
    item.minWidth = (float) minWidth;
    item.minHeight = (float) minHeight;
    item.flexGrow = 0.0f;
    item.flexShrink = 1.0f;
    item.flexBasis = 0.0f;
    return item;
}
} // namespace

CControlView::CControlView() : engine(*CEngine::sharedInstance())
{
    engine.programmer.addChangeListener(this);
    engine.addChangeListener(this);

    flexBox.flexDirection = juce::FlexBox::Direction::row;
    flexBox.flexWrap = juce::FlexBox::Wrap::noWrap;
    flexBox.alignContent = juce::FlexBox::AlignContent::stretch;
    flexBox.alignItems = juce::FlexBox::AlignItems::stretch;
    flexBox.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    strip = new juce::Component();
    viewport.setViewedComponent(strip, true);
    viewport.setScrollBarsShown(false, true);
    addAndMakeVisible(viewport);
}

CControlView::~CControlView()
{
    engine.programmer.removeChangeListener(this);
    engine.removeChangeListener(this);
    colourPicker.reset();
    parameterViews.clear();
}

void CControlView::update()
{
    // The flex items refer to the components deleted below, so they go first.
    flexBox.items.clear();
    publishEncoderCount(0); // a controller's thread must not reach encoders that are going
    for (int i = parameterViews.size(); --i >= 0;)
        parameterViews.remove(i);
    colourPicker.reset();
    contentWidth = 0;

    // Held while the strip is built: an open on the project worker may empty the show meanwhile.
    const auto selection = holdObjects(engine.fixtures, engine.programmer.selection);

    if (pageCategory != 0)
    {
        // Page 0 skips this and keeps the list its creator set. Categories from Focus upwards are
        // sorted by name; lower ones keep the order they are delivered in.
        parameterTypes = CParameter::allParameterTypes((eParameterCategory) pageCategory);
        if (pageCategory >= eParameterCategoryFocus)
            parameterTypes.sort();
    }

    int number = 1;
    for (const auto& type : parameterTypes)
    {
        juce::ReferenceCountedArray<CFixture> fixtures;
        for (auto* fixture : selection)
            if (fixture->getValue(type) != nullptr)
                fixtures.add(fixture);
        if (fixtures.isEmpty())
            continue;

        // The number advances only when an encoder is made, so numbering has no gaps: if the
        // second of three types is missing, the third becomes encoder 2.
        auto* view = parameterViews.add(new CParameterView(type, fixtures, number++));
        flexBox.items.add(itemFor(*view, view->getWidth(), view->getHeight()));
        contentWidth += view->getWidth();
        strip->addAndMakeVisible(view);
    }

    if (pageCategory == eParameterCategoryColor && parameterViews.size() >= kMinimumPickerEncoders
        && !selection.isEmpty())
    {
        colourPicker = std::make_unique<CColorPicker>();
        colourPicker->setSize(kPickerWidth, kPickerHeight);
        flexBox.items.add(itemFor(*colourPicker, kPickerWidth, kPickerHeight));
        contentWidth += kPickerWidth;
        strip->addAndMakeVisible(colourPicker.get());
    }

    // Published once the views exist, so the count matches the numbers getParameterView() can
    // resolve.
    publishEncoderCount(parameterViews.size());
    resized();
}

void CControlView::setEncoderValue(int i, float value)
{
    if (auto* view = getParameterView(i))
        view->setValue(value);
}

double CControlView::getEncoderKnobValue(int i)
{
    auto* view = getParameterView(i);
    return view != nullptr ? view->getKnob().getValue() : 0.0;
}

void CControlView::releaseEncoder(int i)
{
    if (auto* view = getParameterView(i))
        view->knobDoubleClicked(&view->getKnob());
}

CParameterView* CControlView::getParameterView(int number) const
{
    // The array returns null for an index outside it, so number 0 or one past the last encoder
    // gives null, which the callers test for.
    return parameterViews[number - 1];
}

void CControlView::changeListenerCallback(CChangeBroadcaster*, const juce::String& reason)
{
    if (reason == "selection")
        update();
    else if (reason == "dmxOutput")
        for (auto* view : parameterViews)
            view->update();
}

void CControlView::paint(juce::Graphics& g)
{
    if (!parameterViews.isEmpty())
        return;
    g.setColour(kHintColour);
    g.drawFittedText("Select fixtures that have this type of parameter to control", getLocalBounds(),
                     juce::Justification::centred, 1);
}

void CControlView::resized()
{
    viewport.setBounds(getLocalBounds());
    // The strip is as wide as its contents, not the page; the viewport scrolls whatever exceeds
    // its own width.
    strip->setBounds(0, 0, contentWidth, getHeight());
    flexBox.performLayout(strip->getLocalBounds());
    repaint();
}
