/*
 * Implements an equal-width segmented control. Every segment takes an equal share of the bounds,
 * and a touch maps to a segment by dividing its x position. Only a touch that changes the
 * selection sends ValueChanged; selecting from code sends nothing.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Painter.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {
    // Starts with bounds equal to the intrinsic size of the given titles.
    const Size s = intrinsicContentSize();
    setBounds({0, 0, s.width, s.height});
}

void SegmentedControl::insertSegment(const std::string& title, size_t index) {
    // An index past the end appends.
    items_.insert(items_.begin() + static_cast<long>(std::min(index, items_.size())), title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    items_.clear();
    selected_ = kNoSegment;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(size_t index) const { return index < items_.size() ? items_[index] : ""; }

void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index >= items_.size()) return;
    items_[index] = title;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Anything out of range, such as 5 with three titles or -2, becomes kNoSegment.
    if (index < kNoSegment || index >= static_cast<int>(items_.size())) index = kNoSegment;
    selected_ = index;
    setNeedsDisplay();
}

Size SegmentedControl::intrinsicContentSize() const {
    double widest = 0;
    for (const auto& t : items_) widest = std::max(widest, font_.widthOfText(t));
    // Every segment is as wide as the widest title plus 24: widest 40 with three titles gives
    // ceil(64 * 3) = 192 by 29.
    return {std::ceil((widest + 24) * items_.size()), 29};
}

void SegmentedControl::endTracking(const Touch* touch, const Event&) {
    if (!touch || items_.empty()) return;
    const Point p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    // Finds the segment under the touch by integer division. At width 192 with three segments each
    // is 64 wide, so x = 130 gives 2; the clamp covers rounding at the right edge.
    const int index = std::clamp(static_cast<int>(p.x / (bounds().width() / items_.size())), 0,
                                 static_cast<int>(items_.size()) - 1);
    if (index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
    sendActions(ControlEvent::ValueChanged);
}

void SegmentedControl::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    const Color tint = isEnabled() ? tintColor() : Color::grey(0.6);
    if (items_.empty()) return;
    const double w = b.width() / items_.size();
    for (size_t i = 0; i < items_.size(); ++i) {
        const Rect seg{b.minX() + w * i, b.minY(), w, b.height()};
        const bool on = static_cast<int>(i) == selected_;
        if (on) {
            painter.save();
            painter.clipTo(seg);
            // Fills the whole rounded outline clipped to this segment. End segments keep their
            // rounded corners and inner ones get square edges.
            painter.fillRoundedRect(b, 4, tint);
            painter.restore();
        }
        if (i > 0) painter.drawLine({seg.minX(), b.minY()}, {seg.minX(), b.maxY()}, 1, tint);
        const auto text = TextLayout::make(items_[i], font_, w - 8, 1, LineBreakMode::TruncateTail);
        painter.drawText(text, seg, TextAlignment::Center, on ? Color::white() : tint);
    }
    painter.strokeRoundedRect(b.insetBy(0.5, 0.5), 4, 1, tint);
}

}  // namespace ui
