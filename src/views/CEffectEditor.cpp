/*
 * Builds the controls for one effect line and moves values both ways between them and that line.
 * The callbacks that edit a line look it up through getCurrentEffectUnit() each time and pass the
 * new value to CEffectLines, so nothing is cached when the selection moves. In the other direction
 * update() reads the line into the controls without notifying them, which keeps a display refresh
 * from coming back as an edit. The ways of closing the dialog meet in the modal callback set up by
 * show(), where the result number picks onOK or onCancel.
 */
#include "views/CEffectEditor.h"

#include "app/CFocusReturn.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "fixtures/CParameter.h"
#include "playback/CEffectEditorHook.h"
#include "views/CEffectLines.h"

namespace
{
constexpr juce::uint32 kDialogBackground = 0xff1c252c;
constexpr juce::uint32 kRowText = 0xfff8fafb;
constexpr int kDuplicateItem = 1;
} // namespace

CEffectEditor::CEffectEditor(juce::WeakReference<CEffect> editedEffect, CEffectUnit::Ptr unit,
                             const juce::String& targetType)
{
    if (auto* edited = editedEffect.get())
    {
        effect = CObjectRef<CEffect>(CEngine::sharedInstance()->effects, edited);
        // This pointer doubles as the mode flag: isEffectMode() tests it. In the same way
        // cancelButton stays null in this branch, and resized() and keyPressed() rely on that.
        unitList = std::make_unique<juce::ListBox>("lines", this);
        addAndMakeVisible(*unitList);
        unitList->updateContent();
        makeButton(addLineButton, *this, "+").setTooltip("Add effect line");
        makeButton(removeLineButton, *this, "-").setTooltip("Remove selected effect line");
        makeButton(okButton, *this, "Done");
    }
    else
    {
        standaloneUnit = unit;
        if (standaloneUnit == nullptr)
        {
            standaloneUnit = new CEffectUnit();
            standaloneUnit->targetType = targetType;
        }
        makeButton(okButton, *this, "Confrim");
        makeButton(cancelButton, *this, "Cancel");
    }

    // Must exist before the make... helpers run, since they add the line's controls to this group.
    // It starts hidden and is shown by update() once there is a current line.
    lineGroup = std::make_unique<juce::GroupComponent>("line", "Effect Line:");
    lineGroup->setColour(juce::GroupComponent::outlineColourId, juce::Colour(kLineColour));
    addChildComponent(*lineGroup);

    attachLabel(makeTextEditor(fixturesEditor), "Fixtures:");
    makeButton(takeSelectionButton, *lineGroup, "Take Selection");
    makeButton(shuffleButton, *lineGroup, "Shuffle");
    attachLabel(makeButton(targetButton, *lineGroup, {}), "Target:");

    sourceCombo = std::make_unique<juce::ComboBox>("source");
    // Item IDs start at 1 because JUCE keeps 0 for "nothing selected"; update() therefore adds 1
    // to the stored source type.
    sourceCombo->addItemList(CEffectLines::sourceNames(), 1);
    sourceCombo->addListener(this);
    lineGroup->addAndMakeVisible(*sourceCombo);
    attachLabel(*sourceCombo, "Source:");

    curveEditor = std::make_unique<VCurveEditorView>(this);
    curveEditor->setSize(300, 100);
    lineGroup->addAndMakeVisible(*curveEditor);
    curveEditor->getMapDataFromAudioSide();

    // The range of the source: at most eight characters of digits and the decimal point.
    for (auto* field : { &makeTextEditor(highValueEditor), &makeTextEditor(lowValueEditor) })
        field->setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(8, "0.123456789"), true);

    makeSlider(speedSlider, 0.0, 300.0, 0.1, "Speed:");
    makeToggle(speedMasterToggle, "Use master speed");
    makeSlider(rateSlider, 0.1, 10.0, 0.001, "Rate:");
    makeToggle(oneShotToggle, "Oneshot");
    makeToggle(relativeToggle, "Relative");
    attachLabel(makeTextEditor(phaseEditor), "Phase:");
    makeToggle(symmetricToggle, "Symmetric");
    makeSlider(blockSlider, 0.0, 99.0, 1.0, "Block:");
    makeSlider(groupSlider, 0.0, 99.0, 1.0, "Group:");

    directionCombo = std::make_unique<juce::ComboBox>("direction");
    directionCombo->addItem("Forward", 1);
    directionCombo->addItem("Backward", 2);
    directionCombo->addListener(this);
    lineGroup->addAndMakeVisible(*directionCombo);
    attachLabel(*directionCombo, "Direction:");
    makeToggle(bounceToggle, "Bounce");

    // Comes after all controls are made, because setSize() calls resized(), which places them
    // through their pointers without checking most of them.
    setSize(700, isEffectMode() ? 600 : 550);

    if (isEffectMode() && getNumRows() > 0)
        unitList->selectRow(0);
    // Covers the cases in which no row was selected above: unit mode and an effect without lines.
    // Selecting a row already updates through selectedRowsChanged().
    update();
}

