/*
 * Lays a sequence's events out over time, with a ruler, the waveform and a playhead, and writes
 * edits back to the sequence. Horizontal positions are seconds times pixelsPerSecond, and moved
 * notes and clicks are turned back by dividing by it. update() sizes the track and rebuilds the
 * notes; a note that is dragged reports through the component listener, which is taken off while
 * the track places notes itself. Waveform files are opened on a worker thread and installed on the
 * message thread. Event lists are walked or changed under their own lock.
 */
#include "views/CSequenceTrack.h"

#include "app/CUIDialogService.h"
#include "core/CEngine.h"
#include "views/CWaveformReader.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kTrackBackground = 0xff3c3d40;
constexpr juce::uint32 kRulerBackground = 0xff1c252c;
constexpr juce::uint32 kRulerText = 0xffd3d3d3;
constexpr juce::uint32 kWaveform = 0xff0096d8;
constexpr juce::uint32 kPlayhead = 0xfff8c84c;
constexpr int kPaste = 1;

// Gives clipboard and sequence independent events. A field added to CSequenceEvent has to be
// copied here too, or copying and pasting loses it.
CSequenceEvent* copyOf(const CSequenceEvent& e)
{
    auto* copy = new CSequenceEvent();
    copy->time = e.time;
    copy->y = e.y;
    copy->buttonMode = e.buttonMode;
    copy->faderMode = e.faderMode;
    copy->executerID = e.executerID;
    copy->argument = e.argument;
    copy->timedValues = e.timedValues;
    return copy;
}
}

CSequenceTrack::CSequenceTrack()
    : waveform(512, CAudioEngine::sharedInstance()->formatManager, CAudioEngine::sharedInstance()->getThumbnailCache())
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    playhead.setFill(juce::FillType(juce::Colour(kPlayhead)));
    playhead.setAlwaysOnTop(true);
    addAndMakeVisible(playhead);
    // Lets clicks through to the track and notes beneath the line.
    playhead.setInterceptsMouseClicks(false, false);
    noteLimiter.setMinimumSize(2, 30);
    // These amounts exceed any note's size, which makes the constrainer keep the whole note inside
    // the track while it is dragged.
    noteLimiter.setMinimumOnscreenAmounts(0xffffff, 0xffffff, 0xffffff, 0xffffff);
    selection.addChangeListener(this);
    addChildComponent(lasso);
    waveform.addChangeListener(this);
    startTimer(kPlayheadIntervalMs);
}

CSequenceTrack::~CSequenceTrack()
{
    stopTimer();
    // Detached first, so that clearing the notes below, which changes the selection, does not call
    // back into a track being destroyed.
    waveform.removeChangeListener(this);
    selection.removeChangeListener(this);
    for (auto* note : notes)
        note->removeComponentListener(this);
    // Each note deselects itself as it is deleted, so the notes must go while the selection still
    // exists.
    notes.clear();
}

void CSequenceTrack::setSequence(CSequence* s)
{
    sequence = s;
}

void CSequenceTrack::setWaveformSource(const juce::File& file)
{
    // Numbers the requests so that a late result can be told from the current one: if file A is
    // request 1 and B is request 2, A's reader arrives with 1, finds 2 and is dropped, whichever
    // was opened first.
    const int request = ++waveformRequest;
    waveformFile = file;
    if (file == juce::File())
    {
        waveform.setSource(nullptr);
        repaint();
        return;
    }
    // Read as the sequence reads it: a pipe or a header the readers cannot read draws nothing.
    juce::Component::SafePointer<CSequenceTrack> self(this);
    CAudioEngine::sharedInstance()->lengthFinder.addJob([self, file, request] {
        // Shared, so that the posted call can be copied; the thumbnail takes the reader from it.
        auto reader = std::make_shared<std::unique_ptr<juce::AudioFormatReader>>();
        try
        {
            *reader = CSequence::openAudioFile(file);
        }
        catch (...) // bad_alloc: no waveform
        {
        }
        // Too many channels is treated like an unreadable file: the empty reader clears the
        // waveform below.
        if (*reader != nullptr && (*reader)->numChannels > kMaxWaveformChannels)
            reader->reset();
        // The job only carries the safe pointer; the track is looked up and touched on the message
        // thread, where it can be found deleted without a race.
        juce::MessageManager::callAsync([self, file, request, reader] {
            auto* track = self.getComponent();
            if (track == nullptr || track->waveformRequest != request)
                return;
            // A usable reader is installed under a key made from the file's path and modification
            // time, so a file rewritten in place does not get its old waveform from the thumbnail
            // cache.
            if (*reader == nullptr)
            {
                track->waveformFile = juce::File();
                track->waveform.setSource(nullptr);
            }
            else
                track->waveform.setReader(new CWaveformReader(std::move(*reader)),
                                          file.hashCode64() ^ file.getLastModificationTime().toMilliseconds());
            track->repaint();
        });
    });
}

