// send_window_close TITLE: asks the top-level window of that title to close,
// as a window manager does for its close button (WM_DELETE_WINDOW), on the
// display of $DISPLAY. The GUI tests run under Xvfb, where no window manager
// runs. send_window_close --alt KEY TITLE instead gives that window the
// keyboard and types Alt+KEY (a button's mnemonic) as a keyboard would.
// Status 0 when sent, 1 when no such window or display, 2 on bad use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

Window FindByTitle(Display* display, Window parent, const char* title)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = FindByTitle(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

// A window just made may not be on screen yet; it takes the keyboard only
// once it is (at most 10 s).
bool AwaitViewable(Display* display, Window window)
{
    for (int tries = 0; tries < 100; ++tries) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable)
            return true;
        usleep(100000);
    }
    return false;
}

void TypeAlt(Display* display, Window window, const char* key)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    XTestFakeKeyEvent(display, alt, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XTestFakeKeyEvent(display, alt, False, 0);
    XSync(display, False);
}

} // namespace

int main(int argc, char** argv)
{
    const bool alt = argc == 4 && std::strcmp(argv[1], "--alt") == 0;
    if (argc != 2 && !alt) {
        std::fprintf(stderr, "usage: send_window_close [--alt KEY] TITLE\n");
        return 2;
    }
    const char* title = argv[argc - 1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "send_window_close: no display\n");
        return 1;
    }
    Window window = FindByTitle(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "send_window_close: no window \"%s\"\n", title);
        XCloseDisplay(display);
        return 1;
    }
    if (alt) {
        const bool viewable = AwaitViewable(display, window);
        if (viewable)
            TypeAlt(display, window, argv[2]);
        else
            std::fprintf(stderr, "send_window_close: \"%s\" is not on screen\n", title);
        XCloseDisplay(display);
        return viewable ? 0 : 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