CEffectEditor::~CEffectEditor()
{
    // The list box is a member and is destroyed after this body, so it must not keep a pointer to
    // the editor as its model until then.
    if (unitList != nullptr)
        unitList->setModel(nullptr);
    // The labels first: they watch the controls they are attached to.
    labels.clear();
}

juce::DialogWindow* CEffectEditor::show(juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit,
                                        juce::String targetType, OnOK onOK, OnCancel onCancel)
{
    auto* editor = new CEffectEditor(std::move(effect), std::move(unit), targetType);
    juce::Component::SafePointer<CEffectEditor> safeEditor(editor);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(editor);
    options.dialogTitle = "Effect Editor";
    options.dialogBackgroundColour = juce::Colour(kDialogBackground);
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    const CFocusReturn focus; // before the window shows and takes the focus
    auto* window = options.launchAsync();
    // Runs before the window (and the editor with it) is deleted.
    juce::ModalComponentManager::getInstance()->attachCallback(
        window, juce::ModalCallbackFunction::create([safeEditor, onOK, onCancel](int result) {
            // closeWith(1) is the way to a non-zero result here. The title bar's close button ends
            // with 0 and so counts as cancelling, in effect mode too, where there is no Cancel
            // button.
            if (result != 0)
            {
                if (onOK)
                    onOK(safeEditor != nullptr ? safeEditor->getCurrentEffectUnit() : CEffectUnit::Ptr());
            }
            else if (onCancel)
                onCancel();
        }));
    focus.giveBackWhenDismissed(*window);
    return window;
}

void CEffectEditor::installHook()
{
    CEffectEditorHook::install([](juce::WeakReference<CEffect> effect, CEffectUnit::Ptr unit, juce::String text,
                                  CEffectEditorHook::OnOK onOK, CEffectEditorHook::OnCancel onCancel) {
        // The returned window can be dropped, since a window from launchAsync() deletes itself
        // when it is dismissed.
        show(std::move(effect), std::move(unit), std::move(text), std::move(onOK), std::move(onCancel));
    });
}

// Holds the effect while its array is read under the array's own lock. The returned pointer keeps
// the unit alive after the lock is released, even if the line is removed meanwhile. A row of -1,
// which the list box gives for no selection, returns null before the array is touched.
CEffectUnit::Ptr CEffectEditor::lineAt(int row) const
{
    const auto e = effect.get();
    if (e == nullptr || row < 0)
        return nullptr;
    const juce::ScopedLock sl(e->units.getLock());
    return e->units[row];
}

CEffectUnit::Ptr CEffectEditor::getCurrentEffectUnit() const
{
    if (!isEffectMode())
        return standaloneUnit;
    return lineAt(unitList->getSelectedRow(0));
}

