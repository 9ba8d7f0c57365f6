#pragma once
// Draws view trees and shapes with QPainter, in points, at a device scale.
//
//   drawView        a view and its subtree: shadow, background, content, sublayers, subviews,
//                   border; with its transform, alpha and clipping
//   primitives      rectangles, rounded rectangles, ellipses, lines, paths, images, text
//   render/snapshot a whole tree into an image or a PNG file (tests, share thumbnails)

#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"
#include "platform/ui/TextLayout.h"

class QImage;
class QPainter;

namespace ui {

class Image;
class Layer;
class View;

class Painter {
public:
    // `qp` paints on a device whose pixels are `scale` per point; the painter scales itself.
    // Made by the platform only: views draw with the painter they are given.
    Painter(QPainter& qp, double scale);

    double scale() const { return scale_; }

    void drawView(View& view);
    // The view's subtree as if the view were the root, at (0, 0).
    void drawViewContents(View& view);

    void fillRect(const Rect& r, const Color& c);
    void fillRoundedRect(const Rect& r, double radius, const Color& c);
    void strokeRoundedRect(const Rect& r, double radius, double lineWidth, const Color& c);
    void fillEllipse(const Rect& r, const Color& c);
    void strokeEllipse(const Rect& r, double lineWidth, const Color& c);
    void drawLine(Point a, Point b, double lineWidth, const Color& c, bool roundCap = false);
    void fillPath(const Path& p, const Color& c);
    void strokePath(const Path& p, double lineWidth, const Color& c);
    // A template image (or any image given a tint) paints the tint through its alpha.
    void drawImage(const Image& image, const Rect& dest, std::optional<Color> tint = {});
    // Lines of text inside `r`, vertically centred, each line aligned on its own.
    void drawText(const TextLayout& text, const Rect& r, TextAlignment alignment, const Color& color,
                  std::optional<Color> shadowColor = {}, Size shadowOffset = {});

    void save();
    void restore();
    void translate(double dx, double dy);
    void clipTo(const Rect& r, double cornerRadius = 0);

    // Draws only the stretch of the paint order after `from` and before `until` (null: from the
    // start, to the end); neither of the two is drawn. The window host layers native views so.
    void setSegment(const View* from, const View* until);

    // A transparent image of the view's bounds with the view's subtree (or a segment of it) drawn
    // in it (the Qt form, for the platform: see platform/ui/QtBridge.h).
    static QImage render(View& view, double scale, const View* from = nullptr, const View* until = nullptr);
    static bool writePNG(View& view, const std::string& path, double scale);

private:
    void drawViewBody(View& view, const Rect& bounds);
    void drawLayer(Layer& layer);
    void drawShadow(Layer& layer, const Rect& r);
    void drawBorder(Layer& layer, const Rect& r);

    QPainter& qp_;
    double scale_;
    double opacity_ = 1;
    const View* from_ = nullptr;
    const View* until_ = nullptr;
    bool drawing_ = true;
    bool ended_ = false;
    bool drawsOwn() const { return drawing_ && !ended_; }
};

}  // namespace ui
