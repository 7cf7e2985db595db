/*
 * Finds Xlib's handler setter at run time and installs a handler that returns 0, during static
 * initialisation or at the first call if that comes sooner.
 */
#include "support/ui/XErrorTolerance.h"

#include <dlfcn.h>

void tolerateXErrors()
{
    // The static local runs the lookup once, even when it fails.
    static const bool installed = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using Handler = int (*)(void*, void*);
        using SetErrorHandler = Handler (*)(Handler);
        auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
        if (setErrorHandler == nullptr)
            return false;
        setErrorHandler([](void*, void*) { return 0; });
        return true;
    }();
    (void) installed;
}

namespace
{
// Before any window is made.
const bool tolerant = (tolerateXErrors(), true);
}