// Safe to repeat at any time for the line's values, as it only reads them; callers use it after
// the selection or the line's targets have changed.
void CEffectEditor::update()
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
    {
        lineGroup->setVisible(false);
        return;
    }
    lineGroup->setVisible(true);
    curveEditor->getMapDataFromAudioSide();

    targetButton->setButtonText(unit->targetType);
    showText(*highValueEditor, CEffectLines::formatSourceValue(unit->sourceHighValue.load()));
    showText(*lowValueEditor, CEffectLines::formatSourceValue(unit->sourceLowValue.load()));
    // Stored type 0 selects item ID 1, and the direction below is shifted in the same way.
    // comboBoxChanged() takes the 1 off again for the direction.
    sourceCombo->setSelectedId(unit->sourceType.load() + 1, juce::dontSendNotification);
    // Without dontSendNotification the slider would report its own rounded or limited value as an
    // edit: a stored speed of 400 shows as 300, the top of the range, while the line keeps 400.
    speedSlider->setValue(unit->speed.load(), juce::dontSendNotification);
    rateSlider->setValue(unit->rate.load(), juce::dontSendNotification);
    speedMasterToggle->setToggleState(unit->useSpeedMaster.load(), juce::dontSendNotification);
    showText(*fixturesEditor, CEffectLines::formatFixtures(CEffectLines::targetsOf(*unit)));
    blockSlider->setValue(unit->block.load(), juce::dontSendNotification);
    groupSlider->setValue(unit->group.load(), juce::dontSendNotification);
    symmetricToggle->setToggleState(unit->symmetric.load(), juce::dontSendNotification);
    oneShotToggle->setToggleState(unit->oneShot.load(), juce::dontSendNotification);
    relativeToggle->setToggleState(unit->relative.load(), juce::dontSendNotification);
    showText(*phaseEditor, CEffectLines::formatPhases(CEffectLines::phasesOf(*unit)));
    directionCombo->setSelectedId(unit->direction.load() + 1, juce::dontSendNotification);
    bounceToggle->setToggleState(unit->bounce.load(), juce::dontSendNotification);
}

void CEffectEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    if (isEffectMode())
    {
        unitList->setBounds(10, 10, 150, h - 60);
        addLineButton->setBounds(10, unitList->getBottom() + 10, 30, 30);
        removeLineButton->setBounds(50, unitList->getBottom() + 10, 30, 30);
        lineGroup->setBounds(180, 10, 500, h - 60);
    }
    else
    {
        lineGroup->setBounds(20, 10, 660, h - 60);
    }

    // The positions below are relative to the group, not to the dialog. In effect mode the group
    // is 500 wide, so the fixtures field takes 500 - 280 = 220 and ends at 290, "Take Selection"
    // covers 300 to 400 and "Shuffle" 410 to 470. The 70 on the left leaves room for the attached
    // labels.
    const int g = lineGroup->getWidth();
    fixturesEditor->setBounds(70, 20, g - 280, 25);
    takeSelectionButton->setBounds(fixturesEditor->getRight() + 10, 20, 100, 25);
    shuffleButton->setBounds(takeSelectionButton->getRight() + 10, 20, 60, 25);
    targetButton->setBounds(70, 60, g - 100, 30);
    sourceCombo->setBounds(70, 100, g - 200, 30);
    curveEditor->setBounds(70, 140, g - 200, 100);
    highValueEditor->setBounds(curveEditor->getRight() + 10, 140, 50, 20);
    lowValueEditor->setBounds(curveEditor->getRight() + 10, 220, 50, 20);
    speedSlider->setBounds(70, 250, 200, 30);
    speedMasterToggle->setBounds(280, 250, 150, 30);
    rateSlider->setBounds(450, 250, 50, 30);
    oneShotToggle->setBounds(70, 300, 80, 30);
    relativeToggle->setBounds(170, 300, 80, 30);
    phaseEditor->setBounds(70, 350, g - 200, 25);
    symmetricToggle->setBounds(phaseEditor->getRight() + 10, 350, 100, 25);
    blockSlider->setBounds(70, 390, 100, 30);
    groupSlider->setBounds(250, 390, 100, 30);
    directionCombo->setBounds(70, 430, 200, 30);
    bounceToggle->setBounds(290, 430, 100, 30);

    // Unit mode has two buttons at the right edge; in effect mode "Done" takes the outer place
    // alone.
    if (cancelButton != nullptr)
    {
        okButton->setBounds(w - 200, h - 45, 80, 35);
        cancelButton->setBounds(w - 100, h - 45, 80, 35);
    }
    else
    {
        okButton->setBounds(w - 100, h - 45, 80, 35);
    }
}

