/*
 * Lays out and draws a centered panel of fixed width 270: wrapped title and message, then the
 * buttons, two of them side by side and any other count stacked with the cancel button at the
 * bottom. textHeight measures the text with the same layouts draw uses, panelHeight adds the
 * button rows, panelRect centers the panel, and buttonRect places each button within it. Clicks,
 * dismissal and presentation come from DialogView and are forwarded to a weakly held delegate.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Painter.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {
Font buttonFont() { return Font::systemFont(17); }
Font messageFont() { return Font::systemFont(13); }
Font titleFont() { return Font::boldSystemFont(17); }
constexpr double kPanelWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kTextInset = 16;
}  // namespace

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           const std::vector<std::string>& otherButtonTitles) {
    auto alert = std::make_shared<AlertView>();
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = std::move(delegate);
    // Added first, the cancel button takes index 0 and the other titles follow from 1.
    if (cancelButtonTitle) alert->cancelIndex_ = alert->addButtonWithTitle(*cancelButtonTitle);
    for (auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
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

long AlertView::firstOtherButtonIndex() const {
    // With only a cancel button, first is 1 and numberOfButtons is 1, so the result is -1.
    const long first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::willPresent() {
    if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
}

void AlertView::didClick(long index) {
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
}

void AlertView::didDismiss(long index) {
    if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

double AlertView::textHeight() const {
    const double w = kPanelWidth - 2 * kTextInset;
    // Text is 238 wide (270 less two insets of 16), with 20 above, 20 below and 4 between title
    // and message.
    double h = 20;
    if (!title_.empty()) h += TextLayout::make(title_, titleFont(), w, 0, LineBreakMode::WordWrap).size().height;
    if (!message_.empty()) {
        if (!title_.empty()) h += 4;
        h += TextLayout::make(message_, messageFont(), w, 0, LineBreakMode::WordWrap).size().height;
    }
    return h + 20;
}

double AlertView::panelHeight() const {
    const size_t n = buttons().size();
    // Two buttons share one row; three take three rows of 44, making 132 below the text, and none
    // takes no rows.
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
    if (buttons().size() == 2) {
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
        auto t = TextLayout::make(title_, titleFont(), w, 0, LineBreakMode::WordWrap);
        painter.drawText(t, {p.minX() + kTextInset, y, w, t.size().height}, TextAlignment::Center, Color::black());
        y += t.size().height + 4;
    }
    if (!message_.empty()) {
        auto m = TextLayout::make(message_, messageFont(), w, 0, LineBreakMode::WordWrap);
        painter.drawText(m, {p.minX() + kTextInset, y, w, m.size().height}, TextAlignment::Center, Color::black());
    }
    for (long i = 0; i < numberOfButtons(); ++i) {
        const Rect r = buttonRect(i);
        // A hairline tops each button, and the right-hand one of a pair also gets a vertical line
        // at its left edge.
        painter.fillRect({r.minX(), r.minY(), r.width(), 0.5}, Color::grey(0.7));
        if (buttons().size() == 2 && r.minX() > p.minX()) painter.fillRect({r.minX(), r.minY(), 0.5, r.height()}, Color::grey(0.7));
        // Only the cancel label is bold; every label is drawn in the system blue on one truncated
        // line.
        const Font f = i == cancelIndex_ ? titleFont() : buttonFont();
        painter.drawText(TextLayout::make(buttons()[static_cast<size_t>(i)], f, r.width() - 8, 1, LineBreakMode::TruncateMiddle),
                         r, TextAlignment::Center, Color::systemBlue());
    }
}

}  // namespace ui
