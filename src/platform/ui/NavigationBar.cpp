/*
 * Builds and places the navigation bar's subviews from the top item and the item below it.
 * reload() removes every view from the last build and makes fresh ones: item buttons or custom
 * views, the back button and the title. layoutSubviews() then fills left items from the left edge
 * and right items from the right edge, and centres the title in the room left between them.
 * setItems() hooks both items' change handlers to reload(), so any edit to either item rebuilds
 * the bar.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/Painter.h"

namespace ui {

namespace {

// The back button: a chevron in the tint colour before the title.
class BackButton : public Button {
public:
    // The 16-point left inset keeps the title clear of the chevron, which is drawn between x 2 and
    // x 11.
    BackButton() : Button(ButtonType::System) { setContentEdgeInsets({0, 16, 0, 0}); }
    void draw(Painter& painter, const Rect& rect) override {
        Button::draw(painter, rect);
        const double mid = bounds().height() / 2;
        const Color c = isHighlighted() ? tintColor().withAlpha(0.3) : tintColor();
        // Two strokes meet at (2, mid), so the chevron points left and is 20 points tall; while
        // highlighted it is drawn at 0.3 alpha.
        painter.drawLine({11, mid - 10}, {2, mid}, 2.5, c, true);
        painter.drawLine({2, mid}, {11, mid + 10}, 2.5, c, true);
    }
};

}  // namespace

NavigationBar::NavigationBar() {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    setBackgroundColor(Color::clear());
}

void NavigationBar::setItems(std::shared_ptr<NavigationItem> top, std::shared_ptr<NavigationItem> below,
                             std::function<void()> back) {
    // Only an old item that is in neither new slot loses its handler; a kept item gets the new
    // handler below.
    if (top_ && top_ != top && top_ != below) top_->setChangeHandler({});
    if (below_ && below_ != top && below_ != below) below_->setChangeHandler({});
    top_ = std::move(top);
    below_ = std::move(below);
    back_ = std::move(back);
    std::weak_ptr<View> weak = weak_from_this();
    // The handler holds the bar weakly, so items never keep it alive; with no owning shared_ptr
    // the lock fails and it does nothing.
    auto onChange = [weak] {
        if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) self->reload();
    };
    if (top_) top_->setChangeHandler(onChange);
    if (below_) below_->setChangeHandler(onChange);
    reload();
}

void NavigationBar::setBarTintColor(const Color& c) {
    barTint_ = c;
    setNeedsDisplay();
}

void NavigationBar::setTitleColor(const Color& c) {
    titleColor_ = c;
    titleLabel_->setTextColor(c);
}

void NavigationBar::setTitleFont(const Font& f) {
    titleFont_ = f;
    titleLabel_->setFont(f);
    setNeedsLayout();
}

std::shared_ptr<View> NavigationBar::makeItemView(const std::shared_ptr<BarButtonItem>& item) {
    // A fixed space gets no view, but its pair is still kept so layout can read its width.
    if (item->isFixedSpace()) return nullptr;
    // A custom view is used as it is, with no action wired to the item.
    if (auto custom = item->customView()) return custom;
    auto button = Button::make(ButtonType::System);
    // An image wins over a title; only the Done style gets the bold font.
    if (item->image()) {
        button->setImage(item->image());
    } else {
        button->setTitle(item->title());
        button->titleLabel()->setFont(item->style() == BarButtonItemStyle::Done ? Font::boldSystemFont(17)
                                                                                 : Font::systemFont(17));
    }
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    std::weak_ptr<BarButtonItem> weak = item;
    // The button holds the item weakly and asks it to trigger on each tap.
    button->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        if (auto i = weak.lock()) i->trigger();
    });
    // Layout reads but never changes item sizes, so each button is sized here.
    button->sizeToFit();
    return button;
}

void NavigationBar::reload() {
    // The title label joins the bar here rather than in the constructor, and only once
    // weak_from_this() yields an owner.
    if (!titleLabel_->superview() && weak_from_this().lock()) addSubview(titleLabel_);
    // Every view from the previous build leaves first, so repeated reloads never stack duplicates.
    for (auto& [item, view] : leftViews_) {
        if (view) view->removeFromSuperview();
    }
    for (auto& [item, view] : rightViews_) {
        if (view) view->removeFromSuperview();
    }
    leftViews_.clear();
    rightViews_.clear();
    if (backButton_) backButton_->removeFromSuperview();
    backButton_.reset();
    if (titleView_) titleView_->removeFromSuperview();
    titleView_.reset();
    // With no top item the bar shows no items and an empty title.
    if (!top_) {
        titleLabel_->setText("");
        return;
    }
    for (auto& item : top_->leftBarButtonItems()) {
        auto v = makeItemView(item);
        if (v) addSubview(v);
        leftViews_.emplace_back(item, v);
    }
    for (auto& item : top_->rightBarButtonItems()) {
        auto v = makeItemView(item);
        if (v) addSubview(v);
        rightViews_.emplace_back(item, v);
    }
    // A back button shows only with a screen below, no left items, and a top item that does not
    // hide it.
    if (below_ && leftViews_.empty() && !top_->hidesBackButton()) {
        std::string title = below_->title().empty() ? "返回" : below_->title();
        // The below item's back item wins even with an empty title, leaving only the chevron; with
        // no back item, an empty below title falls back to the fixed text.
        if (auto back = below_->backBarButtonItem()) title = back->title();
        auto button = std::make_shared<BackButton>();
        button->setTitle(title);
        button->titleLabel()->setFont(Font::systemFont(17));
        button->sizeToFit();
        Rect f = button->frame();
        // The 24-point minimum keeps an untitled chevron tappable; the height is the bar's 44.
        f.size.width = std::max(f.width(), 24.0);
        f.size.height = kHeight;
        button->setFrame(f);
        std::weak_ptr<View> weak = weak_from_this();
        button->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
            if (self && self->back_) {
                // The handler is copied before it runs because popping resets the bar's items,
                // which replaces back_ while it is still running.
                auto back = self->back_;
                back();
            }
        });
        backButton_ = button;
        addSubview(button);
    }
    // A title view replaces the label's text.
    if (auto tv = top_->titleView()) {
        titleView_ = tv;
        addSubview(tv);
        titleLabel_->setText("");
    } else {
        titleLabel_->setText(top_->title());
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::shared_ptr<View> NavigationBar::viewForItem(const BarButtonItem* item) const {
    for (auto* list : {&leftViews_, &rightViews_}) {
        for (auto& [i, v] : *list) {
            if (i.get() == item) return v;
        }
    }
    return nullptr;
}

void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    const double midY = b.height() / 2;
    // Each view keeps its own size and is centred vertically on the bar.
    auto place = [&](View& v, double x) {
        const Size s = v.frame().size;
        v.setFrame({x, midY - s.height / 2, s.width, s.height});
    };
    double left = kEdgeMargin;
    if (backButton_) {
        place(*backButton_, left);
        left += backButton_->frame().width() + kItemSpacing;
    }
    for (auto& [item, v] : leftViews_) {
        // For a 20-point space after an item, left grows by 20 - 8 = 12 on top of the 8 already
        // added, making a 20-point gap.
        if (item->isFixedSpace()) {
            // A fixed space is the whole gap, in place of the standard one.
            left += item->width() - kItemSpacing;
            continue;
        }
        place(*v, left);
        left += v->frame().width() + kItemSpacing;
    }
    // Right items are placed from the right edge inwards, so the first one stands outermost.
    double right = b.width() - kEdgeMargin;
    for (auto& [item, v] : rightViews_) {
        if (item->isFixedSpace()) {
            right -= item->width() - kItemSpacing;
            continue;
        }
        right -= v->frame().width();
        place(*v, right);
        right -= kItemSpacing;
    }
    // The title stays centred on the bar while the items leave room for it.
    const double room = std::max(0.0, 2 * std::min(b.width() / 2 - left, right - b.width() / 2));
    if (titleView_) {
        Size s = titleView_->frame().size;
        // A title view shrinks only when there is some room; with none left it keeps its full
        // width.
        if (s.width > room && room > 0) s.width = room;
        titleView_->setFrame({b.width() / 2 - s.width / 2, midY - s.height / 2, s.width, s.height});
    }
    // The label is cut to the room and spans the bar's full height.
    const double tw = std::min(room, titleLabel_->intrinsicContentSize().width);
    titleLabel_->setFrame({b.width() / 2 - tw / 2, 0, tw, b.height()});
}

void NavigationBar::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    painter.fillRect(b, barTint_);
    // A half-point line runs along the bottom edge.
    painter.fillRect({0, b.height() - 0.5, b.width(), 0.5}, Color::grey(0, 0.3));
}

}  // namespace ui
