#pragma once

#include <atomic>

/** What the main window and the "ui" script object need of a control page (a lower tab with
    parameter encoders): its encoders by their 1-based number, as each encoder shows it.

    A page publishes how many encoders it shows after every rebuild (publishEncoderCount), so the
    count can be read on any thread (a controller's MIDI thread) without racing the rebuild. The
    encoder operations run on the message thread, with i already checked against the page's
    current encoders by the caller. */
class CControlPage
{
public:
    virtual ~CControlPage() = default;

    /** Any thread: the number of encoders the page shows. */
    int getPublishedEncoderCount() const { return publishedEncoderCount.load(); }

    /** Encoder i: sets its parameter type on the selection to value (0 to 1). */
    virtual void setEncoderValue(int i, float value) = 0;
    /** Encoder i: its knob's value, 0 to 100. */
    virtual double getEncoderKnobValue(int i) = 0;
    /** Encoder i: what a double click on its knob does. */
    virtual void releaseEncoder(int i) = 0;

protected:
    void publishEncoderCount(int count) { publishedEncoderCount.store(count); }

private:
    std::atomic<int> publishedEncoderCount { 0 };
};
