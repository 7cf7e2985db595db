// X's headers come in through JUCE's own (with their macros) only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/CXEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// JUCE's hidden window for the clipboard: its reader passes over any other event sent to it.
extern ::Window juce_messageWindowHandle;
}

CXEventQueueWatch::CXEventQueueWatch()
{
    juce::LinuxEventLoop::setIdleCallback([this] { check(); });
}

CXEventQueueWatch::~CXEventQueueWatch()
{
    juce::LinuxEventLoop::setIdleCallback(nullptr);
}

void CXEventQueueWatch::check()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x.xEventsQueued(display, QueuedAlready) == 0)
        return;

    // A client message to the hidden window: the reader drops it, but it comes back through the
    // socket and so starts the reader.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = juce::juce_messageWindowHandle;
    event.xclient.message_type = None;
    event.xclient.format = 32;
    x.xSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    x.xFlush(display);
    ++wakeCount;
}
