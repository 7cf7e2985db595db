/*
 * Draws one sequence event as a box and turns mouse actions on it into selection changes, drags
 * and menu requests. The note moves only itself; its delegate moves the other selected notes and
 * carries out cut, copy and delete for the whole selection. The selection set is shared by the
 * notes and holds plain pointers to them, so it must outlive them.
 */
#include "views/CSequenceNoteView.h"

#include "app/CLookAndFeel.h"
#include "app/CUIDialogService.h"
#include "core/CEngine.h"

namespace
{
constexpr juce::uint32 kSelectedBand = 0xfff8c84c;
constexpr juce::uint32 kLabelText = 0xffa9aaac;
constexpr juce::uint32 kExecuterText = 0xfff8fafb;

// Numbered from 1, since a popup menu uses 0 for being closed without a choice.
enum
{
    kCut = 1,
    kCopy = 2,
    kDelete = 3
};
}

CSequenceNoteView::CSequenceNoteView(CSequenceNoteViewDelegate* d, CSequenceEvent* e,
                                     juce::ComponentBoundsConstrainer* l, juce::SelectedItemSet<CSequenceNoteView*>* s)
    : delegate(d), event(e), limiter(l), selection(s)
{
    setBroughtToFrontOnMouseClick(true);
}

CSequenceNoteView::~CSequenceNoteView()
{
    // Without this the shared selection would keep a pointer to a deleted note.
    selection->deselect(this);
}

double CSequenceNoteView::getLength() const
{
    auto* e = event.get();
    // Timed values at 0, 0.5 and 2.5 seconds give 2.5; this relies on the last entry having the
    // latest time.
    return e == nullptr || e->timedValues.isEmpty() ? 1.0 : e->timedValues.getLast().first;
}

void CSequenceNoteView::paint(juce::Graphics& g)
{
    auto* e = event.get();
    if (e == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    const bool selected = isSelected();
    g.fillAll(juce::Colours::black.withAlpha((uint8_t) 0x80));
    g.setColour(selected ? juce::Colour(kSelectedBand) : juce::Colours::black);
    g.fillRect(0, h - kBandHeight, w, kBandHeight);

    juce::String label;
    // A button mode takes precedence over a fader mode, and a value beyond the name table gives an
    // empty label instead of reading past its end.
    const int buttonMode = (int) e->buttonMode;
    const int faderMode = (int) e->faderMode;
    if (buttonMode != 0)
        label = buttonMode <= 8 ? kExecuterButtonModeNames[buttonMode] : "";
    else if (faderMode != 0)
        label = faderMode <= 3 ? kExecuterFaderModeNames[faderMode] : "";
    g.setColour(juce::Colour(kLabelText));
    g.setFont(15.0f);
    g.drawText(label, juce::Rectangle<int>(5, 0, w - 10, h - kBandHeight), juce::Justification::centredLeft, true);

    if (buttonMode == 0 && faderMode != 0 && !e->timedValues.isEmpty())
    {
        // Times are scaled so that the last one lands 10 pixels before the right edge. In a note
        // 110 wide, second 1 of 4 is at x 25; in one 50 high, a value of 0.25 is at y 0.75 * 30 =
        // 22.5.
        const double last = e->timedValues.getLast().first;
        juce::Path course;
        course.startNewSubPath(0.0f, 0.0f);
        for (const auto& point : e->timedValues)
        {
            // When all times are 0 there is nothing to divide by, and the points stay at the left
            // edge.
            const float x = last > 0.0 ? (float) (point.first / last * (w - 10)) : 0.0f;
            course.lineTo(x, (1.0f - point.second) * (float) (h - kBandHeight));
        }
        g.setColour(juce::Colours::white);
        g.strokePath(course, juce::PathStrokeType(1.0f));
    }

    if (e->executerID > 0)
        if (auto executer = CEngine::sharedInstance()->executers.get(e->executerID); executer != nullptr)
            CLookAndFeel::drawText(g, " " + executer->getIDString(), juce::Colour(selected ? 0xff000000 : kExecuterText),
                                   13.0f, juce::Rectangle<int>(0, h - kBandHeight, w, kBandHeight).toFloat(),
                                   juce::Justification::centredLeft);
}

void CSequenceNoteView::mouseDown(const juce::MouseEvent& e)
{
    beginDragFrom(e);
    // Comes before the selection changes, so the notes already selected get their drag started;
    // this note has just started its own. Whichever of them stay selected are then ready for
    // drag().
    delegate->startDrag(this, e);
    if (!isSelected())
    {
        if (e.mods.isShiftDown() || e.mods.isCommandDown())
            selection->addToSelection(this);
        else
            selection->selectOnly(this);
    }
}

void CSequenceNoteView::mouseDrag(const juce::MouseEvent& e)
{
    dragFrom(e);
    delegate->drag(this, e);
}

void CSequenceNoteView::mouseUp(const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || !e.mods.isRightButtonDown() || event == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem(kCut, TRANS("Cut"));
    menu.addItem(kCopy, TRANS("Copy"));
    menu.addItem(kDelete, TRANS("Delete"));
    // The track may rebuild its notes while the menu is open, which deletes this one.
    juce::Component::SafePointer<CSequenceNoteView> self(this);
    const int result = CUIDialogService::get().showMenu(menu);
    if (self == nullptr)
        return;
    // Cut and Delete can delete this note before the call returns, so no member may be touched
    // after these calls.
    if (result == kCut)
        delegate->requestCut(this);
    else if (result == kCopy)
        delegate->requestCopy(this);
    else if (result == kDelete)
        delegate->requestDelete(this);
}
