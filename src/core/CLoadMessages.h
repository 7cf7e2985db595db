#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <set>

/** What a project load has to tell the operator about parts of the show it could not take (an
    audio file that cannot be played), gathered while the load runs and shown once it has ended,
    in one box: a box in the middle of a load would come before the show it speaks of is there,
    and a box for each of hundreds of missing files would hold the console up for minutes.

    A collector lives on the stack of the thread that loads, around the load; add() reaches the
    collector of the calling thread. Work the load leaves running in the background (the length
    of a compressed audio file) holds a share of it (later()) and adds what it finds there: what
    is found before the load ends goes into the load's box, the rest into one more box once the
    last share is let go. The same message is kept once. What a load that failed gathered, or
    one whose show was replaced since (abandonEarlierLoads()), is never shown. */
class CLoadMessages
{
public:
    /** How many of the audio files that cannot be played, and of the other messages, one box
        lists; the rest are counted. */
    static constexpr int kListed = 5;

    /** A share of a load's messages, held by work the load started: see the class. Any thread. */
    class Later
    {
    public:
        ~Later();
        void add(const juce::String& title, const juce::String& message);
        void addUnplayableAudioFile(const juce::String& message);

        /** What one load gathered (its collector's and its shares' own). */
        struct Gathered;

    private:
        friend class CLoadMessages;
        explicit Later(std::shared_ptr<Gathered> gathered);
        std::shared_ptr<Gathered> gathered;
        JUCE_DECLARE_NON_COPYABLE(Later)
    };

    /** Collects what add() is given on this thread while it lives (the innermost one when nested). */
    CLoadMessages();
    /** Drops what was not posted, and what its shares find later. */
    ~CLoadMessages();

    /** Gives a message to the collector of the calling thread. Without one (outside a load) it is
        gathered with whatever else is told outside a load until the dialog service has no box
        open or waiting (CDialogService::whenNoBoxIsOpen), and all of it comes in one box, listed
        as a load's box lists: what many threads tell at once is one box, not a box each. Shown
        at once when told on the message thread while no box is open or asked for. Any thread. */
    static void add(const juce::String& title, const juce::String& message);
    /** The same for an audio file of the show that cannot be played (the message names it and
        says why): these are counted and listed first, and the box says that their paths stay in
        the project and what makes them play: files that are not there put back, the others
        replaced by files that can be played. */
    static void addUnplayableAudioFile(const juce::String& message);
    /** A share of the calling thread's collector, or null without one. */
    static std::shared_ptr<Later> later();
    /** The show of every load that has ended is gone (cleared, replaced): what their shares
        find is not shown. Called when a show is emptied. */
    static void abandonEarlierLoads();

    /** Posts what was gathered so far to the message thread as one box, and forgets it; what
        shares find from now on comes in one more box once they are all let go. A single message
        is shown as it is, under its own title. */
    void post();

    /** The text of the one box for what was gathered; empty when nothing was. */
    juce::String getText() const;
    /** Its title: the one message's own, else "KelvaDMX". */
    juce::String getTitle() const;

private:
    std::shared_ptr<Later::Gathered> gathered;
    CLoadMessages* outer = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CLoadMessages)
};
