#pragma once

#include <juce_core/juce_core.h>

#include <set>

/** What a project load has to tell the operator about parts of the show it could not take (an
    audio file that cannot be played), gathered while the load runs and shown once it has ended,
    in one box: a box in the middle of a load would come before the show it speaks of is there,
    and a box for each of hundreds of missing files would hold the console up for minutes.

    A collector lives on the stack of the thread that loads, around the load; add() reaches the
    collector of the calling thread. The same message is kept once. */
class CLoadMessages
{
public:
    /** How many of the audio files that cannot be played, and of the other messages, one box
        lists; the rest are counted. */
    static constexpr int kListed = 5;

    /** Collects what add() is given on this thread while it lives (the innermost one when nested). */
    CLoadMessages();
    /** Drops what was not posted. */
    ~CLoadMessages();

    /** Gives a message to the collector of the calling thread; without one it goes to the dialog
        service at once (posted to the message thread when called from another). */
    static void add(const juce::String& title, const juce::String& message);
    /** The same for an audio file of the show that cannot be played (the message names it and
        says why): these are counted and listed first, and the box says that their paths stay in
        the project. */
    static void addUnplayableAudioFile(const juce::String& message);

    /** Posts what was gathered so far to the message thread as one box, and forgets it. A single
        message is shown as it is, under its own title. */
    void post();

    /** The text of the one box for what was gathered; empty when nothing was. */
    juce::String getText() const;
    /** Its title: the one message's own, else "KelvaDMX". */
    juce::String getTitle() const;

private:
    void collect(const juce::String& title, const juce::String& message, bool unplayable);

    juce::StringArray unplayable, others, otherTitles;
    std::set<juce::String> seen;
    CLoadMessages* outer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CLoadMessages)
};
