#include "platform/ui/AlertView.h"

#include "platform/ui/ShownList.h"

#include <algorithm>

#include "platform/ui/Painter.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
constexpr double kPanelWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kTextInset = 16;

ShownList<AlertView>& shownAlerts() {
    static ShownList<AlertView> list;
    return list;
}
}  // namespace

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles) {
    auto alert = std::make_shared<AlertView>();
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = std::move(delegate);
    if (cancelButtonTitle) {
        alert->cancelIndex_ = 0;
        alert->buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles) alert->buttons_.push_back(t);
    alert->setBackgroundColor(Color::grey(0, 0.4));
    return alert;
}

void AlertView::setTitle(const std::string& title) {
    title_ = title;
    setNeedsDisplay();
}

void AlertView::setMessage(const std::string& message) {
    message_ = message;
    setNeedsDisplay();
}

long AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    setNeedsDisplay();
    return static_cast<long>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
    const long first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    shownAlerts().add(self);
    if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
    auto window = SharedApplication::shared().window();
    if (!window) window = Window::keyWindow();
    if (window) {
        setFrame(window->bounds());
        window->presentOverlay(self);
    }
}

void AlertView::clickButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool) {
    if (!visible_) return;
    visible_ = false;
    auto keep = shared_from_this();
    shownAlerts().remove(this);
    removeFromSuperview();
    if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return shownAlerts().visible();
}

double AlertView::textHeight() const {
    const double w = kPanelWidth - 2 * kTextInset;
    double h = 20;
    if (!title_.empty()) h += TextLayout::make(title_, titleFont_, w, 0, LineBreakMode::WordWrap).size().height;
    if (!message_.empty()) {
        if (!title_.empty()) h += 4;
        h += TextLayout::make(message_, messageFont_, w, 0, LineBreakMode::WordWrap).size().height;
    }
    return h + 20;
}

double AlertView::panelHeight() const {
    const size_t n = buttons_.size();
    const double rows = n == 2 ? 1 : static_cast<double>(n);
    return textHeight() + rows * kButtonHeight;
}

Rect AlertView::panelRect() const {
    const Rect b = bounds();
    const double h = panelHeight();
    return {b.midX() - kPanelWidth / 2, b.midY() - h / 2, kPanelWidth, h};
}

Rect AlertView::buttonRect(long index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    const Rect p = panelRect();
    const double top = p.minY() + textHeight();
    if (buttons_.size() == 2) {
        // Side by side, the cancel button on the left.
        const long left = cancelIndex_ >= 0 ? cancelIndex_ : 0;
        const bool isLeft = index == left;
        return {p.minX() + (isLeft ? 0 : kPanelWidth / 2), top, kPanelWidth / 2, kButtonHeight};
    }
    // Stacked, the cancel button last.
    long row = index;
    if (cancelIndex_ >= 0) {
        if (index == cancelIndex_) {
            row = numberOfButtons() - 1;
        } else if (index > cancelIndex_) {
            row = index - 1;
        }
    }
    return {p.minX(), top + static_cast<double>(row) * kButtonHeight, kPanelWidth, kButtonHeight};
}

void AlertView::draw(Painter& painter, const Rect&) {
    const Rect p = panelRect();
    painter.fillRoundedRect(p, 7, Color::grey(0.97, 0.97));
    const double w = kPanelWidth - 2 * kTextInset;
    double y = p.minY() + 20;
    if (!title_.empty()) {
        auto t = TextLayout::make(title_, titleFont_, w, 0, LineBreakMode::WordWrap);
        painter.drawText(t, {p.minX() + kTextInset, y, w, t.size().height}, TextAlignment::Center, Color::black());
        y += t.size().height + 4;
    }
    if (!message_.empty()) {
        auto m = TextLayout::make(message_, messageFont_, w, 0, LineBreakMode::WordWrap);
        painter.drawText(m, {p.minX() + kTextInset, y, w, m.size().height}, TextAlignment::Center, Color::black());
    }
    for (long i = 0; i < numberOfButtons(); ++i) {
        const Rect r = buttonRect(i);
        painter.fillRect({r.minX(), r.minY(), r.width(), 0.5}, Color::grey(0.7));
        if (buttons_.size() == 2 && r.minX() > p.minX()) painter.fillRect({r.minX(), r.minY(), 0.5, r.height()}, Color::grey(0.7));
        const Font& f = i == cancelIndex_ ? titleFont_ : buttonFont_;
        painter.drawText(TextLayout::make(buttons_[static_cast<size_t>(i)], f, r.width() - 8, 1, LineBreakMode::TruncateMiddle),
                         r, TextAlignment::Center, Color::systemBlue());
    }
}

void AlertView::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    const Point p = touches.front()->locationInView(this);
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (buttonRect(i).contains(p)) {
            clickButtonAtIndex(i);
            return;
        }
    }
}

}  // namespace ui
