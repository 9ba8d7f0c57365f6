#pragma once
// The device screen the app lays itself out for: a portrait phone, in points.

#include "platform/ui/Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& main();
    Rect bounds() const { return bounds_; }
    // Pixels per point.
    double scale() const { return scale_; }
    // Tests and a tablet build may choose another screen.
    void setBounds(const Rect& bounds) { bounds_ = bounds; }
    void setScale(double scale) { scale_ = scale; }

private:
    Rect bounds_{0, 0, 375, 667};
    double scale_ = 2;
};

}  // namespace ui
