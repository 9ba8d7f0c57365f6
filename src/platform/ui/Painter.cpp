/*
 * Walks a view tree and draws it through a QPainter in points, and supplies the shape, image and
 * text primitives that views call from their draw methods. drawView positions each view about its
 * centre with its transform, multiplies the running opacity_, and hands off to drawViewBody.
 * drawViewBody paints in this order: shadow, background, the view's own drawing, sublayers,
 * subviews, then border. The segment state (from_, until_, drawing_, ended_) lets a pass skip
 * everything before one view and stop at another while still walking the tree. The static render
 * sets up an image and a painter for one pass.
 */
#include "platform/ui/Painter.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/View.h"

namespace ui {

namespace {

// Each component is clamped to 0–1; extraAlpha multiplies the alpha, which is how a shadow's
// opacity is applied to its colour.
QColor qcolor(const Color& c, double extraAlpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(std::clamp(c.red, 0.0, 1.0)), static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.blue, 0.0, 1.0)),
                            static_cast<float>(std::clamp(c.alpha * extraAlpha, 0.0, 1.0)));
}

QRectF qrect(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// A line of text shaped once and kept: the same labels are drawn frame after frame, and shaping
// them anew each time cost more than drawing their glyphs.
const QStaticText& staticText(const std::string& text, const QFont& font) {
    thread_local QHash<QString, QStaticText> cache;
    const QString line = QString::fromStdString(text);
    // A control character separates the font key from the text, so a font and text pair cannot
    // produce the same key as a different pair.
    const QString key = font.key() + QChar(0x1f) + line;
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    // When the cache reaches 2048 lines it is emptied all at once rather than evicted entry by
    // entry, which keeps its size bounded.
    if (cache.size() >= 2048) cache.clear();
    QStaticText shaped(line);
    shaped.setTextFormat(Qt::PlainText);
    shaped.setPerformanceHint(QStaticText::AggressiveCaching);
    return *cache.insert(key, shaped);
}

QPainterPath roundedPath(const Rect& r, double radius) {
    QPainterPath p;
    // The radius is capped at half the shorter side, so a 40×20 rect asked for radius 15 gets 10;
    // a zero or negative radius gives a plain rect.
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    if (rr > 0) {
        p.addRoundedRect(qrect(r), rr, rr);
    } else {
        p.addRect(qrect(r));
    }
    return p;
}

// Three box passes approximate a Gaussian; each pass runs over rows, then columns.
void boxBlur(QImage& img, int radius) {
    if (radius < 1) return;
    const int w = img.width(), h = img.height();
    // One buffer sized for the longer side serves both row passes and column passes.
    std::vector<uint32_t> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            auto px = [&](int i) -> uint32_t& {
                return horizontal ? reinterpret_cast<uint32_t*>(img.scanLine(j))[i]
                                  : reinterpret_cast<uint32_t*>(img.scanLine(i))[j];
            };
            // The row or column is copied first so the sliding sums read the original pixels while
            // the results are written back in place.
            for (int i = 0; i < n; ++i) line[i] = px(i);
            int sum[4] = {0, 0, 0, 0};
            auto acc = [&](uint32_t v, int sign) {
                // Each of the four 8-bit channels of a 32-bit pixel is summed separately.
                for (int k = 0; k < 4; ++k) sum[k] += sign * static_cast<int>((v >> (8 * k)) & 0xff);
            };
            // Seeds the window centred on index 0 with only the in-range pixels, i.e. indices 0 to
            // radius.
            for (int i = -radius; i <= radius; ++i) {
                if (i >= 0 && i < n) acc(line[i], 1);
            }
            const int div = 2 * radius + 1;
            for (int i = 0; i < n; ++i) {
                uint32_t out = 0;
                // Every output divides by the full window width 2·radius+1; with radius 2 that is
                // 5.
                for (int k = 0; k < 4; ++k) out |= static_cast<uint32_t>(std::min(255, sum[k] / div)) << (8 * k);
                px(i) = out;
                // The window slides one step: the pixel radius+1 ahead enters and the one radius
                // behind leaves.
                const int add = i + radius + 1, drop = i - radius;
                if (add < n) acc(line[add], 1);
                if (drop >= 0) acc(line[drop], -1);
            }
        }
    };
    // Three alternating horizontal and vertical passes.
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

