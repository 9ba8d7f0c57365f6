#include "platform/ui/SegmentedPager.h"

#include <algorithm>

#include "platform/ui/Painter.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {
constexpr double kPadding = 15;
constexpr double kUnderline = 2;
}  // namespace

// The titles, drawn in the scroll view's content.
class SegmentedPager::Strip : public View {
public:
    explicit Strip(SegmentedPager* owner) : owner_(owner) {}
    void draw(Painter& painter, const Rect&) override {
        if (!owner_) return;
        const Rect b = bounds();
        for (size_t i = 0; i < owner_->titles_.size(); ++i) {
            const Rect r = owner_->segmentRect(i);
            const bool selected = static_cast<int>(i) == owner_->selected_;
            auto text = TextLayout::make(owner_->titles_[i], owner_->font_, r.width(), 1, LineBreakMode::TruncateTail);
            painter.drawText(text, r, TextAlignment::Center, selected ? owner_->selectedColor_ : Color::grey(0.3));
            if (selected) painter.fillRect({r.minX(), b.height() - kUnderline, r.width(), kUnderline}, owner_->selectedColor_);
        }
    }
    void touchesEnded(const TouchSet& touches, const Event&) override {
        if (owner_ && !touches.empty()) owner_->tapped(touches.front()->locationInView(this));
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    SegmentedPager* owner_;
};

SegmentedPager::SegmentedPager(std::vector<std::string> titles) : titles_(std::move(titles)) {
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
    selected_ = titles_.empty() ? -1 : std::clamp(selected_, 0, static_cast<int>(titles_.size()) - 1);
    setNeedsLayout();
    strip_->setNeedsDisplay();
}

void SegmentedPager::setSegmentWidth(double width) {
    segmentWidth_ = std::max(0.0, width);
    setNeedsLayout();
}

void SegmentedPager::setSelectedColor(const Color& c) {
    selectedColor_ = c;
    strip_->setNeedsDisplay();
}

Rect SegmentedPager::segmentRect(size_t index) const {
    double x = 0;
    for (size_t i = 0; i < titles_.size(); ++i) {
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
    if (index < -1 || index >= static_cast<int>(titles_.size())) return;
    selected_ = index;
    strip_->setNeedsDisplay();
    if (index < 0) return;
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
            if (before != selected_) sendActions(ControlEvent::ValueChanged);
            return;
        }
    }
}

}  // namespace ui
