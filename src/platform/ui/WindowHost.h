#pragma once
// Shows a ui::Window in a Qt window the size of the phone screen in points, paints it with the
// Painter on every repaint request, and turns mouse and keyboard input into touches and keys.
// Qt scales the points to the display's own pixel ratio; snapshots use the screen's scale.

#include <memory>

#include "platform/ui/Window.h"

class QImage;
class QWindow;

namespace ui {

class WindowHost {
public:
    explicit WindowHost(std::shared_ptr<Window> window);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void show();
    QWindow* qwindow() const;
    const std::shared_ptr<Window>& window() const { return window_; }
    // What the window shows, drawn now at `scale` pixels per point.
    QImage grab(double scale) const;

private:
    class Surface;
    std::shared_ptr<Window> window_;
    std::unique_ptr<Surface> surface_;
};

}  // namespace ui