QBrush brushFor(const Color& c) {
    if (c.pattern) {
        QBrush brush(qimage(*c.pattern));
        // The pattern's pixels are scaled down by the image scale, so a 2× pattern tiles at its
        // size in points.
        const double s = 1.0 / c.pattern->scale();
        brush.setTransform(QTransform::fromScale(s, s));
        return brush;
    }
    return QBrush(qcolor(c));
}

}  // namespace

Painter::Painter(QPainter& qp, double scale) : qp_(qp), scale_(scale) {}

void Painter::save() { qp_.save(); }
void Painter::restore() { qp_.restore(); }
void Painter::translate(double dx, double dy) { qp_.translate(dx, dy); }

void Painter::setSegment(const View* from, const View* until) {
    from_ = from;
    until_ = until;
    // With no start view, drawing begins at once; otherwise it waits until the walk reaches from.
    drawing_ = from == nullptr;
    ended_ = false;
}

void Painter::drawView(View& v) {
    // Once the until view is reached, the rest of the walk is skipped.
    if (ended_ || v.isHidden() || v.layer().isHidden()) return;
    if (&v == until_) {
        ended_ = true;
        return;
    }
    // The from view itself is not drawn, and neither is its subtree; drawing switches on for
    // whatever follows it in paint order.
    if (&v == from_) {
        drawing_ = true;
        return;
    }
    const double alpha = v.presentationAlpha() * v.layer().opacity();
    // Views that are all but transparent are skipped along with their subtree.
    if (alpha <= 0.001) return;
    const Point c = v.presentationCenter();
    const Rect b = v.presentationBounds();
    const AffineTransform t = v.presentationTransform();
    qp_.save();
    const double saved = opacity_;
    // Moves to the centre, applies the transform there, then moves back by half the size, so
    // rotation and scale act about the view's centre.
    qp_.translate(c.x, c.y);
    if (!t.isIdentity()) qp_.setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty), true);
    qp_.translate(-b.width() / 2, -b.height() / 2);
    opacity_ *= alpha;
    drawViewBody(v, b);
    opacity_ = saved;
    qp_.restore();
}

void Painter::drawViewContents(View& v) {
    if (v.isHidden()) return;
    qp_.save();
    const double saved = opacity_;
    opacity_ *= v.presentationAlpha() * v.layer().opacity();
    drawViewBody(v, v.presentationBounds());
    opacity_ = saved;
    qp_.restore();
}

void Painter::drawViewBody(View& v, const Rect& b) {
    Layer& layer = v.layer();
    const Rect local{0, 0, b.width(), b.height()};
    qp_.setOpacity(opacity_);
    // While outside the segment, the view's own paint is left out but its subviews are still
    // walked, so the from view can be found at any depth.
    if (drawsOwn()) {
        // A shadow is not drawn when the layer clips to bounds.
        if (layer.shadowOpacity() > 0 && !layer.masksToBounds()) drawShadow(layer, local);
        const Color bg = v.presentationBackgroundColor();
        if (!bg.isClear()) fillRoundedRect(local, layer.cornerRadius(), bg);
    }
    // The clip lives in its own save so that the border, drawn after the restore, is neither
    // clipped nor covered by subviews.
    qp_.save();
    if (layer.masksToBounds()) clipTo(local, layer.cornerRadius());
    // Shifting by the bounds origin makes a scrolled bounds origin move the content and the
    // subviews.
    qp_.translate(-b.x(), -b.y());
    if (drawsOwn()) {
        v.draw(*this, b);
        for (auto& sub : layer.sublayers()) drawLayer(*sub);
    }
    for (auto& child : v.subviews()) {
        // Stops walking siblings as soon as the until view has been met anywhere below.
        if (ended_) break;
        drawView(*child);
    }
    qp_.restore();
    // Opacity is set again because the restore brings back whatever value was saved before it.
    qp_.setOpacity(opacity_);
    if (drawsOwn()) drawBorder(layer, local);
}

void Painter::drawLayer(Layer& layer) {
    if (layer.isHidden() || layer.opacity() <= 0.001) return;
    const Rect f = layer.frame();
    const Rect local{0, 0, f.width(), f.height()};
    qp_.save();
    const double saved = opacity_;
    opacity_ *= layer.opacity();
    qp_.setOpacity(opacity_);
    qp_.translate(f.x(), f.y());
    if (layer.shadowOpacity() > 0 && !layer.masksToBounds()) drawShadow(layer, local);
    if (!layer.backgroundColor().isClear()) fillRoundedRect(local, layer.cornerRadius(), layer.backgroundColor());
    qp_.save();
    if (layer.masksToBounds()) clipTo(local, layer.cornerRadius());
    layer.drawInContext(*this);
    // Sublayers draw inside the clip and inherit the opacity multiplied in above; opacity_ is put
    // back before returning.
    for (auto& sub : layer.sublayers()) drawLayer(*sub);
    qp_.restore();
    qp_.setOpacity(opacity_);
    drawBorder(layer, local);
    opacity_ = saved;
    qp_.restore();
}