bool CEffectEditor::keyPressed(const juce::KeyPress& key)
{
    // The fields pass Return and Escape on to here. Handled as keys rather than as button
    // shortcuts, which would click once more when the key comes up, after the dialog has gone.
    if (key == juce::KeyPress::returnKey)
    {
        closeWith(1);
        return true;
    }
    // With no Cancel button Escape is left unhandled and goes on to the window, which closes
    // itself on that key with result 0.
    if (key == juce::KeyPress::escapeKey && cancelButton != nullptr)
    {
        closeWith(0);
        return true;
    }
    return false;
}

// exitModalState() only asks for the end: JUCE runs the modal callback and deletes the window
// later from the message loop, so the key or button handler that called this can still return.
// Outside a dialog window nothing happens.
void CEffectEditor::closeWith(int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(result);
}

// The dialog and list buttons come first because they work without a current line. Buttons that
// the present mode lacks are null pointers and match no sender. A toggle has already flipped when
// JUCE calls this, so getToggleState() is the new value to store.
void CEffectEditor::buttonClicked(juce::Button* button)
{
    if (button == okButton.get())
    {
        closeWith(1);
        return;
    }
    if (button == cancelButton.get())
    {
        closeWith(0);
        return;
    }
    if (button == addLineButton.get())
    {
        if (const auto e = effect.get())
        {
            CEffectLines::addLine(*e);
            // The list box must count its rows again before the selection, as it ignores a row
            // number beyond the count it knows.
            unitList->updateContent();
            unitList->selectRow(getNumRows() - 1);
        }
        return;
    }
    if (button == removeLineButton.get())
    {
        if (const auto e = effect.get())
        {
            if (auto unit = getCurrentEffectUnit())
                CEffectLines::removeLine(*e, *unit);
            unitList->updateContent();
            // Rows behind a removed line move up, so a kept selection would silently mean the next
            // line: after removing row 1 of three, the former row 2 would be selected and a second
            // "-" would hit it.
            unitList->deselectAllRows();
            update();
        }
        return;
    }

    // Everything below edits a line, so without a current one the click has no effect.
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return;
    if (button == targetButton.get())
        showTypeMenu();
    else if (button == takeSelectionButton.get())
    {
        CEffectLines::takeSelection(*unit);
        // The targets changed without the field being typed in, so the field has to be filled
        // again from the line.
        update();
    }
    else if (button == shuffleButton.get())
    {
        CEffectLines::shuffleTargets(*unit);
        update();
    }
    else if (button == speedMasterToggle.get())
        CEffectLines::set(unit->useSpeedMaster, button->getToggleState());
    else if (button == oneShotToggle.get())
        CEffectLines::set(unit->oneShot, button->getToggleState());
    else if (button == relativeToggle.get())
        CEffectLines::set(unit->relative, button->getToggleState());
    else if (button == symmetricToggle.get())
        CEffectLines::set(unit->symmetric, button->getToggleState());
    else if (button == bounceToggle.get())
        CEffectLines::set(unit->bounce, button->getToggleState());
}

// Hears the operator's changes only, as update() sets the sliders silently. Block and group move
// in steps of 1, so the cast to int loses no fraction.
void CEffectEditor::sliderValueChanged(juce::Slider* slider)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return;
    if (slider == speedSlider.get())
        CEffectLines::set(unit->speed, (float) slider->getValue());
    else if (slider == rateSlider.get())
        CEffectLines::set(unit->rate, (float) slider->getValue());
    else if (slider == blockSlider.get())
        CEffectLines::set(unit->block, (int) slider->getValue());
    else if (slider == groupSlider.get())
        CEffectLines::set(unit->group, (int) slider->getValue());
}

void CEffectEditor::showText(juce::TextEditor& field, const juce::String& text)
{
    field.setText(text, false);
    shownTexts[&field] = text;
}

