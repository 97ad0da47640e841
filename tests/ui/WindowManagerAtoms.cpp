// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>

#include <initializer_list>

// A bare X server (Xvfb without a window manager) lacks the window-manager atoms that JUCE's
// window code looks up and then uses unchecked. Interning them stands in for a desktop; the
// returned connection must stay open for the run so that the server keeps them.
void* primeWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_FRAME_EXTENTS",
                        "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}

void closeWindowManagerAtoms (void* display)
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
