/*
 * Turns knob moves and list choices into programmer values for one parameter type and mirrors the
 * resulting value back into the same controls. The constructor picks the first fixture that has
 * the type and copies its parameter; on a refresh, updateKnob() and updateList() each take a
 * locked snapshot through readShown() and set their control without notification, so a refresh
 * does not feed back into the programmer. Edits apply to the programmer's selection at that
 * moment, not to the fixtures given to the constructor. Once listTouched is set, the list no
 * longer scrolls to follow the value.
 */
#include "views/CParameterView.h"

#include "app/CLookAndFeel.h"
#include "core/CEngine.h"
#include "core/CUtil.h"
#include "fixtures/CFixture.h"
#include "fixtures/CParameterValue.h"
#include "playback/CEffectEditorHook.h"
#include "views/CChangeDialogHook.h"

namespace
{
const juce::Colour kSecondaryTextColour { CLookAndFeel::kSecondaryText };
const juce::Colour kTextColour { CLookAndFeel::kText };
const juce::Colour kKnobFillColour { CLookAndFeel::kAccent };
const juce::Colour kKnobOutlineColour { 0xff2c363c };
const juce::Colour kTextFieldColour { CLookAndFeel::kDisabled };
const juce::Colour kListBackgroundColour { CLookAndFeel::kPanelBackground };
const juce::Colour kSelectedRowColour { 0xff515254 };
const juce::Colour kSelectedRowUnfocusedColour { 0x99515254 };

constexpr int kRowHeight = 25;
constexpr int kListWidth = 160;
constexpr int kTextBoxWidth = 70;
constexpr int kTextBoxHeight = 20;
constexpr int kTooltipNameLength = 21;

/** The step of the knob: two decimals of per cent for a 16-bit parameter, one otherwise. */
double knobStep(const CParameter& parameter)
{
    // Both channels must be set for the fine step: coarse 1 with fine 2 gives 0.01, coarse 1 with
    // fine 0 gives 0.1.
    return parameter.channel.coarse >= 1 && parameter.channel.fine != 0 ? 0.01 : 0.1;
}
} // namespace

CParameterView::CParameterView(const juce::String& type, const juce::ReferenceCountedArray<CFixture>& fixtures,
                               int number)
    : engine(*CEngine::sharedInstance()), parameterType(type)
{
    nameLabel.setText(type, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(nameLabel);

    indexLabel.setText(juce::String(number), juce::dontSendNotification);
    indexLabel.setJustificationType(juce::Justification::centredLeft);
    indexLabel.setColour(juce::Label::textColourId, kSecondaryTextColour);
    addAndMakeVisible(indexLabel);

    knob.setRange(0.0, 100.0, 0.1);
    knob.delegate = this;
    knob.setColour(juce::Slider::rotarySliderFillColourId, kKnobFillColour);
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, kKnobOutlineColour);
    knob.setColour(juce::Slider::textBoxOutlineColourId, kTextFieldColour);
    knob.setColour(juce::Slider::textBoxTextColourId, kTextColour);
    knob.setSource({}, {});
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, true, kTextBoxWidth, kTextBoxHeight);
    knob.addListener(this);
    addAndMakeVisible(knob);

    optionList.setModel(this);
    optionList.setColour(juce::ListBox::backgroundColourId, kListBackgroundColour);
    optionList.setRowHeight(kRowHeight);
    addAndMakeVisible(optionList);

    for (auto* fixture : fixtures)
    {
        // The values lock covers the lookup and the copy of the parameter, because the raw pointer
        // is not kept beyond this block.
        const juce::ScopedLock vl(fixture->getValuesLock());
        auto* value = fixture->getValue(parameterType).get();
        if (value == nullptr)
            continue;
        shownFixture = CObjectRef<CFixture>(engine.fixtures, fixture);
        parameter = value->parameter;
        break;
    }
    // Visibility has to be settled before setSize(), because resized() divides the width by
    // whether the list is visible. With options the view is 270 wide and the knob gets 270 - 170 =
    // 100, the same as without a list.
    optionList.setVisible(!parameter.options.isEmpty());
    setSize(parameter.options.isEmpty() ? kWidth : kWidthWithOptions, kHeight);

    nameLabel.setText(parameter.name, juce::dontSendNotification);
    updateKnob();
    updateList();
}

