/*
 * Lays out and tracks a scrolling row of titles. The pager owns a lazily made ScrollView whose
 * content is a Strip view; the Strip draws titles and the stripe from the pager's state and passes
 * taps back. segmentRect sums widths from zero in the Strip's own coordinates, so Strip touch
 * points compare with it directly. layoutSubviews centres a short Strip, and
 * setSelectedSegmentIndex scrolls the selection to the middle.
 */
#include "platform/ui/SegmentedPager.h"

#include <algorithm>

#include "platform/ui/Painter.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {
constexpr double kPadding = 15;
}  // namespace

// The titles, drawn in the scroll view's content.
class SegmentedPager::Strip : public View {
public:
    explicit Strip(SegmentedPager* owner) : owner_(owner) {}
    void draw(Painter& painter, const Rect&) override {
        if (!owner_) return;
        for (size_t i = 0; i < owner_->titles_.size(); ++i) {
            const Rect r = owner_->segmentRect(i);
            const bool selected = static_cast<int>(i) == owner_->selected_;
            const Font& font = selected ? owner_->selectedTitleFont() : owner_->font_;
            auto text = TextLayout::make(owner_->titles_[i], font, r.width(), 1, LineBreakMode::TruncateTail);
            painter.drawText(text, r, TextAlignment::Center,
                             selected ? owner_->selectedTitleColor() : owner_->titleColor_);
            if (selected) painter.fillRect(owner_->selectionIndicatorRect(i), owner_->selectedColor_);
        }
    }
    void touchesEnded(const TouchSet& touches, const Event&) override {
        if (owner_ && !touches.empty()) owner_->tapped(touches.front()->locationInView(this));
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    SegmentedPager* owner_;
};

SegmentedPager::SegmentedPager(std::vector<std::string> titles) : titles_(std::move(titles)) {
    // A non-empty row starts with the first segment selected. The Strip exists now but enters the
    // scroll view only once scrollView runs on a shared pager, which didMoveToSuperview triggers.
    if (!titles_.empty()) selected_ = 0;
    strip_ = std::make_shared<Strip>(this);
}

const std::shared_ptr<ScrollView>& SegmentedPager::scrollView() const {
    if (!scroll_) {
        scroll_ = std::make_shared<ScrollView>();
        scroll_->setShowsHorizontalScrollIndicator(false);
        scroll_->setShowsVerticalScrollIndicator(false);
        scroll_->addSubview(strip_);
    }
    // Joins the control once the control is shared (a view being made cannot take subviews).
    if (!scroll_->superview()) {
        if (auto self = std::const_pointer_cast<View>(weak_from_this().lock())) self->addSubview(scroll_);
    }
    return scroll_;
}

void SegmentedPager::setTitles(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    // Keeps the selection within the new titles. An index of 4 with three titles becomes 2, any
    // index with no titles becomes -1, and -1 with titles becomes 0.
    selected_ = titles_.empty() ? -1 : std::clamp(selected_, 0, static_cast<int>(titles_.size()) - 1);
    setNeedsLayout();
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSegmentWidth(double width) {
    // Negative widths become 0, which sizes segments to their titles.
    segmentWidth_ = std::max(0.0, width);
    setNeedsLayout();
}

void SegmentedPager::setSelectedColor(const Color& c) {
    selectedColor_ = c;
    strip_->setNeedsDisplay();
}

void SegmentedPager::setTitleFont(const Font& font) {
    font_ = font;
    setNeedsLayout();
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSelectedTitleFont(const Font& font) {
    selectedFont_ = font;
    // Only a redraw is needed. Segment widths use the plain title font, so the selected font never
    // changes layout.
    strip_->setNeedsDisplay();
}

void SegmentedPager::setTitleColor(const Color& c) {
    titleColor_ = c;
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSelectedTitleColor(const Color& c) {
    selectedTitleColor_ = c;
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSelectionIndicatorHeight(double height) {
    indicatorHeight_ = std::max(0.0, height);
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSelectionIndicatorEdgeInsets(const EdgeInsets& insets) {
    indicatorInsets_ = insets;
    strip_->setNeedsDisplay();
}

Rect SegmentedPager::selectionIndicatorRect(size_t index) const {
    if (index >= titles_.size()) return {};
    const Rect r = segmentRect(index);
    const double bottom = r.height() - indicatorHeight_;
    if (!indicatorInsets_) return {r.minX(), bottom, r.width(), indicatorHeight_};
    // The selected title's text, centred in its segment, with the insets applied.
    const double textWidth = std::min(r.width(), selectedTitleFont().widthOfText(titles_[index]));
    const double textX = r.minX() + (r.width() - textWidth) / 2;
    const double x = textX + indicatorInsets_->left;
    const double width = std::max(0.0, textWidth - indicatorInsets_->left - indicatorInsets_->right);
    return {x, bottom, width, indicatorHeight_};
}

Rect SegmentedPager::segmentRect(size_t index) const {
    double x = 0;
    for (size_t i = 0; i < titles_.size(); ++i) {
        // Widths accumulate from the left: titles 40 and 60 wide with padding 15 give {0, 70} and
        // {70, 90}. An out-of-range index falls through to an empty rect.
        const double w = segmentWidth_ > 0 ? segmentWidth_ : font_.widthOfText(titles_[i]) + 2 * kPadding;
        if (i == index) return {x, 0, w, bounds().height()};
        x += w;
    }
    return {};
}

double SegmentedPager::contentWidth() const {
    if (titles_.empty()) return 0;
    return segmentRect(titles_.size() - 1).maxX();
}

Size SegmentedPager::intrinsicContentSize() const { return {contentWidth(), 30}; }

void SegmentedPager::layoutSubviews() {
    const Rect b = bounds();
    auto scroll = scrollView();
    scroll->setFrame(b);
    const double w = contentWidth();
    // Segments that fit sit in the middle; those that do not scroll.
    const double x = w < b.width() ? (b.width() - w) / 2 : 0;
    strip_->setFrame({x, 0, w, b.height()});
    scroll->setContentSize({std::max(w, b.width()), b.height()});
}

void SegmentedPager::setSelectedSegmentIndex(int index, bool animated) {
    // Out-of-range indices are ignored, and -1 clears the selection without scrolling.
    if (index < -1 || index >= static_cast<int>(titles_.size())) return;
    selected_ = index;
    strip_->setNeedsDisplay();
    if (index < 0) return;
    // Layout runs first so the Strip's frame, which holds the centring offset, is current.
    layoutIfNeeded();
    auto scroll = scrollView();
    Rect r = segmentRect(static_cast<size_t>(index));
    r = r.offsetBy(strip_->frame().minX(), 0);
    // Centre the segment when the row scrolls.
    const double target = r.midX() - scroll->bounds().width() / 2;
    scroll->setContentOffset(scroll->clampOffset({target, 0}), animated);
}

void SegmentedPager::tapped(Point p) {
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (segmentRect(i).contains(p)) {
            const int before = selected_;
            setSelectedSegmentIndex(static_cast<int>(i), true);
            // Tapping the selected segment again still scrolls it but sends no event.
            if (before != selected_) sendActions(ControlEvent::ValueChanged);
            return;
        }
    }
}

}  // namespace ui
