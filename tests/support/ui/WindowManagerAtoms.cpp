#include "support/ui/WindowManagerAtoms.h"

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

void internWindowManagerAtoms()
{
    static bool done = false;
    if (done || std::getenv("DISPLAY") == nullptr)
        return;
    done = true;
    // libX11 is what JUCE itself loads at run time; nothing links it at build time.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return;
    void* display = openDisplay(nullptr); // kept open on purpose
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE" })
        internAtom(display, name, 0);
}

namespace
{
// Before JUCE opens the display and looks the atoms up.
const bool interned = (internWindowManagerAtoms(), true);
}