CParameterView::~CParameterView()
{
    // The knob and the list are members and outlive this body, so they are cut off from the view
    // before it is torn down.
    knob.removeListener(this);
    knob.delegate = nullptr;
    optionList.setModel(nullptr);
}

void CParameterView::update()
{
    nameLabel.setText(parameter.name, juce::dontSendNotification);
    updateKnob();
    updateList();
}

void CParameterView::refreshAll()
{
    update();
}

void CParameterView::setValue(float value)
{
    engine.programmer.setValue(value, parameterType);
}

void CParameterView::sliderValueChanged(juce::Slider*)
{
    // The knob counts in per cent, the programmer from 0 to 1: 37.5 becomes 0.375.
    engine.programmer.setValue((float) (knob.getValue() / 100.0), parameterType);
}

bool CParameterView::readShown(Shown& shown) const
{
    // Held for the read: an open on the project worker may empty the show meanwhile; the values
    // are read under their lock, since a new profile rebuilds them on any thread.
    const auto fixture = shownFixture.get();
    if (fixture == nullptr)
        return false;
    const juce::ScopedLock vl(fixture->getValuesLock());
    auto* value = fixture->getValue(parameterType).get();
    if (value == nullptr)
        return false;
    // Copies let the callers work on the controls after the lock and the fixture have been let go.
    shown.nominal = value->getNominalValue();
    shown.sourceType = value->getSourceType();
    shown.sourceName = value->getSourceName();
    shown.programmed = value->isLatestChangeVolatileType();
    return true;
}

void CParameterView::updateKnob()
{
    Shown value;
    if (!readShown(value))
        return;
    const float x = value.nominal;
    // The step comes before the value, since the slider rounds to its interval: at a step of 0.1,
    // 33.33 would snap to 33.3.
    knob.setRange(0.0, 100.0, knobStep(parameter));

    bool fanningThisType;
    {
        // Both fan fields are read under one lock so that they belong together, and the lock is
        // released before the slider is touched.
        const juce::ScopedLock sl(engine.programmer.getLock());
        fanningThisType = engine.programmer.fanMode != 0 && engine.programmer.fanType == parameterType;
    }
    // While the type is fanned the knob stays where the operator left it.
    if (!fanningThisType)
        knob.setValue(x * 100.0, juce::dontSendNotification);

    knob.setSource(value.sourceType, value.sourceName);
}

void CParameterView::updateList()
{
    Shown value;
    if (!optionList.isVisible() || !readShown(value))
        return;
    const float x = value.nominal;
    {
        // Updating the content can move the viewport, which would otherwise count as the
        // operator's scroll.
        const juce::ScopedValueSetter<bool> own(movingListItself, true);
        optionList.updateContent();
    }
    // A negative row leaves the set empty, which clears the selection. The end of the range is
    // exclusive, so row 3 is added as 3 to 4.
    const int row = parameter.value2optionIndex(x);
    juce::SparseSet<int> rows;
    if (row >= 0)
        rows.addRange({ row, row + 1 });
    // With a notification, selectedRowsChanged() would program the start of the option's range
    // over the current value.
    optionList.setSelectedRows(rows, juce::dontSendNotification);
    if (!listTouched)
        scrollListTo(row);
}

void CParameterView::scrollListTo(int row)
{
    if (row < 0)
        return;
    const juce::ScopedValueSetter<bool> own(movingListItself, true);
    optionList.scrollToEnsureRowIsOnscreen(row);
}

void CParameterView::knobDoubleClicked(CParameterKnob*)
{
    Shown value;
    if (!readShown(value))
        return;
    // Three cases: a programmed value is released, an unprogrammed 0 goes to full, and any other
    // value, such as 0.4 from a cue, is left alone.
    if (value.programmed)
    {
        release();
        return;
    }
    if (value.nominal == 0.0f)
        engine.programmer.setValue(1.0f, parameterType);
}

