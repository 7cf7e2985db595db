/*
 * Draws the header of one executer and handles clicks on it. Only the executer's ID is kept;
 * painting, clicking, building the menu and applying its result each look the executer up again
 * and cope with its absence. A plain click hands this executer's cue list to the main executer,
 * while a popup click shows the menu from buildMenu and passes the chosen item ID to menuResult.
 * Those two functions share one numbering of items and must be changed together.
 */
#include "views/CExecuterHeader.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "playback/CCueList.h"
#include "playback/CExecuter.h"

namespace
{
constexpr juce::uint32 kBackground = 0xff1c252c;
constexpr juce::uint32 kText = 0xffa9aaac;
constexpr juce::uint32 kCurrentCue = 0xffffcc00;
constexpr juce::uint32 kProgress = 0xcc0161dc;
constexpr juce::uint32 kRowRule = 0x80a9aaac;
constexpr juce::uint32 kOutlineHighlighted = 0xfff8c84c;
constexpr juce::uint32 kOutline = 0xff646568;

// The page is in the upper 16 bits and the number in the lower, so 131075 (2 * 65536 + 3) reads
// "2.3".
juce::String executerNumber(int id)
{
    return juce::String((int) (int16_t) (id >> 16)) + "." + juce::String(id & 0xffff);
}

// The result is null for an ID of 0 or less, and callers test it before use.
juce::WeakReference<CExecuter> lookUp(int id)
{
    if (id <= 0)
        return {};
    return CEngine::sharedInstance()->getExecuter(id >> 16, id & 0xffff);
}
}

CExecuterHeader::CExecuterHeader(int id) : executerID(id) {}

void CExecuterHeader::resized()
{
    repaint();
}

void CExecuterHeader::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool small = h <= kSmallHeight;

    g.fillAll(juce::Colour(kBackground));
    g.setFont(juce::Font(small ? 13.0f : 18.0f));

    auto executer = lookUp(executerID);
    auto mainExecuter = CEngine::sharedInstance()->getMainExecuter();

    if (executer != nullptr)
    {
        g.setColour(juce::Colour(kText));
        if (small)
            g.drawFittedText(executerNumber(executerID), 2, 0, 25, 23, juce::Justification::topLeft, 1);
        if (w > 0)
            g.fillRect(0, 23, w, 1);

        if (auto list = executer->getCueList())
        {
            const auto name = list->getName().isNotEmpty() ? list->getName() : juce::String(list->getID());
            g.drawText(name, 1, 10, w - 2, 12, juce::Justification::bottomRight, true);

            const int current = list->currentCueIndex.load();
            const int count = list->cues.size();
            // The index counts from 0 and the display from 1: index 2 of 5 cues shows "3/5", and
            // no current cue shows "0/5".
            const auto position = juce::String(current >= 0 ? current + 1 : 0) + "/" + juce::String(count);

            int rowHeight = 14;
            int rows = 1;
            if (small)
            {
                g.drawFittedText(position, 0, h - 23, w, 23, juce::Justification::centredBottom, 1);
            }
            else
            {
                g.drawFittedText(position, 5, 0, w, 23, juce::Justification::centredLeft, 1);
                rowHeight = 25;
                // Counts the whole 25-pixel rows below the 23-pixel top area. A height of 100
                // gives 77 / 25 = 3 rows; below 48 not even one fits.
                rows = h < 48 ? 0 : (h - 23) / 25;
            }

            for (int i = 0; i < rows; ++i)
            {
                const int y = 23 + i * rowHeight;
                // with no current cue the first row stays empty: position -1 holds no cue
                const auto cue = list->cues.at(current + i); // held: the list may drop it meanwhile
                if (current + i >= 0 && cue != nullptr)
                {
                    // Row 0 holds the current cue and the rows below it the cues that follow. With
                    // index -1, row 1 shows the first cue, unhighlighted.
                    const bool isCurrent = i == 0 && current >= 0;
                    if (isCurrent)
                    {
                        g.setColour(juce::Colour(kCurrentCue));
                        g.fillRect(0, y, w, rowHeight);
                    }
                    const float progress = cue->progress.load();
                    // The bar appears only while a cue is part way: at 0.25 in a header 200 wide
                    // it covers 50 pixels. It is drawn over the row's highlight and under the
                    // name.
                    if (progress > 0.0f && progress < 1.0f)
                    {
                        g.setColour(juce::Colour(kProgress));
                        g.fillRect(0, y, juce::roundToInt((float) w * progress), rowHeight);
                    }
                    const auto stored = cue->CIdentifiedObject::getName(); // without the "Cue n" stand-in
                    const auto cueName = stored.isNotEmpty() ? stored : juce::String("Untitled");
                    g.setColour(isCurrent ? juce::Colours::black : juce::Colour(kText));
                    g.drawFittedText(cueName, 0, y, w, rowHeight, juce::Justification::centred, 1);
                }
                if (i < rows - 1)
                {
                    g.setColour(juce::Colour(kRowRule));
                    g.fillRect(0, y + rowHeight - 1, w, 1);
                }
            }
        }
        else if (executer->controlMode.load() == eExecuterControlMode_SpeedMaster)
        {
            g.drawFittedText("Speed", 2, 0, w - 4, 20, juce::Justification::centredRight, 1);
        }
    }

    // Marks another executer that has the main executer's cue list. The test against 0 keeps
    // executers without a list from matching each other.
    const bool highlighted = executer != nullptr && mainExecuter != nullptr && executer.get() != mainExecuter.get()
                             && executer->cueListID.load() != 0
                             && executer->cueListID.load() == mainExecuter->cueListID.load();
    g.setColour(juce::Colour(highlighted ? kOutlineHighlighted : kOutline));
    g.drawRect(getLocalBounds(), 1);
}

