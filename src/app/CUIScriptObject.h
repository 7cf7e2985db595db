#pragma once

#include "app/CUIScriptTarget.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <vector>

/** The "ui" script object: JavaScript in the console (controller profiles, the playback
    controller, cue scripts) selects workspace and lower tabs, applies groups, sets, steps and
    releases the encoders of the control page on screen, pages the executer strip, reads the page
    and a millisecond clock, and shows HUD texts.

    Its functions run on whatever thread runs the script. They reach the main window through a
    link that the window cuts when it goes: afterwards every function does nothing and returns its
    "else" result. What changes components is posted to the message thread, where an encoder is
    looked up again before it is used.

    Those posts take effect in the order of the calls, and they are coalesced only where that
    cannot change what happens: requests wait in one queue, and a call changes the last request of
    its kind (and encoder) instead of adding one when nothing of another kind was asked after it, so
    that a script or a fader box looping on an encoder costs the message thread one request, not
    one per call, while a value set after a change of the lower tab still reaches the page shown
    after it. Encoders of one page do not touch one another, so a call on one encoder may still join
    its request across calls on other encoders. The joined request gives the same result as
    delivering each call in order: an encoder keeps the latest value set, then the sum of the steps
    after it, then a release (what a release does depends on the state it finds, so the calls after
    it wait in a request of their own); the executer page keeps the sum of its steps, stopped at the
    first and the last page as each step would be; the tabs keep the latest number in range, so an
    out-of-range number after a valid one leaves the valid one in effect, as it would on its own;
    the HUD keeps the latest text. One delivery on the message thread applies everything waiting. */
class CUIScriptObject
{
public:
    CUIScriptObject() = delete;

    /** The shared link between the object's functions and the window. */
    class Link : public juce::ReferenceCountedObject
    {
    public:
        explicit Link(CUIScriptTarget* t) : target(t) {}
        /** Cuts the link; waits for a function that is using the target. */
        void detach();
        /** Runs f with the target under the link's lock; false when the link is cut. */
        bool with(const std::function<void(CUIScriptTarget&)>& f);
        /** What waits to be done to one thing on the message thread. */
        struct Request
        {
            enum Kind { encoder, workspace, control, executerPage, hud };

            bool hasValue = false;  // encoder: set to value,
            float value = 0.0f;
            bool stepped = false;   // then stepped by delta (knob units, 0 to 100),
            double delta = 0.0;
            bool release = false;   // then released; closes the request to later calls
            std::vector<int> tabs;  // workspace, control: the 1-based tabs asked for (tabAskedFor)
            int pageDelta = 0;      // executer page: min(max(page + pageDelta, pageLow), pageHigh)
            int pageLow = 1, pageHigh = CUIScriptTarget::kExecuterPages;
            juce::String text;      // HUD

            /** Workspace, control: adds a tab asked for. Numbers below 1 never select anything.
                A number kept before it that is not smaller is dropped: whatever tab count admits
                it admits this later one too. So the numbers kept rise, the latest last. */
            void tabAskedFor(int n);
            /** Workspace, control: the latest tab asked for among 1 to count, else 0. */
            int tabToSelect(int count) const;
        };

        /** Changes the last waiting request of a kind (and encoder, for Kind::encoder; else 0)
            when nothing of another kind waits after it and it is not closed by a release, else
            queues a fresh one; posts one delivery while none is pending. On the message thread the
            delivery runs each request's apply with the target, in queue order, if the link still
            holds, with the request as it is by then. Never waits for the message thread. False
            (nothing changed) when the link is already cut. */
        bool request(Request::Kind kind, int encoder, const std::function<void(Request&)>& change,
                     std::function<void(CUIScriptTarget&, const Request&)> apply);

        /** A script alternating kinds of calls faster than the message thread delivers them
            queues a request per call: past this many waiting, a call that would add one is
            refused (false, nothing changed) until the next delivery, so that a loop of them in
            the script's time limit cannot take the process's memory. */
        static constexpr size_t kMaxWaitingRequests = 65536;

        using Ptr = juce::ReferenceCountedObjectPtr<Link>;

    private:
        juce::CriticalSection lock;
        CUIScriptTarget* target;

        struct Waiting
        {
            Request::Kind kind;
            int encoder;
            Request request;
            std::function<void(CUIScriptTarget&, const Request&)> apply;
        };
        /** Message thread: applies everything waiting, in order. */
        void deliver();

        /** The requests waiting, in the order they were first asked for; whether a delivery is
            posted. Guarded by requestLock. */
        std::deque<Waiting> waiting;
        bool deliveryPosted = false;
        juce::CriticalSection requestLock;
    };

    /** Builds the object with its twelve functions bound to the link. */
    static juce::DynamicObject::Ptr create(Link::Ptr link);
};