double CSequenceTrack::currentTime() const
{
    auto* s = sequence.get();
    return s != nullptr ? s->getPosition() : 0.0;
}

void CSequenceTrack::update()
{
    if (auto* s = sequence.get())
    {
        const float zoom = s->zoomFactor.load();
        // A stored zoom outside the range leaves the current zoom and size alone. Otherwise 120
        // seconds at 10 pixels per second would make the track 1200 pixels wide.
        if (zoom >= kMinPixelsPerSecond && zoom <= kMaxPixelsPerSecond)
        {
            pixelsPerSecond = zoom;
            // Takes the height of the area the track is shown in, or the screen's usable height
            // while it has no parent.
            int height = getHeight();
            if (auto* parent = getParentComponent())
                height = parent->getHeight();
            else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                height = display->userArea.getHeight();
            setSize((int) (s->getDuration() * pixelsPerSecond), height);
        }
        updatePlayhead();
    }
    updateNotes();
}

void CSequenceTrack::updatePlayhead()
{
    const int x = (int) (currentTime() * pixelsPerSecond);
    // The timer calls far more often than the line moves by a whole pixel, so an unchanged
    // position costs no repaint; a changed height still needs a new line.
    if (x == playheadX && playhead.getHeight() == getHeight())
        return;
    playheadX = x;
    playhead.setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>((float) x - 0.75f, 0.0f, 1.5f, (float) getHeight())));
}

void CSequenceTrack::updateNotes()
{
    // The rebuild is not an edit, so listening stops until the new notes are in place.
    for (auto* note : notes)
        note->removeComponentListener(this);
    notes.clear();
    if (auto* s = sequence.get())
    {
        const auto addNotes = [this](juce::OwnedArray<CSequenceEvent, juce::CriticalSection>& list) {
            // Keeps the list from changing under the loop.
            const juce::ScopedLock sl(list.getLock());
            for (auto* event : list)
            {
                auto* note = notes.add(new CSequenceNoteView(this, event, &noteLimiter, &selection));
                addAndMakeVisible(note);
            }
        };
        addNotes(s->events);
        addNotes(s->recordedEvents);
    }
    // Called directly because the track's size may not have changed, in which case setSize would
    // not have placed the new notes.
    resized();
    // Also reaches notes that placeNotes skipped for want of an event; adding the same listener
    // twice has no effect.
    for (auto* note : notes)
        note->addComponentListener(this);
    repaint();
}

// Turns events into positions, the reverse of componentMovedOrResized, so the two have to be
// changed together. An event at 2.5 seconds with 20 pixels per second gets x 50.
void CSequenceTrack::placeNotes()
{
    const int h = getHeight();
    for (auto* note : notes)
    {
        // With the listener left on, setBounds would count as a drag: it would write the position,
        // rounded to whole pixels, back into the event and mark the project modified.
        note->removeComponentListener(this);
        const auto* event = note->getEvent();
        if (event == nullptr)
            continue;
        note->setBounds((int) (event->time * pixelsPerSecond), (int) ((h - 80) * event->y + kRulerHeight),
                        (int) (note->getLength() * pixelsPerSecond), CSequenceNoteView::kHeight);
        note->addComponentListener(this);
    }
}

void CSequenceTrack::resized()
{
    placeNotes();
    // No playhead position is -1, so the line is rebuilt even if its x is unchanged.
    playheadX = -1;
    updatePlayhead();
}

