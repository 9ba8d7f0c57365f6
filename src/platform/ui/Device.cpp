/*
 * Keeps one shared Device and, when the orientation changes, reshapes the main screen's bounds and
 * the key window's frame to match.
 */
#include "platform/ui/Device.h"

#include <algorithm>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setOrientation(InterfaceOrientation orientation) {
    // Unknown changes neither the stored orientation nor the screen.
    if (orientation == InterfaceOrientation::Unknown) return;
    orientation_ = orientation;
    Rect b = Screen::main().bounds();
    const double shortSide = std::min(b.width(), b.height());
    const double longSide = std::max(b.width(), b.height());
    const Rect turned = isLandscape(orientation) ? Rect(0, 0, longSide, shortSide) : Rect(0, 0, shortSide, longSide);
    // Example: portrait 320x568 turned landscape becomes 568x320. If the shape already matches,
    // the window is left alone.
    if (turned == b) return;
    Screen::main().setBounds(turned);
    if (auto window = Window::keyWindow()) window->setFrame(turned);
}

Rect Device::screenBounds() const { return Screen::main().bounds(); }

double Device::screenScale() const { return Screen::main().scale(); }

void Device::reset() {
    idiom_ = UserInterfaceIdiom::Phone;
    systemVersion_ = "8.4";
    // Goes through setOrientation, so the screen returns to portrait too.
    setOrientation(InterfaceOrientation::Portrait);
}

}  // namespace ui