void Painter::drawBorder(Layer& layer, const Rect& r) {
    const double w = layer.borderWidth();
    if (w <= 0 || layer.borderColor().isClear()) return;
    // The border lies inside the bounds, as a layer's border does.
    strokeRoundedRect(r.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2), w, layer.borderColor());
}

void Painter::drawShadow(Layer& layer, const Rect& r) {
    QPainterPath shape = layer.shadowPath() ? qpath(*layer.shadowPath()) : roundedPath(r, layer.cornerRadius());
    // With no shadow path, no background and no border, there is nothing for the shadow to follow,
    // so none is drawn.
    if (!layer.shadowPath() && layer.backgroundColor().isClear() && layer.borderWidth() <= 0) return;
    const double radius = std::max(0.0, layer.shadowRadius());
    // Padding by twice the radius leaves room for the blur to spread past the shape.
    const QRectF box = shape.boundingRect().adjusted(-2 * radius, -2 * radius, 2 * radius, 2 * radius);
    // The offscreen image is sized in device pixels so the blur matches the screen resolution.
    const int w = static_cast<int>(std::ceil(box.width() * scale_)), h = static_cast<int>(std::ceil(box.height() * scale_));
    // Shadows whose image would exceed 16 million pixels are skipped.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > 16'000'000) return;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter sp(&img);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.scale(scale_, scale_);
        sp.translate(-box.x(), -box.y());
        sp.fillPath(shape, qcolor(layer.shadowColor(), layer.shadowOpacity()));
    }
    // The blur radius is half the shadow radius in pixels: radius 6 at scale 2 gives a box radius
    // of 6, run three times each way.
    boxBlur(img, static_cast<int>(std::lround(radius * scale_ / 2)));
    const Size off = layer.shadowOffset();
    // The image is drawn back into the padded box in points, shifted by the shadow offset.
    qp_.drawImage(QRectF(box.x() + off.width, box.y() + off.height, box.width(), box.height()), img);
}

void Painter::clipTo(const Rect& r, double radius) {
    if (radius > 0) {
        qp_.setClipPath(roundedPath(r, radius), Qt::IntersectClip);
    } else {
        qp_.setClipRect(qrect(r), Qt::IntersectClip);
    }
}

void Painter::fillRect(const Rect& r, const Color& c) { qp_.fillRect(qrect(r), brushFor(c)); }

void Painter::fillRoundedRect(const Rect& r, double radius, const Color& c) {
    if (radius <= 0) {
        fillRect(r, c);
        return;
    }
    qp_.fillPath(roundedPath(r, radius), brushFor(c));
}

