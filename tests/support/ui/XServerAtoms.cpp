// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "support/ui/XServerAtoms.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <initializer_list>

bool ensureWindowManagerAtoms()
{
    static const bool done = [] {
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return false;
        using OpenDisplay = Display* (*) (const char*);
        using InternAtom = Atom (*)(Display*, const char*, Bool);
        using Sync = int (*)(Display*, Bool);
        using CloseDisplay = int (*)(Display*);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(lib, "XInternAtom"));
        auto sync = reinterpret_cast<Sync>(dlsym(lib, "XSync"));
        auto close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
        if (open == nullptr || intern == nullptr || sync == nullptr || close == nullptr)
            return false;
        Display* display = open(nullptr);
        if (display == nullptr)
            return false;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE" })
            intern(display, name, False);
        sync(display, False);
        close(display);
        return true;
    }();
    return done;
}

namespace
{
// JUCE reads the atoms once, when the message manager starts, which is before any test runs.
const bool atomsMadeBeforeMain = ensureWindowManagerAtoms();
}
