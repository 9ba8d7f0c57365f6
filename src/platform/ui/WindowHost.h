#pragma once
// Shows a ui::Window in a native window the size of the phone screen in points: paints it with
// the Painter on every repaint request, lays native views (web pages) over the painted tree, and
// turns mouse and keyboard input into touches and keys. The platform scales the points to the
// display's own pixel ratio; snapshots take the scale asked for.
//
// When the phone turns (the window's frame changes with Device::setOrientation), the native
// window takes the new size at once. The tree is never scaled: should the window system give the
// window another size anyway, the tree is drawn at its own size from the top left, black beyond,
// and a point of the window is the same point of the tree.

#include <memory>
#include <string>

#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

class Image;

class WindowHost {
public:
    explicit WindowHost(std::shared_ptr<Window> window);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void show();
    const std::shared_ptr<Window>& window() const { return window_; }

    // What the window shows now, native views included, at `scale` pixels per point.
    std::shared_ptr<Image> snapshot(double scale) const;
    bool writePNG(const std::string& path, double scale) const;

    // A mouse button pressed, dragged or released at a point in window points, delivered the way
    // the windowing system would: a native view under the point takes it, else the window's touches.
    void sendMouse(TouchPhase phase, Point point);
    // A press and a release at one point.
    void click(Point point);

    // Brings native views in line with the tree now (the host also does it after every change).
    void syncNativeViews();

    // The host's widget (WindowHostSurface.h, platform code and tests only).
    class Surface;
    Surface& surface() const { return *surface_; }

private:
    std::shared_ptr<Window> window_;
    std::unique_ptr<Surface> surface_;
};

}  // namespace ui
