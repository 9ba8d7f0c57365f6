/*
 * Wraps one Xlib connection for the window test, hiding Xlib's types behind a void pointer and
 * plain integers. The constructor installs a do-nothing error handler and then opens the display;
 * each query method first checks that connection and gives 0, nothing or false without it.
 * windowOf finds a window id from a process id, and size, picture and close act on that id.
 * picture turns the server's image into 0xRRGGBB pixels using the image's own channel masks.
 * Because the error handler is process-wide, a request on a window that has vanished shows up as a
 * failed return value rather than ending the program.
 */
#include "window/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_test {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// A window can go between finding it and asking about it (the app closes, or a web view's helper
// window comes and goes): that is an answer, not a reason to end the test program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Reads exactly one 32-bit CARDINAL item; a missing property, another type or format, or no items
// gives nothing. Xlib hands back 32-bit property items as longs in client memory, which is why the
// data is read as unsigned long.
std::optional<pid_t> pidOf(Display* display, Window window, Atom pidAtom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success ||
        !data) {
        return std::nullopt;
    }
    std::optional<pid_t> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    return pid;
}

}  // namespace

XDisplay::XDisplay(const std::string& name) {
    // Installed before the connection opens; Xlib's default handler would exit the process on an
    // error such as a bad window.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(name.c_str());
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XDisplay::windowOf(pid_t pid) {
    if (!display_) return 0;
    Display* display = dpy(display_);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only the root's direct children are examined, so a window nested under another top-level
    // window is not found.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    Window best = 0;
    // Starting at 0 means a zero-area window is never chosen. With a 800x600 window (480000) and a
    // 1x1 helper (1) of the same process, the first wins.
    long bestArea = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // A window without the property gives nothing, which never equals a pid, so it is skipped.
        if (pidOf(display, children[i], pidAtom) != pid) continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > bestArea) {
            best = children[i];
            bestArea = area;
        }
    }
    if (children) XFree(children);
    return best;
}

std::optional<std::pair<int, int>> XDisplay::size(unsigned long window) {
    if (!display_ || !window) return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return std::nullopt;
    return std::pair{attributes.width, attributes.height};
}

std::optional<Picture> XDisplay::picture(unsigned long window) {
    if (!display_ || !window) return std::nullopt;
    Display* display = dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    // Fails, and gives nothing, if the window goes away between the attribute query and this read.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Picture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    // Each channel's mask shifted down to 8 bits, whatever the visual's layout.
    struct Channel {
        unsigned long mask;
        int shift = 0;
        unsigned long top = 0;
    } channels[3] = {{image->red_mask}, {image->green_mask}, {image->blue_mask}};
    // Shift is the position of the mask's lowest set bit and top is the mask moved down to bit 0.
    // For a 0xF800 red mask, shift is 11 and top is 31, so a raw 31 maps to 255 and a raw 16 to
    // 16*255/31 = 131. A zero mask is left with top 0, and that channel reads as 0.
    for (auto& c : channels) {
        if (!c.mask) continue;
        while (!((c.mask >> c.shift) & 1)) ++c.shift;
        c.top = c.mask >> c.shift;
    }
    auto level = [](unsigned long pixel, const Channel& c) -> uint32_t {
        return c.top ? static_cast<uint32_t>(((pixel & c.mask) >> c.shift) * 255 / c.top) : 0;
    };
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                level(p, channels[0]) << 16 | level(p, channels[1]) << 8 | level(p, channels[2]);
        }
    }
    XDestroyImage(image);
    return picture;
}

bool XDisplay::close(unsigned long window) {
    if (!display_ || !window) return false;
    Display* display = dpy(display_);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* offered = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &offered, &count)) {
        // The window takes the protocol only if WM_DELETE_WINDOW is among the atoms it lists.
        for (int i = 0; i < count; ++i) takes = takes || offered[i] == deleteWindow;
        XFree(offered);
    }
    if (!takes) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // XSync makes sure the message has reached the server before returning. The result only says
    // the event was sent, not that the window closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    return sent;
}

}  // namespace window_test
