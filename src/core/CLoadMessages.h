#pragma once

#include <juce_core/juce_core.h>

/** What a project load has to tell the operator about parts of the show it could not take (an
    audio file that cannot be played), gathered while the load runs and shown once it has ended:
    a box in the middle of a load would come before the show it speaks of is there.

    A collector lives on the stack of the thread that loads, around the load; add() reaches the
    collector of the calling thread. The same message is kept once. */
class CLoadMessages
{
public:
    /** Collects what add() is given on this thread while it lives (the innermost one when nested). */
    CLoadMessages();
    /** Drops what was not posted. */
    ~CLoadMessages();

    /** Gives a message to the collector of the calling thread; without one it goes to the dialog
        service at once (posted to the message thread when called from another). */
    static void add(const juce::String& title, const juce::String& message);

    /** Posts each message gathered so far to the message thread, one box each, in the order they
        came, and forgets them. */
    void post();

    /** What was gathered and not yet posted. */
    const juce::StringArray& getMessages() const { return messages; }

private:
    juce::StringArray titles, messages;
    CLoadMessages* outer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CLoadMessages)
};
