// Kept apart from JUCE's headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

// Without a window manager (xvfb-run) some window properties raise X errors
// that would end the process; the test host ignores them, as JUCE's own
// standalone apps do.
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
