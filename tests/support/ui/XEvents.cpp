// Google Test before X's headers, whose macros (None among them) would break it.
#include "support/MessageLoopTest.h"

// X's headers come in through JUCE's own (with their macros) only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/ui/XEvents.h"

#include "app/CXEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool handleXEventsSoFar()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return true;
    auto& x = *juce::X11Symbols::getInstance();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        x.xSync(display, False);
    }
    // The round trip read the events into Xlib's queue, where JUCE's reader does not look by
    // itself: the console's own watch hands them on.
    const CXEventQueueWatch watch;
    return pumpMessagesUntil([&] {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        return x.xEventsQueued(display, QueuedAfterReading) == 0;
    });
}
