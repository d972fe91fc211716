#pragma once

/** Keys and mouse clicks as the X server sends them to the window that has
    the focus (the XTest extension), so that a test drives the real window
    as a user does; a test without an X display, or without the extension,
    has none (isAvailable). Kept apart from JUCE: Xlib's macros clash with
    its names. */
class FakeInput
{
public:
    FakeInput();
    ~FakeInput();
    FakeInput (const FakeInput&) = delete;
    FakeInput& operator= (const FakeInput&) = delete;

    bool isAvailable() const noexcept { return display != nullptr; }

    /** Presses or releases a key by its X name ("a", "z", "Escape"). */
    void key (const char* name, bool down);

    /** Moves the mouse to a point of the screen and clicks there. */
    void click (int x, int y);

private:
    void* display = nullptr;
};