// Stores a dragged note's position in its event. Every note moved along with the dragged one
// arrives here by itself; a mere change of size is ignored.
void CSequenceTrack::componentMovedOrResized(juce::Component& component, bool wasMoved, bool)
{
    auto* note = dynamic_cast<CSequenceNoteView*>(&component);
    auto* s = sequence.get();
    if (!wasMoved || note == nullptr || s == nullptr || !notes.contains(note))
        return;
    {
        // Time and order change under one lock, so nobody who takes it finds the events out of
        // order.
        const juce::ScopedLock sl(s->events.getLock());
        auto* event = note->getEvent();
        if (event == nullptr)
            return;
        event->time = note->getX() / pixelsPerSecond;
        // The vertical place is kept as a fraction, 0 just below the ruler and 1 at the bottom, so
        // it survives a change of height. A track too low to leave any room stores 0 rather than
        // dividing by it.
        const int span = getHeight() - note->getHeight() - kRulerHeight;
        event->y = span > 0 ? (float) (note->getY() - kRulerHeight) / (float) span : 0.0f;
        CSequenceEventComparator comparator;
        // The second argument keeps events with equal times in their present order.
        s->events.sort(comparator, true);
    }
    CEngine::sharedInstance()->projectModified = true;
}

juce::String CSequenceTrack::rulerLabel(double t)
{
    const int minutes = (int) std::floor(t / 60.0);
    const auto seconds = (long) std::lround(t - 60.0 * minutes);
    return juce::String(minutes) + ":" + juce::String(seconds);
}

void CSequenceTrack::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(juce::Colour(kTrackBackground));
    g.setColour(juce::Colour(kRulerBackground));
    g.fillRect(0, 0, w, kRulerHeight);
    if (w >= kTickPitch)
    {
        g.setColour(juce::Colour(kRulerText));
        g.setFont(12.0f);
        // Only the labels that reach into what is drawn: a track of hours is millions of pixels wide.
        const auto clip = g.getClipBounds();
        // One tick more is taken on either side, because a label is centred on its tick and
        // reaches 25 pixels beyond it.
        const int first = juce::jmax(0, (clip.getX() - kTickPitch) / kTickPitch);
        const int last = juce::jmin(w / kTickPitch, (clip.getRight() + kTickPitch) / kTickPitch + 1);
        for (int k = first; k < last; ++k)
        {
            const int x = kTickPitch * k;
            g.fillRect(x, 0, 1, 10);
            g.drawFittedText(rulerLabel(x / pixelsPerSecond), x - 25, 15, 50, 15, juce::Justification::centred, 1);
        }
    }
    if (sequence != nullptr)
    {
        auto visible = g.getClipBounds();
        // Only the part in view is drawn, with pixels and seconds covering the same span: x 400 to
        // 900 at 20 pixels per second is second 20 to 45.
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
            visible = viewport->getViewArea();
        g.setColour(juce::Colour(kWaveform));
        waveform.drawChannels(g, { visible.getX(), kRulerHeight, visible.getWidth(), getHeight() - kRulerHeight },
                              visible.getX() / pixelsPerSecond, visible.getRight() / pixelsPerSecond, 1.0f);
    }
}

void CSequenceTrack::timerCallback()
{
    // Nothing moves while the sequence is stopped, so code that sets the position then must call
    // updatePlayhead itself.
    if (auto* s = sequence.get(); s != nullptr && s->isRunning())
        updatePlayhead();
}

// Serves both the selection, whose notes change colour, and the thumbnail, which reports as more
// of the file is read.
void CSequenceTrack::changeListenerCallback(juce::ChangeBroadcaster*)
{
    updatePlayhead();
    repaint();
}

void CSequenceTrack::findLassoItemsInArea(juce::Array<CSequenceNoteView*>& results, const juce::Rectangle<int>& area)
{
    for (auto* note : notes)
        if (note->getBounds().intersects(area))
            results.add(note);
}

void CSequenceTrack::startDrag(CSequenceNoteView* note, const juce::MouseEvent& e)
{
    // The pressed note has started its own drag. The others get the event in their own
    // coordinates, as each dragger measures from its component's origin.
    for (auto* other : selection)
        if (other != note)
            other->beginDragFrom(e.getEventRelativeTo(other));
}

void CSequenceTrack::drag(CSequenceNoteView* note, const juce::MouseEvent& e)
{
    for (auto* other : selection)
        if (other != note)
            other->dragFrom(e.getEventRelativeTo(other));
}

void CSequenceTrack::requestCopy(CSequenceNoteView*)
{
    // Replaces the clipboard with the whole selection, not just the clicked note; notes whose
    // event is gone add nothing.
    clipboard.clear();
    for (auto* note : selection)
        if (auto* event = note->getEvent())
            clipboard.add(copyOf(*event));
}