void CParameterView::releaseChange(CParameterKnob* k)
{
    knobDoubleClicked(k);
}

void CParameterView::release()
{
    auto& programmer = engine.programmer;
    // Held for the walk: an open on the project worker may empty the show meanwhile.
    for (auto* fixture : holdObjects(engine.fixtures, programmer.selection))
    {
        auto released = fixture->getValue(parameterType);
        if (released != nullptr)
            released->removeChangesFromSource(kParameterValueChangeSource_Programmer, 0, 0, 0.0f, -1.0f);

        // The fixture stays in the programmer's modified list while another of its values still
        // has a volatile latest change: releasing pan while tilt is programmed keeps the ID
        // listed.
        bool stillProgrammed = false;
        {
            const juce::ScopedLock vl(fixture->getValuesLock());
            for (auto* other : fixture->values)
                if (other != released.get() && other->isLatestChangeVolatileType())
                    stillProgrammed = true;
        }
        if (!stillProgrammed)
        {
            // The values lock ended with the block above, so this method does not hold the two
            // locks together.
            const juce::ScopedLock sl(programmer.modified.getLock());
            programmer.modified.removeFirstMatchingValue(fixture->getID());
        }
    }
    // Sent once after the loop, so that listeners are told when the whole selection has been
    // handled and not fixture by fixture.
    programmer.sendChangeMessage("modified");
    refreshAll();
}

void CParameterView::setAsDefault(CParameterKnob*)
{
    // The default is taken from the knob's position, so every selected fixture that has the type
    // gets the same number: 50 per cent is stored as 0.5.
    const float newDefault = (float) (knob.getValue() / 100.0);
    bool changed = false;
    for (auto* fixture : holdObjects(engine.fixtures, engine.programmer.selection))
    {
        const juce::ScopedLock vl(fixture->getValuesLock());
        if (auto* value = fixture->getValue(parameterType).get())
        {
            value->defaultOverride = newDefault;
            changed = true;
        }
    }
    // The override is saved with the fixture and is what the output falls back to.
    if (changed)
    {
        engine.projectModified = true;
        engine.dmxDirty = true;
    }
}

void CParameterView::openAdvancedEditor(CParameterKnob*)
{
    // The pointer goes null if the view is deleted while the dialog is up, and the refresh is then
    // skipped.
    juce::Component::SafePointer<CParameterView> self(this);
    CChangeDialogHook::show(engine.programmer.getChangeData(), parameterType,
                            holdObjects(engine.fixtures, engine.programmer.selection),
                            [self] {
                                if (self != nullptr)
                                    self->refreshAll();
                            },
                            nullptr);
}

void CParameterView::openEffectEditor(CParameterKnob*)
{
    CEffectUnit::Ptr unit;
    const auto selected = holdObjects(engine.fixtures, engine.programmer.selection);
    // Only the first selected fixture is asked, and only for its latest change. Without a
    // selection, a value or a change, unit stays null and the editor is opened with no unit.
    if (auto* fixture = selected.getFirst().get())
    {
        const juce::ScopedLock vl(fixture->getValuesLock());
        if (auto* value = fixture->getValue(parameterType).get())
            if (auto* top = value->changes.getLast())
                unit = top->effectUnit;
    }

    juce::Component::SafePointer<CParameterView> self(this);
    CEffectEditorHook::show(nullptr, unit, parameterType,
                            [self, unit, this](CEffectUnit::Ptr edited) {
                                // The callback also captures the bare this pointer, so this check
                                // has to come before any member is used.
                                if (self == nullptr)
                                    return;
                                // A unit edited in place already runs in the changes that share it.
                                if (edited != nullptr && edited != unit)
                                    engine.programmer.setEffect(edited);
                                refreshAll();
                            },
                            nullptr);
}

