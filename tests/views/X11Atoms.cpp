// Without a window manager an X server has never heard of the window-manager atoms, and JUCE then
// sets a window property named by atom 0, which kills the test program with BadAtom. This interns
// them before JUCE first talks to the display, through a connection kept open for the whole run so
// that the server keeps them.
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr)
            return;
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return;
        void* display = openDisplay(nullptr);
        if (display == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE" })
            internAtom(display, name, 0);
    }
} windowManagerAtoms;
} // namespace