void CSequenceTrack::requestDelete(CSequenceNoteView*)
{
    auto* s = sequence.get();
    if (s == nullptr)
        return;
    // The events are collected first because the selection is emptied before they are removed.
    juce::Array<CSequenceEvent*> doomed;
    for (auto* note : selection)
        if (auto* event = note->getEvent())
            doomed.add(event);
    selection.deselectAll();
    for (auto* event : doomed)
        s->removeEvent(event);
    // The notes of the deleted events go now, not when the sequence's message arrives.
    updateNotes();
}

void CSequenceTrack::requestCut(CSequenceNoteView* note)
{
    // The copy has to come first, while the events still exist.
    requestCopy(note);
    requestDelete(note);
}

void CSequenceTrack::paste(double time)
{
    auto* s = sequence.get();
    if (s == nullptr || clipboard.isEmpty())
        return;
    {
        const juce::ScopedLock sl(s->events.getLock());
        CSequenceEventComparator comparator;
        for (auto* event : clipboard)
        {
            // The clipboard's event stays where it is and a fresh copy goes into the sequence, so
            // the same content can be pasted again.
            auto* copy = copyOf(*event);
            copy->time = time;
            s->events.addSorted(comparator, copy);
        }
    }
    CEngine::sharedInstance()->projectModified = true;
    // The editor listens for this and calls update(), which makes the notes for the pasted events.
    s->sendChangeMessage();
}

void CSequenceTrack::mouseDown(const juce::MouseEvent& e)
{
    // Recorded at the press, because the lasso may change the selection before mouseUp asks.
    selectionWasEmpty = selection.getNumSelected() == 0;
    lasso.beginLasso(e, this);
}

void CSequenceTrack::mouseDrag(const juce::MouseEvent& e)
{
    lasso.dragLasso(e);
}

void CSequenceTrack::mouseUp(const juce::MouseEvent& e)
{
    lasso.endLasso();
    auto* s = sequence.get();
    // Seeking and the Paste menu need a plain click made while no note was selected.
    if (e.mouseWasDraggedSinceMouseDown() || !selectionWasEmpty || s == nullptr)
        return;
    const double t = juce::roundToInt(e.position.x) / pixelsPerSecond;
    if (juce::roundToInt(e.position.y) < kRulerHeight)
    {
        s->setPosition(t);
        if (s->isOnTimeCode())
            s->update();
        updatePlayhead();
    }
    else if (e.mods.isRightButtonDown() && !e.mods.isAnyModifierKeyDown())
    {
        juce::PopupMenu menu;
        menu.addItem(kPaste, TRANS("Paste"));
        // The track may be deleted while the menu is open. The time was worked out before, so it
        // stays that of the click.
        juce::Component::SafePointer<CSequenceTrack> self(this);
        if (CUIDialogService::get().showMenu(menu) == kPaste && self != nullptr)
            paste(t);
    }
}

void CSequenceTrack::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A sideways or negligible turn goes on to the parents, where the viewport can scroll.
    if (std::abs(wheel.deltaY) <= 0.001f)
    {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    auto* s = sequence.get();
    if (s == nullptr)
        return;
    const float old = pixelsPerSecond;
    // A deltaY of 0.5 takes 20 pixels per second to 21. A step that would leave the range is
    // dropped whole, not cut to the limit.
    const float zoom = old + 2.0f * wheel.deltaY;
    if (zoom < kMinPixelsPerSecond || zoom > kMaxPixelsPerSecond)
        return;
    pixelsPerSecond = zoom;
    // exchange returns the previous zoom, so only a real change marks the project modified.
    if (s->zoomFactor.exchange(zoom) != zoom)
        CEngine::sharedInstance()->projectModified = true; // the zoom is saved with the sequence
    const int height = getParentComponent() != nullptr ? getParentComponent()->getHeight() : getHeight();
    setSize((int) (s->getDuration() * pixelsPerSecond), height);
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        // Keeps the moment under the mouse in place. With the view at 400, the mouse at track x
        // 500 and a zoom from 20 to 22, that moment moves to 550 and the view to 450, still 100
        // pixels to its left. The track is resized first, since the viewport limits its position
        // by the track's width.
        const int mouseX = e.getPosition().x;
        const auto view = viewport->getViewPosition();
        viewport->setViewPosition(view.x + (int) (mouseX / old * zoom) - mouseX, view.y);
    }
}