// The first differing text removes the entry, and a field without an entry counts as typed in.
// With "1" shown, typing "12" erases the entry; going back to "1" then returns false, so 1 is
// written and the line does not stay at 12.
bool CEffectEditor::stillShown(juce::TextEditor& field)
{
    const auto shown = shownTexts.find(&field);
    if (shown == shownTexts.end())
        return false;
    if (shown->second == field.getText())
        return true;
    shownTexts.erase(shown);
    return false;
}

// Writes at each reported change, so half-typed text is parsed too. The field is not refilled from
// the parsed value, which would disturb the typing.
void CEffectEditor::textEditorTextChanged(juce::TextEditor& editor)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr || stillShown(editor))
        return;
    if (&editor == fixturesEditor.get())
        CEffectLines::setTargetFixtures(*unit, CEffectLines::parseFixtures(editor.getText()));
    else if (&editor == phaseEditor.get())
        CEffectLines::setPhases(*unit, CEffectLines::parsePhases(editor.getText()));
    else if (&editor == highValueEditor.get())
        CEffectLines::set(unit->sourceHighValue, CEffectLines::parseSourceValue(editor.getText()));
    else if (&editor == lowValueEditor.get())
        CEffectLines::set(unit->sourceLowValue, CEffectLines::parseSourceValue(editor.getText()));
}

void CEffectEditor::comboBoxChanged(juce::ComboBox* combo)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return;
    if (combo == directionCombo.get())
        CEffectLines::set(unit->direction, combo->getSelectedId() - 1);
    else if (combo == sourceCombo.get())
    {
        // Gets the item ID itself, 1 for the first source name, unlike the direction above, which
        // is stored from 0. The curve editor is then told to fetch the line's curve again.
        CEffectLines::chooseSource(*unit, combo->getSelectedId());
        curveEditor->getMapDataFromAudioSide();
    }
}

void CEffectEditor::showTypeMenu()
{
    juce::PopupMenu menu;
    CParameter::allParameterTypes(); // fills in the built-in types
    for (int category = eParameterCategoryDimmer; category <= eParameterCategoryControl; ++category)
    {
        juce::PopupMenu types;
        for (const auto& type : CParameter::allParameterTypes((eParameterCategory) category))
            types.addItem(CEffectLines::typeMenuID(type), type);
        menu.addSubMenu(kParameterCategoryNames[category], types);
    }

    juce::Component::SafePointer<CEffectEditor> self(this);
    // Holding the unit, not just its address, keeps the later comparison sound: no other unit can
    // appear at the same address while the menu is open.
    CEffectUnit::Ptr openedFor = getCurrentEffectUnit();
    CUIDialogService::get().showMenuAsync(menu, [self, openedFor](int result) {
        // A result of 0 means the menu was dismissed. If it was opened for row 0 and row 1 is
        // selected by the time of the answer, the units differ and the choice is dropped instead
        // of changing the wrong line.
        if (self == nullptr || result == 0 || openedFor == nullptr || self->getCurrentEffectUnit() != openedFor)
            return;
        const auto type = CEffectLines::typeForMenuID(result);
        if (type.isEmpty())
            return;
        self->targetButton->setButtonText(type);
        CEffectLines::setTargetType(*openedFor, type);
        // The rows paint the target type, so the list has to be redrawn; in unit mode there is no
        // list.
        if (self->unitList != nullptr)
            self->unitList->repaint();
    });
}

void CEffectEditor::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The list box can ask for a row it counted before the effect was deleted or lost lines; such
    // a row is left blank.
    auto unit = lineAt(rowNumber);
    if (unit == nullptr)
        return;
    if (rowIsSelected)
        g.fillAll(juce::Colour(kLineColour));
    g.setColour(juce::Colour(kRowText));
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(unit->targetType, 5, 0, width - 10, height, juce::Justification::centredLeft, true);
}

// A deleted effect counts as having no rows. The list box learns of a new count through
// updateContent(), so each change of the lines is followed by that call.
int CEffectEditor::getNumRows()
{
    const auto e = effect.get();
    return e != nullptr ? e->units.size() : 0;
}

// Runs for a cleared selection as well, in which case update() finds no line and hides the group.
// The row argument is not needed, since the list is asked directly.
void CEffectEditor::selectedRowsChanged(int)
{
    update();
}

