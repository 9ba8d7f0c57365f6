/*
 * Wraps a QPainterPath held behind a pointer, so Path's header needs no Qt types, and maps the
 * path's geometry calls onto it one to one. Copies duplicate the held shape, while moves swap the
 * pointer. addArc converts the clockwise, y-down radian angles into Qt's degrees and joins the arc
 * onto any path already drawn.
 */
#include "platform/ui/Path.h"

#include <cmath>

#include "platform/ui/QtBridge.h"

namespace ui {

Path::Path() : shape_(std::make_unique<Shape>()) {}
Path::Path(const Path& other) : shape_(std::make_unique<Shape>(*other.shape_)) {}
Path& Path::operator=(const Path& other) {
    *shape_ = *other.shape_;
    return *this;
}
// A moved-from path stays usable (and empty).
Path::Path(Path&& other) noexcept : Path() { std::swap(shape_, other.shape_); }
Path& Path::operator=(Path&& other) noexcept {
    // The source of a move assignment ends up holding this path's former shape rather than an
    // empty one.
    std::swap(shape_, other.shape_);
    return *this;
}
Path::~Path() = default;

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
    Path p;
    // As in the painter, the corner radius is capped at half the shorter side.
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    p.shape_->path.addRoundedRect(r.x(), r.y(), r.width(), r.height(), rr, rr);
    return p;
}

Path Path::ellipse(const Rect& r) {
    Path p;
    p.shape_->path.addEllipse(r.x(), r.y(), r.width(), r.height());
    return p;
}

void Path::moveTo(Point p) { shape_->path.moveTo(p.x, p.y); }
void Path::lineTo(Point p) { shape_->path.lineTo(p.x, p.y); }
void Path::quadTo(Point control, Point end) { shape_->path.quadTo(control.x, control.y, end.x, end.y); }
void Path::curveTo(Point c1, Point c2, Point end) { shape_->path.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y); }
void Path::addRect(const Rect& r) { shape_->path.addRect(r.x(), r.y(), r.width(), r.height()); }
void Path::addPath(const Path& other) { shape_->path.addPath(other.shape_->path); }
void Path::close() { shape_->path.closeSubpath(); }
bool Path::isEmpty() const { return shape_->path.isEmpty(); }
bool Path::contains(Point p) const { return shape_->path.contains(QPointF(p.x, p.y)); }

void Path::addArc(Point c, double radius, double start, double end, bool clockwise) {
    QPainterPath& path = shape_->path;
    // Qt measures degrees counter-clockwise with y up; ours run clockwise on a y-down screen.
    const double startDeg = -start * 180.0 / M_PI;
    // Angles are negated and turned into degrees. Going clockwise from 0 to π/2 gives a sweep of
    // -90; the same arc counter-clockwise gives -90 + 360 = 270, the long way round.
    double sweep = -(end - start) * 180.0 / M_PI;
    if (clockwise && sweep > 0) sweep -= 360;
    if (!clockwise && sweep < 0) sweep += 360;
    const QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
    const QPointF first(c.x + radius * std::cos(start), c.y + radius * std::sin(start));
    // An empty path starts at the arc's first point; otherwise a straight line joins the current
    // point to it, then arcTo draws the curve.
    if (path.elementCount() == 0) {
        path.moveTo(first);
    } else {
        path.lineTo(first);
    }
    path.arcTo(box, startDeg, sweep);
}

Rect Path::boundingBox() const {
    const QRectF r = shape_->path.boundingRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace ui
