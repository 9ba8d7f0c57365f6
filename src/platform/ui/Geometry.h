/*
 * Value types for 2-D UI geometry in doubles: points, sizes, edge insets, rectangles as origin
 * plus size, and a six-number affine transform with helpers to build, combine, invert and apply
 * it. The heavier Rect and AffineTransform operations live in Geometry.cpp.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms, in points (y grows downwards).

#include <cmath>
#include <ostream>

namespace ui {

// A position. All members are public and default to zero.
struct Point {
    double x = 0;
    double y = 0;
    Point() = default;
    Point(double x_, double y_) : x(x_), y(y_) {}
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    Size() = default;
    Size(double w, double h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
};

// Per-side distances for Rect::inset; positive values move that edge inwards.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// Origin is the top-left corner because y grows downwards. Width and height are not kept
// non-negative. Any side at or below zero makes isEmpty true.
struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    Point center() const { return {midX(), midY()}; }
    // A zero-width line counts as empty, so it never intersects anything.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    bool contains(const Point& p) const {
        // Half-open: the min edges are inside and the max edges are not, so two rectangles that
        // share an edge never both contain a point on it.
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Rectangles that only share an edge do not intersect, because their intersection has zero
    // width or height.
    bool intersects(const Rect& r) const { return !intersection(r).isEmpty(); }
    Rect intersection(const Rect& r) const;
    Rect united(const Rect& r) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Grows (positive) or shrinks (negative) every side.
    Rect insetBy(double dx, double dy) const {
        // Positive dx and dy move every edge inwards: {0,0,100,50}.insetBy(10,5) gives
        // {10,5,80,40}. Values larger than half the size give a negative size.
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& e) const {
        // {0,0,100,50} with top 10 and left 20 (others zero) gives {20,10,80,40}.
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    // The defaults are the identity, so AffineTransform{} maps every point to itself.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians);
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    // Uses exact floating-point equality, so a product of transforms that only nearly cancels out
    // is not the identity.
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform inverted() const;
    Point apply(const Point& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
};

std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Size& s);
// Prints as "(x, y, width, height)"; a Point prints as "(x, y)" and a Size as "(width x height)".
std::ostream& operator<<(std::ostream& os, const Rect& r);

}  // namespace ui