void CEffectEditor::listBoxItemClicked(int, const juce::MouseEvent& e)
{
    if (!e.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    menu.addItem(kDuplicateItem, "Duplicate effect unit");
    // Waits for the answer, during which the effect can go or the selection move; the effect and
    // the line are therefore looked up after it. JUCE selects the clicked row before this
    // callback, so the current line is the clicked one.
    const int result = CUIDialogService::get().showMenu(menu);
    const auto owner = effect.get();
    auto unit = getCurrentEffectUnit();
    if (result != kDuplicateItem || owner == nullptr || unit == nullptr)
        return;
    CEffectLines::duplicateLine(*owner, *unit);
    unitList->updateContent();
    unitList->selectRow(getNumRows() - 1);
}

// A focused list box with a selected row uses up Return itself, so the key would not reach
// keyPressed(); this gives it the same result.
void CEffectEditor::returnKeyPressed(int)
{
    closeWith(1);
}

void CEffectEditor::setNeed2UpdateDragPointMap(VCurveEditorView*, std::vector<juce::Point<float>>& points,
                                               std::vector<float>& ratios)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return;
    CEffectLines::setCurve(*unit, points, ratios);
    // Shows the first source entry for a curve edited by hand. It is set silently, because a
    // notification would send comboBoxChanged() into chooseSource() for the curve just stored.
    sourceCombo->setSelectedId(1, juce::dontSendNotification);
}

std::vector<juce::Point<float>> CEffectEditor::getAudioSideDragPoints(VCurveEditorView*)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return {};
    // The copy for the caller is made before the lock is released, so it cannot mix points from
    // before and after a change made under curveLock.
    const juce::ScopedLock sl(unit->curveLock);
    return unit->points;
}

std::vector<float> CEffectEditor::getAudioSideCurveRatios(VCurveEditorView*)
{
    auto unit = getCurrentEffectUnit();
    if (unit == nullptr)
        return {};
    // Locked separately from the points, so the two copies are each whole but are not taken in one
    // step.
    const juce::ScopedLock sl(unit->curveLock);
    return unit->ratios;
}

// Takes the parent because the dialog's own buttons belong to the editor and stay visible, while a
// line's buttons sit in lineGroup and vanish with it when no line is current.
juce::TextButton& CEffectEditor::makeButton(std::unique_ptr<juce::TextButton>& button, juce::Component& parent,
                                            const juce::String& text)
{
    button = std::make_unique<juce::TextButton>(text);
    button->addListener(this);
    parent.addAndMakeVisible(*button);
    return *button;
}

juce::ToggleButton& CEffectEditor::makeToggle(std::unique_ptr<juce::ToggleButton>& toggle, const juce::String& text)
{
    toggle = std::make_unique<juce::ToggleButton>(text);
    toggle->addListener(this);
    lineGroup->addAndMakeVisible(*toggle);
    return *toggle;
}

juce::Slider& CEffectEditor::makeSlider(std::unique_ptr<juce::Slider>& slider, double low, double high, double step,
                                        const juce::String& label)
{
    slider = std::make_unique<juce::Slider>(juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    slider->setRange(low, high, step);
    slider->addListener(this);
    // Joins the group before the label is attached, so that the label finds a parent to go into.
    lineGroup->addAndMakeVisible(*slider);
    attachLabel(*slider, label);
    return *slider;
}

juce::TextEditor& CEffectEditor::makeTextEditor(std::unique_ptr<juce::TextEditor>& editor)
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setMultiLine(false);
    editor->setSelectAllWhenFocused(true); // a value is retyped, not edited
    // Return and Escape reach the editor, which closes the dialog with them.
    editor->setEscapeAndReturnKeysConsumed(false);
    editor->addListener(this);
    lineGroup->addAndMakeVisible(*editor);
    return *editor;
}

// The label places itself to the left of its owner and follows it when it moves, which is why
// resized() sets no label bounds. The array owns the labels until the destructor clears it.
void CEffectEditor::attachLabel(juce::Component& owner, const juce::String& text)
{
    auto* label = labels.add(new juce::Label({}, text));
    label->attachToComponent(&owner, true);
}
