/*
 * Rectangle set operations and affine transform math for the UI geometry types. Rect::intersection
 * and Rect::united combine two rectangles by their min and max edges. AffineTransform builds
 * rotations, chains transforms with concat, inverts them and maps rectangles to the bounding box
 * of their four transformed corners. The stream operators give each type a short bracketed text
 * form.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace ui {

// Overlap of two rectangles; {0,0,10,10} with {5,5,10,10} gives {5,5,5,5}.
Rect Rect::intersection(const Rect& r) const {
    const double x0 = std::max(minX(), r.minX());
    const double y0 = std::max(minY(), r.minY());
    const double x1 = std::min(maxX(), r.maxX());
    const double y1 = std::min(maxY(), r.maxY());
    // Rectangles that do not overlap, or only touch along an edge (x1 == x0), give the default
    // Rect {0,0,0,0} rather than a negative size.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& r) const {
    // An empty side adds nothing, so the union is not stretched towards the origin of a default
    // Rect.
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    const double x0 = std::min(minX(), r.minX());
    const double y0 = std::min(minY(), r.minY());
    return {x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0};
}

AffineTransform AffineTransform::rotation(double radians) {
    double s = std::sin(radians);
    double co = std::cos(radians);
    // Quarter turns come out exact, so frames of rotated views stay whole numbers.
    auto snap = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : v; };
    s = snap(s);
    co = snap(co);
    // Column-vector form [co -s; s co] in the x' = a·x + c·y + tx layout. With y growing
    // downwards, a positive angle turns clockwise on screen.
    return {co, s, -s, co, 0, 0};
}

// Applies this transform first and `t` second: translation(5,0).concat(scale(2,2)) gives tx = 5·2
// = 10, so points are moved and then scaled.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c,
            a * t.b + b * t.d,
            c * t.a + d * t.c,
            c * t.b + d * t.d,
            tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // A singular matrix (zero determinant) has no inverse, so the transform comes back unchanged
    // instead of dividing by zero.
    if (det == 0) return *this;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The new translation is the old one sent through the inverted 2×2 part and negated, so
    // apply(inverted().apply(p)) returns p.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

// With rotation(π/2), {0,0,10,20} has corners (0,0), (0,10), (-20,0) and (-20,10), so the result
// is {-20,0,20,10}.
Rect AffineTransform::apply(const Rect& r) const {
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << "(" << s.width << " x " << s.height << ")"; }
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

}  // namespace ui
