#pragma once
// A font: family, size in points and weight, with its metrics.
//
// One point is one unit of the view tree. Every system font is WenQuanYi Micro Hei, which
// covers Chinese and Latin alike; a named font that is not installed falls back to it.

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

class Font {
public:
    Font();
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    // A font by its name ("Helvetica-Bold"); a "-Bold" suffix asks for the bold weight.
    static Font named(const std::string& name, double pointSize);

    const std::string& name() const { return name_; }
    double pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    Font withSize(double pointSize) const;

    // Metrics in points; the descender is negative, as the layout code expects.
    double ascender() const;
    double descender() const;
    double lineHeight() const;
    double capHeight() const;
    // The advance of one line of text, no wrapping.
    double widthOfText(const std::string& text) const;

    bool operator==(const Font& o) const {
        return name_ == o.name_ && pointSize_ == o.pointSize_ && bold_ == o.bold_;
    }

    // The drawing library's form, for the painter and text layout (platform/ui/QtBridge.h).
    struct Face;
    const Face& face() const { return *face_; }

private:
    Font(std::string name, double pointSize, bool bold);
    std::string name_;
    double pointSize_ = 17;
    bool bold_ = false;
    std::shared_ptr<const Face> face_;
};

}  // namespace ui
