#include "platform/ui/Path.h"

#include <cmath>

namespace ui {

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
    Path p;
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    p.path_.addRoundedRect(r.x(), r.y(), r.width(), r.height(), rr, rr);
    return p;
}

Path Path::ellipse(const Rect& r) {
    Path p;
    p.path_.addEllipse(r.x(), r.y(), r.width(), r.height());
    return p;
}

void Path::addArc(Point c, double radius, double start, double end, bool clockwise) {
    // Qt measures degrees counter-clockwise with y up; ours run clockwise on a y-down screen.
    const double startDeg = -start * 180.0 / M_PI;
    double sweep = -(end - start) * 180.0 / M_PI;
    if (clockwise && sweep > 0) sweep -= 360;
    if (!clockwise && sweep < 0) sweep += 360;
    const QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
    const QPointF first(c.x + radius * std::cos(start), c.y + radius * std::sin(start));
    if (path_.elementCount() == 0) {
        path_.moveTo(first);
    } else {
        path_.lineTo(first);
    }
    path_.arcTo(box, startDeg, sweep);
}

Rect Path::boundingBox() const {
    const QRectF r = path_.boundingRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace ui
