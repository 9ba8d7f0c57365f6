#pragma once
// A vector path in points: lines, curves, rectangles and ellipses.

#include <QPainterPath>

#include "platform/ui/Geometry.h"

namespace ui {

class Path {
public:
    Path() = default;
    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);
    static Path ellipse(const Rect& r);

    void moveTo(Point p) { path_.moveTo(p.x, p.y); }
    void lineTo(Point p) { path_.lineTo(p.x, p.y); }
    void quadTo(Point control, Point end) { path_.quadTo(control.x, control.y, end.x, end.y); }
    void curveTo(Point c1, Point c2, Point end) { path_.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y); }
    // An arc around `center`, angles in radians measured clockwise from the x axis (y down).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& r) { path_.addRect(r.x(), r.y(), r.width(), r.height()); }
    void addPath(const Path& other) { path_.addPath(other.path_); }
    void close() { path_.closeSubpath(); }

    bool isEmpty() const { return path_.isEmpty(); }
    Rect boundingBox() const;
    bool contains(Point p) const { return path_.contains(QPointF(p.x, p.y)); }
    const QPainterPath& qpath() const { return path_; }

private:
    QPainterPath path_;
};

}  // namespace ui
