/*
 * Divides the bar into equal-width slots, one per item, and draws each slot's image, title and
 * badge. A tap is turned into a slot index and handed to the select handler. Each item's change
 * handler points back at the bar through a weak pointer, so an edit to an item redraws the bar. A
 * tap does not change the stored selection; the owner calls setSelectedIndex.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

#include "platform/ui/Painter.h"
#include "platform/ui/TextLayout.h"

namespace ui {

TabBar::TabBar() { setBackgroundColor(Color::clear()); }

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items) {
    // Handlers on the outgoing items are cleared so those items stop redrawing this bar once
    // replaced.
    for (auto& old : items_) old->setChangeHandler({});
    items_ = std::move(items);
    // The bar holds its items strongly, so the items' handlers capture the bar weakly to avoid a
    // reference cycle.
    std::weak_ptr<View> weak = weak_from_this();
    for (auto& item : items_) {
        item->setChangeHandler([weak] {
            if (auto self = weak.lock()) self->setNeedsDisplay();
        });
    }
    // A selection past the new end falls back to the first item, or to -1 when the list is empty.
    // For example, selection 3 with two new items becomes 0. A selection of -1 stays -1.
    if (selected_ >= static_cast<int>(items_.size())) selected_ = items_.empty() ? -1 : 0;
    setNeedsDisplay();
}

void TabBar::setSelectedIndex(int index) {
    selected_ = index;
    setNeedsDisplay();
}

void TabBar::setBarTintColor(const Color& c) {
    barTint_ = c;
    setNeedsDisplay();
}

Rect TabBar::slotRect(size_t index) const {
    const Rect b = bounds();
    if (items_.empty()) return {};
    // Each slot gets an equal share of the width. A 320-wide bar with four items gives 80-wide
    // slots, and item 2 starts at x 160.
    const double w = b.width() / static_cast<double>(items_.size());
    return {w * static_cast<double>(index), 0, w, b.height()};
}

Color TabBar::titleColorForItem(size_t index) const {
    const bool selected = static_cast<int>(index) == selected_;
    // The item's own colour for its state wins. Otherwise a selected title uses the tint and the
    // others a fixed grey.
    auto own = items_[index]->titleColorForState(selected ? ControlStates::Selected : ControlStates::Normal);
    if (own) return *own;
    return selected ? tintColor() : Color::grey(0.57);
}

void TabBar::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    painter.fillRect(b, barTint_);
    painter.fillRect({0, 0, b.width(), 0.5}, Color::grey(0, 0.3));
    for (size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        const Rect slot = slotRect(i);
        const bool selected = static_cast<int>(i) == selected_;
        auto image = selected ? item->selectedImage() : item->image();
        const bool hasTitle = !item->title().empty();
        Rect imageRect;
        if (image) {
            Size s = image->size();
            // Images taller than 30 (or 36 with no title) are scaled down, keeping their aspect: a
            // 40x60 image with a title becomes 20x30. With a title the image sits 4 from the top;
            // without one it is centred vertically.
            const double maxSide = hasTitle ? 30 : 36;
            if (s.height > maxSide) s = {s.width * maxSide / s.height, maxSide};
            const double top = hasTitle ? 4 : (slot.height() - s.height) / 2;
            imageRect = {slot.midX() - s.width / 2, top, s.width, s.height};
            std::optional<Color> tint;
            if (image->renderingMode() != ImageRenderingMode::Original) {
                tint = selected ? tintColor() : Color::grey(0.57);
            }
            painter.drawImage(*image, imageRect, tint);
        }
        if (hasTitle) {
            // The title gets one tail-truncated line, inset 2 points on each side, in a 14-high
            // strip whose bottom is 2 above the slot's bottom.
            auto text = TextLayout::make(item->title(), titleFont_, slot.width() - 4, 1, LineBreakMode::TruncateTail);
            painter.drawText(text, {slot.minX() + 2, slot.height() - 16, slot.width() - 4, 14}, TextAlignment::Center,
                             titleColorForItem(i));
        }
        if (item->badgeValue()) {
            const Font font = Font::systemFont(13);
            const std::string& badge = *item->badgeValue();
            // The badge is at least 18 wide, otherwise its text width plus 10. It starts 6 points
            // left of the image's right edge, or 6 right of the slot centre when there is no
            // image. An empty string draws an empty red circle.
            const double w = std::max(18.0, font.widthOfText(badge) + 10);
            const double x = image ? imageRect.maxX() - 6 : slot.midX() + 6;
            const Rect r{x, 2, w, 18};
            painter.fillRoundedRect(r, 9, Color::rgb(255, 59, 48));
            if (!badge.empty()) {
                painter.drawText(TextLayout::make(badge, font, 0, 1, LineBreakMode::Clip), r, TextAlignment::Center,
                                 Color::white());
            }
        }
    }
}

void TabBar::touchesEnded(const TouchSet& touches, const Event&) {
    // Only the first touch counts, and only when it ends inside the bar.
    if (touches.empty() || items_.empty()) return;
    const Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p)) return;
    // The index is x divided by the slot width, clamped to the last item so a point on the right
    // edge cannot run past the end. For example, x 250 in 80-wide slots gives 3.
    const size_t index = std::min(items_.size() - 1, static_cast<size_t>(p.x / slotRect(0).width()));
    if (onSelect_) onSelect_(index);
}

}  // namespace ui
