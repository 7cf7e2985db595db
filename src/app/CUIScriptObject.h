#pragma once

#include "app/CUIScriptTarget.h"

#include <juce_core/juce_core.h>

/** The "ui" script object: JavaScript in the console (controller profiles, the playback
    controller, cue scripts) selects workspace and lower tabs, applies groups, sets, steps and
    releases the encoders of the control page on screen, pages the executer strip, reads the page
    and a millisecond clock, and shows HUD texts.

    Its functions run on whatever thread runs the script. They reach the main window through a
    link that the window cuts when it goes: afterwards every function does nothing and returns its
    "else" result. What changes components is posted to the message thread, where an encoder is
    looked up again before it is used. */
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
        /** Posts f to the message thread, where it runs with the target if the link still holds;
            false (nothing posted) when the link is already cut. */
        bool post(std::function<void(CUIScriptTarget&)> f);

        using Ptr = juce::ReferenceCountedObjectPtr<Link>;

    private:
        juce::CriticalSection lock;
        CUIScriptTarget* target;
    };

    /** Builds the object with its twelve functions bound to the link. */
    static juce::DynamicObject::Ptr create(Link::Ptr link);
};
