#pragma once
// A colour: red, green, blue and alpha from 0 to 1, or a tiled pattern image.

#include <memory>

namespace ui {

class Image;

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    // A colour that paints by tiling this image (alpha then scales it).
    std::shared_ptr<const Image> pattern;

    Color() = default;
    Color(double r, double g, double b, double a = 1.0) : red(r), green(g), blue(b), alpha(a) {}

    // Channels given as 0-255.
    static Color rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color grey(double white, double a = 1.0) { return {white, white, white, a}; }
    static Color fromPatternImage(std::shared_ptr<const Image> image);

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color red_() { return {1, 0, 0, 1}; }
    static Color lightGray() { return grey(2.0 / 3.0); }
    static Color gray() { return grey(0.5); }
    static Color darkGray() { return grey(1.0 / 3.0); }
    // The default tint of controls.
    static Color systemBlue() { return {0.0, 122 / 255.0, 1.0, 1.0}; }

    Color withAlpha(double a) const {
        Color c = *this;
        c.alpha = a;
        return c;
    }
    bool isClear() const { return alpha <= 0 && !pattern; }
    bool operator==(const Color& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha && pattern == o.pattern;
    }
    // Channel-wise blend, for animations.
    Color mix(const Color& to, double t) const;
};

}  // namespace ui
