/*
 * Holds one X connection for the object's lifetime and sends synthetic input over it; key and
 * click use the connection unchecked, so isAvailable must be true first.
 */
#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
::Display* server (void* display)
{
    return static_cast<::Display*> (display);
}
} // namespace

FakeInput::FakeInput()
{
    auto* opened = XOpenDisplay (nullptr);

    if (opened == nullptr)
        return;

    int event = 0, error = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (opened, &event, &error, &major, &minor))
    {
        // Closed here because display stays null, so the destructor would not.
        XCloseDisplay (opened);
        return;
    }

    display = opened;
}

FakeInput::~FakeInput()
{
    if (display != nullptr)
        XCloseDisplay (server (display));
}

void FakeInput::key (const char* name, bool down)
{
    // A keycode names a physical key, so "A" and "a" press the same one, without Shift.
    const auto code = XKeysymToKeycode (server (display), XStringToKeysym (name));
    XTestFakeKeyEvent (server (display), code, down ? True : False, CurrentTime);
    // Xlib buffers requests; the flush sends them now, without waiting for the server to handle
    // them.
    XFlush (server (display));
}

void FakeInput::click (int x, int y)
{
    // Screen -1 is the one the pointer is on.
    XTestFakeMotionEvent (server (display), -1, x, y, CurrentTime);
    XTestFakeButtonEvent (server (display), 1, True, CurrentTime);
    XTestFakeButtonEvent (server (display), 1, False, CurrentTime);
    XFlush (server (display));
}