void CParameterView::paint(juce::Graphics& g)
{
    g.setColour(kSecondaryTextColour);
    // A line one pixel wide at the left edge, 10 pixels short at top and bottom: 130 long at a
    // height of 150. The lower bound keeps a view under 20 pixels high from giving a negative
    // length.
    g.fillRect(0, 10, 1, juce::jmax(0, getHeight() - 20));
}

void CParameterView::resized()
{
    // Resizing the list moves its viewport, and listWasScrolled() must not take that for the
    // operator's doing.
    const juce::ScopedValueSetter<bool> own(movingListItself, true);
    indexLabel.setBounds(0, 10, 25, 15);
    nameLabel.setBounds(8, 10, getWidth() - 16, 15);
    knob.setBounds(0, 25, optionList.isVisible() ? getWidth() - (kListWidth + 10) : getWidth(), getHeight() - 35);
    optionList.setBounds(knob.getRight(), 35, kListWidth, getHeight() - 45);
    if (optionList.getSelectedRow() >= 0)
        optionList.scrollToEnsureRowIsOnscreen(optionList.getSelectedRow());
}

// An option's start is a raw DMX step, and this divisor turns it into 0 to 1: with 8 bits, step
// 128 gives 128 / 255, about 0.502. The fine channel is tested first because a 16-bit parameter
// has a coarse channel as well.
float CParameterView::optionScale() const
{
    if (parameter.channel.fine != 0)
        return 65535.0f;
    if (parameter.channel.coarse != 0)
        return 255.0f;
    return 1.0f;
}

int CParameterView::getNumRows()
{
    return parameter.options.size();
}

void CParameterView::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list box also asks for the empty rows below the last option to be painted, so the index
    // has to be checked before it is used.
    if (!juce::isPositiveAndBelow(row, parameter.options.size()))
        return;
    const auto& option = parameter.options.getReference(row);

    // Passing true counts focus in a child as well, so the stronger colour shows while the list
    // itself has the focus.
    if (selected)
        g.fillAll(hasKeyboardFocus(true) ? kSelectedRowColour : kSelectedRowUnfocusedColour);

    int indent = 0;
    const juce::Rectangle<float> square(2.0f, 2.0f, (float) (height - 4), (float) (height - 4));
    // A gobo image wins over a colour, and a colour with zero alpha counts as none. Either picture
    // moves the text right by the row height: at 25 the square is 21 wide and the text starts at
    // 27.
    if (option.gobo.isValid())
    {
        g.drawImage(option.gobo, square);
        indent = height;
    }
    else if (juce::Colour(option.color).getAlpha() != 0)
    {
        g.setColour(juce::Colour(option.color));
        g.fillEllipse(square);
        indent = height;
    }

    juce::Justification justification = juce::Justification::centredLeft;
    if (option.isHeading())
    {
        g.setFont(juce::Font(11.0f, juce::Font::italic));
        g.setColour(kTextColour);
        justification = juce::Justification::centred;
    }
    else
    {
        g.setFont(juce::Font(15.0f, juce::Font::plain));
        g.setColour(kSecondaryTextColour);
    }
    g.drawText(option.name, 2 + indent, 0, width - 4 - indent, height, justification, true);
}

juce::String CParameterView::getTooltipForRow(int row)
{
    if (!juce::isPositiveAndBelow(row, parameter.options.size()))
        return {};
    const auto& name = parameter.options.getReference(row).name;
    // Names of 21 characters or more are given as the tooltip; a shorter one returns an empty
    // string, which shows none.
    return name.length() >= kTooltipNameLength ? name : juce::String();
}

void CParameterView::selectedRowsChanged(int row)
{
    if (juce::isPositiveAndBelow(row, parameter.options.size()))
    {
        const auto& option = parameter.options.getReference(row);
        // An option programs the start of its range. A heading sets nothing, yet choosing it still
        // counts as touching the list.
        if (!option.isHeading())
            engine.programmer.setValue((float) option.from / optionScale(), parameterType);
    }
    listTouched = true;
}

void CParameterView::listWasScrolled()
{
    // Scrolls made by the view itself run with the flag set, so only other scrolls stop
    // updateList() from following the value.
    if (!movingListItself)
        listTouched = true;
}
