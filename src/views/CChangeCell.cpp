#include "views/CChangeCell.h"

#include "core/CEngine.h"
#include "fixtures/CParameterValueChange.h"
#include "views/CChangeEditor.h"

namespace
{
juce::Colour colourOfSource(const juce::String& sourceType)
{
    if (sourceType == kParameterValueChangeSource_Programmer || sourceType == kParameterValueChangeSource_Preset)
        return juce::Colour(0xffff3b30);
    if (sourceType == kParameterValueChangeSource_Cue)
        return juce::Colour(0xffffcc00);
    if (sourceType == kParameterValueChangeSource_Effect)
        return juce::Colour(0xff1badf8);
    return juce::Colour(0xffa9aaac);
}
} // namespace

CChangeCell::CChangeCell(CChangeEditor& owner, juce::WeakReference<CFixture> f, int id,
                         juce::WeakReference<CParameterValue> value, juce::WeakReference<CParameterValueChange> c,
                         const juce::String& type)
    : editor(&owner), parameterValue(std::move(value)), change(std::move(c)), fixture(std::move(f)), fixtureID(id),
      parameterType(type)
{
}

juce::ReferenceCountedObjectPtr<CFixture> CChangeCell::holdFixture() const
{
    auto held = CEngine::sharedInstance()->fixtures.find(fixtureID);
    // The weak reference only tells the cell's own fixture from a newcomer with its ID.
    return held != nullptr && held.get() == fixture.get() ? held : nullptr;
}

bool CChangeCell::isParameterCell() const
{
    return parameterValue != nullptr && change != nullptr;
}

juce::String CChangeCell::getText() const
{
    // The fixture is held for the whole use: an open on the project worker may empty the show.
    const auto f = holdFixture();
    if (f == nullptr)
        return {};
    // The value and a programmer change on its stack (which the render may delete) go only under
    // the fixture's values lock.
    const juce::ScopedLock vl(f->getValuesLock());
    if (auto* value = parameterValue.get())
    {
        auto* c = change.get();
        if (c == nullptr)
            return {};
        const auto sourceName = value->getSourceName();
        return value->parameter.name + " "
               + (sourceName.isNotEmpty() ? sourceName : juce::String(c->endValue * 100.0f, 1));
    }
    if (parameterValue.wasObjectDeleted())
        return {};
    return f->getName() + ":";
}

juce::Colour CChangeCell::getTextColour() const
{
    if (const auto f = holdFixture())
    {
        const juce::ScopedLock vl(f->getValuesLock());
        if (parameterValue.get() != nullptr)
        {
            if (auto* c = change.get())
                return colourOfSource(c->sourceType);
            return colourOfSource({});
        }
    }
    return juce::Colour(0xfff8fafb);
}

void CChangeCell::setSelected(bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    repaint();
}

void CChangeCell::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(pressed ? kPressedFill : kFill));
    g.setColour(juce::Colour(selected ? kSelectedOutline : kOutline));
    g.drawRect(getLocalBounds(), 1);
    const auto text = getText();
    setTooltip(text);
    g.setColour(getTextColour());
    g.drawText(text, juce::Rectangle<int>(5, 0, getWidth() - 10, getHeight()), juce::Justification::centredLeft,
               true);
}

void CChangeCell::mouseDown(const juce::MouseEvent& e)
{
    // The keys held at the press count, even when they are let go before the button.
    pressModifiers = e.mods;
    pressed = true;
    repaint();
}

void CChangeCell::mouseUp(const juce::MouseEvent& e)
{
    // The second click of a double click leaves the selection as the first one made it, so that a
    // double click opens the dialog over the cells selected before.
    if (auto* owner = editor.getComponent(); owner != nullptr && e.getNumberOfClicks() < 2)
    {
        auto& selection = owner->getLassoSelection();
        if (selection.isSelected(this))
            selection.deselect(this);
        else if (e.mods.isShiftDown() || e.mods.isCommandDown() || pressModifiers.isShiftDown()
                 || pressModifiers.isCommandDown())
            selection.addToSelection(this);
        else
            selection.selectOnly(this);
    }
    pressed = false;
    repaint();
}

void CChangeCell::mouseDoubleClick(const juce::MouseEvent&)
{
    if (auto* owner = editor.getComponent(); owner != nullptr && isParameterCell())
        owner->openChangeDialog(*this);
}