void CExecuterHeader::mouseUp(const juce::MouseEvent& e)
{
    // Releasing the mouse after a drag is not a click, so it neither opens the menu nor changes
    // the main executer.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    auto executer = lookUp(executerID);
    if (executer == nullptr)
        return;

    if (e.mods.isPopupMenu())
    {
        // The menu answers later, when this header may already be deleted; the safe pointer is
        // then null and the result is dropped.
        juce::Component::SafePointer<CExecuterHeader> self(this);
        CUIDialogService::get().showMenuAsync(buildMenu(), [self](int result) {
            if (self != nullptr)
                self->menuResult(result);
        });
    }
    else if (auto list = executer->getCueList())
    {
        if (auto mainExecuter = CEngine::sharedInstance()->getMainExecuter())
            mainExecuter->setCueListID(list->getID());
    }
    repaint();
}

juce::PopupMenu CExecuterHeader::buildMenu() const
{
    juce::PopupMenu menu;
    auto executer = lookUp(executerID);
    if (executer == nullptr)
        return menu;

    const auto control = executer->controlMode.load();
    auto list = executer->getCueList();

    menu.addSectionHeader("Executer: " + executerNumber(executerID));

    juce::PopupMenu lists;
    // Cue list IDs serve directly as item IDs, without a flag. menuResult takes whatever matches
    // no fixed item and no flag as such an ID.
    for (auto* cueList : CEngine::sharedInstance()->cueLists.snapshot())
        lists.addItem(cueList->getID(), cueList->getName(), true, cueList == list.get());
    juce::PopupMenu target;
    target.addSubMenu("cuelist", lists);
    target.addItem(kSpeedMaster, "Speed Master", true, control == eExecuterControlMode_SpeedMaster);
    if (control != eExecuterControlMode_None)
        target.addItem(kClearTarget, "Clear target");
    menu.addSubMenu("Control target", target);

    if (list != nullptr)
    {
        auto& programmer = CEngine::sharedInstance()->programmer;
        // Adding a cue is offered only when a list is assigned and the programmer holds modified
        // values. The lock covers just this check, not the building of the menu.
        bool holdsValues;
        {
            const juce::ScopedLock sl(programmer.modified.getLock());
            holdsValues = !programmer.modified.isEmpty();
        }
        if (holdsValues)
            menu.addItem(kAddCue, "Add cue to cuelist");
    }

    if (executerID >= 2)
        menu.addItem(kButtonOnly, "Button only", true, executer->buttonOnly.load());

    if (control != eExecuterControlMode_None)
    {
        // A button-only executer offers a mode for one button, the others for three.
        const int buttons = executer->buttonOnly.load() ? 1 : 3;
        for (int b = 0; b < buttons; ++b)
        {
            juce::PopupMenu modes;
            const int current = (int) executer->getButtonMode(b);
            // The loop relies on the mode values running from 0 without gaps up to this last one,
            // each with a name at the same index. A mode added after it would not be listed.
            for (int m = 0; m <= eExecuterButtonMode_Half; ++m)
                modes.addItem(kButtonModeFlag | (b << 16) | m, kExecuterButtonModeNames[m], true, current == m);
            // The item ID packs the button index from bit 16 up and the mode into the low bits,
            // beside the flag: button index 1 with mode 2 adds 65536 + 2.
            menu.addSubMenu("Button " + juce::String(b + 1) + " Mode", modes);
        }
        juce::PopupMenu faderModes;
        const int currentFader = (int) executer->faderMode.load();
        for (int f = 0; f <= eExecuterFaderMode_Speed; ++f)
            faderModes.addItem(kFaderModeFlag | f, kExecuterFaderModeNames[f], true, currentFader == f);
        menu.addSubMenu("Fader Mode", faderModes);
    }
    return menu;
}

// A dismissed menu gives 0 and changes nothing. The executer is looked up anew because it may have
// gone while the menu was open.
void CExecuterHeader::menuResult(int result)
{
    auto executer = lookUp(executerID);
    if (executer == nullptr || result <= 0)
        return;

    // The order of the tests matters: fixed items are compared whole first, then the flag bits are
    // checked, and the remainder is a cue list ID.
    if (result == kAddCue)
    {
        if (auto list = executer->getCueList())
            if (list->addCue())
                CEngine::sharedInstance()->projectModified = true;
    }
    else if (result == kClearTarget)
        executer->setMode(eExecuterControlMode_None);
    else if (result == kButtonOnly)
        executer->setButtonOnlyMode(!executer->buttonOnly.load());
    else if (result == kSpeedMaster)
        executer->setMode(eExecuterControlMode_SpeedMaster);
    else if ((result & kButtonModeFlag) != 0)
    {
        // Undoes the packing of buildMenu: bits 16 to 23 hold the button index and the low 8 bits
        // the mode. An index above 2 is ignored.
        const int b = (result >> 16) & 0xff;
        if (b <= 2)
            executer->setButtonMode(b, (eExecuterButtonMode) (result & 0xff));
    }
    else if ((result & kFaderModeFlag) != 0)
        executer->setFaderMode((eExecuterFaderMode) (result & 0xff));
    else
        executer->setCueListID(result);

    CEngine::sharedInstance()->projectModified = true;
    repaint();
}