void Painter::strokeRoundedRect(const Rect& r, double radius, double lineWidth, const Color& c) {
    if (radius <= 0) {
        // Four bands fill far faster than a stroked path (every bordered row takes this way).
        const double h = lineWidth / 2;
        // o is r grown by half the line width, so the bands cover the same area as a centred
        // stroke. For r = (0, 0, 100, 50) and width 2, the top band runs from y = -1 to 1, the
        // bottom from 49 to 51, and the side bands cover the 48 points between.
        const Rect o = r.insetBy(-h, -h);
        const QBrush brush = brushFor(c);
        qp_.fillRect(QRectF(o.x(), o.y(), o.width(), lineWidth), brush);
        qp_.fillRect(QRectF(o.x(), o.maxY() - lineWidth, o.width(), lineWidth), brush);
        qp_.fillRect(QRectF(o.x(), o.y() + lineWidth, lineWidth, o.height() - 2 * lineWidth), brush);
        qp_.fillRect(QRectF(o.maxX() - lineWidth, o.y() + lineWidth, lineWidth, o.height() - 2 * lineWidth), brush);
        return;
    }
    QPen pen(qcolor(c));
    pen.setWidthF(lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    qp_.strokePath(roundedPath(r, radius), pen);
}

void Painter::fillEllipse(const Rect& r, const Color& c) {
    QPainterPath p;
    p.addEllipse(qrect(r));
    qp_.fillPath(p, brushFor(c));
}

void Painter::strokeEllipse(const Rect& r, double lineWidth, const Color& c) {
    QPainterPath p;
    p.addEllipse(qrect(r));
    QPen pen(qcolor(c));
    pen.setWidthF(lineWidth);
    qp_.strokePath(p, pen);
}

void Painter::drawLine(Point a, Point b, double lineWidth, const Color& c, bool roundCap) {
    QPen pen(qcolor(c));
    pen.setWidthF(lineWidth);
    pen.setCapStyle(roundCap ? Qt::RoundCap : Qt::FlatCap);
    qp_.setPen(pen);
    qp_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

void Painter::fillPath(const Path& p, const Color& c) { qp_.fillPath(qpath(p), brushFor(c)); }

void Painter::strokePath(const Path& p, double lineWidth, const Color& c) {
    QPen pen(qcolor(c));
    pen.setWidthF(lineWidth);
    qp_.strokePath(qpath(p), pen);
}

void Painter::drawImage(const Image& image, const Rect& dest, std::optional<Color> tint) {
    if (qimage(image).isNull() || dest.isEmpty()) return;
    // A template image with no tint given is painted with system blue.
    if (!tint && image.renderingMode() == ImageRenderingMode::Template) tint = Color::systemBlue();
    // An original image ignores any tint it is given.
    if (image.renderingMode() == ImageRenderingMode::Original) tint.reset();
    if (!tint) {
        qp_.drawImage(qrect(dest), qimage(image));
        return;
    }
    QImage tinted = qimage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tp(&tinted);
        // SourceIn keeps the image's alpha and replaces its colour with the tint.
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(tinted.rect(), qcolor(*tint));
    }
    qp_.drawImage(qrect(dest), tinted);
}

void Painter::drawText(const TextLayout& text, const Rect& r, TextAlignment alignment, const Color& color,
                       std::optional<Color> shadowColor, Size shadowOffset) {
    if (text.lines().empty()) return;
    const Font& font = text.font();
    const double lineH = font.lineHeight();
    // As many lines as the height shows, at least one.
    size_t count = text.lines().size();
    // The 0.5 lets a rect fractionally short of a whole number of lines still show them all; with
    // line height 20, a height of 39.6 gives floor(40.1 / 20) = 2 lines.
    const size_t fit = static_cast<size_t>(std::max(1.0, std::floor((r.height() + 0.5) / lineH)));
    count = std::min(count, fit);
    const double total = lineH * count;
    // The block of lines that fit is centred vertically; if it is taller than r it overflows
    // equally above and below.
    const double top = r.y() + (r.height() - total) / 2;
    qp_.setFont(qfont(font));
    // The loop starts at the shadow pass only when a visible shadow colour is given, so the shadow
    // is drawn beneath every line.
    for (int pass = shadowColor && !shadowColor->isClear() ? 0 : 1; pass < 2; ++pass) {
        const Color& c = pass == 0 ? *shadowColor : color;
        const double dx = pass == 0 ? shadowOffset.width : 0, dy = pass == 0 ? shadowOffset.height : 0;
        qp_.setPen(qcolor(c));
        for (size_t i = 0; i < count; ++i) {
            const auto& line = text.lines()[i];
            double x = r.x();
            if (alignment == TextAlignment::Center) x = r.x() + (r.width() - line.width) / 2;
            if (alignment == TextAlignment::Right) x = r.maxX() - line.width;
            // Placed by its top: the baseline then lies one ascent down, as measured.
            qp_.drawStaticText(QPointF(x + dx, top + lineH * i + dy), staticText(line.text, qfont(font)));
        }
    }
}

QImage Painter::render(View& view, double scale, const View* from, const View* until) {
    Application::ensure();
    // Lays out the tree first so the image reflects current frames.
    view.layoutIfNeeded();
    const Rect b = view.bounds();
    // Dimensions are rounded up to whole pixels with a minimum of one, so an empty view still
    // gives a 1×1 image.
    const int w = std::max(1, static_cast<int>(std::ceil(b.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(b.height() * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter qp(&img);
    qp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    qp.scale(scale, scale);
    Painter p(qp, scale);
    p.setSegment(from, until);
    p.drawViewContents(view);
    // Ends painting before the image is returned.
    qp.end();
    return img;
}

bool Painter::writePNG(View& view, const std::string& path, double scale) {
    return render(view, scale).save(QString::fromStdString(path), "PNG");
}

}  // namespace ui
