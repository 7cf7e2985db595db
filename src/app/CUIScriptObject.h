#pragma once

#include "app/CUIScriptTarget.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <map>
#include <utility>

/** The "ui" script object: JavaScript in the console (controller profiles, the playback
    controller, cue scripts) selects workspace and lower tabs, applies groups, sets, steps and
    releases the encoders of the control page on screen, pages the executer strip, reads the page
    and a millisecond clock, and shows HUD texts.

    Its functions run on whatever thread runs the script. They reach the main window through a
    link that the window cuts when it goes: afterwards every function does nothing and returns its
    "else" result. What changes components is posted to the message thread, where an encoder is
    looked up again before it is used.

    Those posts are coalesced: while a request of one kind (an encoder, the workspace, the lower
    tab, the executer page, the HUD) waits for the message thread, later calls of that kind change
    the waiting request instead of posting again, so that a script or a fader box looping on an
    encoder costs the message thread one delivery, not one per call. The waiting request gives the
    same result as delivering each call in order: an encoder keeps the latest value set, then the
    sum of the steps after it, then a release (what a release does depends on the state it finds,
    so the calls after it wait in a request of their own); the executer page keeps the sum of its
    steps, stopped at the first and the last page as each step would be; the tabs and the HUD keep
    the latest. */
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
            int number = 0;         // workspace, control: the 1-based tab
            int pageDelta = 0;      // executer page: min(max(page + pageDelta, pageLow), pageHigh)
            int pageLow = 1, pageHigh = CUIScriptTarget::kExecuterPages;
            juce::String text;      // HUD
        };

        /** Changes the waiting request of a kind (and encoder, for Kind::encoder; else 0), which
            starts fresh when none waits or the one waiting is closed, and posts the delivery of a
            fresh one; apply then
            runs with the target on the message thread, if the link still holds, with the request as
            it is by then. Never waits for the message thread. False (nothing changed) when the
            link is already cut. */
        bool request(Request::Kind kind, int encoder, const std::function<void(Request&)>& change,
                     std::function<void(CUIScriptTarget&, const Request&)> apply);

        using Ptr = juce::ReferenceCountedObjectPtr<Link>;

    private:
        juce::CriticalSection lock;
        CUIScriptTarget* target;

        /** The requests waiting, by kind and encoder, in posting order (more than one only after a
            release); guarded by requestLock. */
        std::map<std::pair<int, int>, std::deque<Request>> waiting;
        juce::CriticalSection requestLock;
    };

    /** Builds the object with its twelve functions bound to the link. */
    static juce::DynamicObject::Ptr create(Link::Ptr link);
};
