/*
 * Displays an Image inside a view's bounds according to the content mode. The view can swap in a
 * highlighted image and tints template-mode images with the view's tint colour. setImage triggers
 * a redraw on every change, but layout is invalidated only when the image size changes.
 * contentRect is a pure placement function used by draw, which maps the image's point size into
 * the bounds.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/ui/Painter.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
    setImage(std::move(image));
    // Without an image, the frame stays as the default constructor set it.
    if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    if (image == image_) return;
    // Going to or from null always counts as a resize. Two images of equal point size reuse the
    // current layout and only redraw.
    const bool resized = !image || !image_ || image->size() != image_->size();
    image_ = std::move(image);
    if (resized) invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(std::shared_ptr<Image> image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    // No image means no preferred size on either axis, so constraints alone size the view.
    if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return image_->size();
}

// The proposed size is ignored; the answer is the image's point size, or 0×0 without an image.
Size ImageView::sizeThatFits(const Size&) const { return image_ ? image_->size() : Size{0, 0}; }

Rect ImageView::contentRect(ContentMode mode, const Size& s, const Rect& b) {
    // An image with no area cannot be scaled, so it fills the bounds.
    if (s.width <= 0 || s.height <= 0) return b;
    auto centred = [&](Size z) { return Rect{b.midX() - z.width / 2, b.midY() - z.height / 2, z.width, z.height}; };
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return b;
    case ContentMode::ScaleAspectFit: {
        // A 200×100 image in 100×100 bounds gives k = min(0.5, 1) = 0.5, so it is drawn at 100×50
        // with y = 25.
        const double k = std::min(b.width() / s.width, b.height() / s.height);
        return centred({s.width * k, s.height * k});
    }
    case ContentMode::ScaleAspectFill: {
        // The same image gets k = max(0.5, 1) = 1 and is drawn at 200×100 with x = -50, so it
        // overflows the bounds on both sides.
        const double k = std::max(b.width() / s.width, b.height() / s.height);
        return centred({s.width * k, s.height * k});
    }
    // Every mode from here on keeps the image's own point size and only picks its position. An
    // image larger than the bounds spills out.
    case ContentMode::Center: return centred(s);
    case ContentMode::Top: return {b.midX() - s.width / 2, b.minY(), s.width, s.height};
    case ContentMode::Bottom: return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
    case ContentMode::Left: return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::Right: return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
    case ContentMode::TopLeft: return {b.minX(), b.minY(), s.width, s.height};
    case ContentMode::TopRight: return {b.maxX() - s.width, b.minY(), s.width, s.height};
    case ContentMode::BottomLeft: return {b.minX(), b.maxY() - s.height, s.width, s.height};
    case ContentMode::BottomRight: return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    return b;
}

void ImageView::draw(Painter& painter, const Rect&) {
    // The highlighted image shows only when the view is highlighted and that image is set.
    // Otherwise the normal image shows.
    const auto& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!shown) return;
    std::optional<Color> tint;
    // Only Template images are tinted. Automatic and Original images draw with their own colours.
    if (shown->renderingMode() == ImageRenderingMode::Template) tint = tintColor();
    painter.drawImage(*shown, contentRect(contentMode(), shown->size(), bounds()), tint);
}

}  // namespace ui
