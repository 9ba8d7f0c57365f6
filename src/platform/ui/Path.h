#pragma once
// A vector path in points: lines, curves, rectangles and ellipses.

#include <memory>

#include "platform/ui/Geometry.h"

namespace ui {

class Path {
public:
    Path();
    Path(const Path& other);
    Path& operator=(const Path& other);
    Path(Path&&) noexcept;
    Path& operator=(Path&&) noexcept;
    ~Path();

    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);
    static Path ellipse(const Rect& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void curveTo(Point c1, Point c2, Point end);
    // An arc around `center`, angles in radians measured clockwise from the x axis (y down).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& r);
    void addPath(const Path& other);
    void close();

    bool isEmpty() const;
    Rect boundingBox() const;
    bool contains(Point p) const;

    // The drawing library's form, for the painter (platform/ui/QtBridge.h).
    struct Shape;
    const Shape& shape() const { return *shape_; }

private:
    std::unique_ptr<Shape> shape_;
};

}  // namespace ui
