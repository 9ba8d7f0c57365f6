#pragma once
// The few X calls the window test needs, behind a face without Xlib's headers: their macros
// (Status, CursorShape, None, ...) clash with Qt's.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

// A window's picture as the X server holds it, native child windows included: 0xRRGGBB per pixel,
// row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class XDisplay {
public:
    // Connects to a display such as ":7"; connected() says whether it could.
    explicit XDisplay(const std::string& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const { return display_ != nullptr; }

    // The largest viewable top-level window that the process names as its own (_NET_WM_PID);
    // 0 when it has none.
    unsigned long windowOf(pid_t pid);
    // The window's size in pixels; nothing when the window is gone.
    std::optional<std::pair<int, int>> size(unsigned long window);
    // What the window shows now; nothing when it is gone or not viewable.
    std::optional<Picture> picture(unsigned long window);
    // Asks the window to close the way a window manager does: a WM_DELETE_WINDOW message of the
    // WM_PROTOCOLS kind. False when the window does not take that protocol or is gone.
    bool close(unsigned long window);

private:
    void* display_ = nullptr;
};

}  // namespace window_test
