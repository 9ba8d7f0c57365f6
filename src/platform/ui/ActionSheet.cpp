/*
 * Lays out and draws an action sheet anchored to the bottom of its bounds: a title strip, the
 * buttons in index order, and the cancel row set below a gap. DialogView keeps the buttons and
 * presentation and calls didClick and didDismiss, which forward to a weakly held delegate.
 * buttonRect computes each frame from rowOrder, and draw reuses buttonRect to paint the grouped
 * background, separators and labels.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Font.h"
#include "platform/ui/Painter.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
Font titleFont() { return Font::systemFont(13); }
Font rowFont() { return Font::systemFont(20); }
constexpr double kRowHeight = 57;
constexpr double kMargin = 8;
constexpr double kCancelGap = 8;
}  // namespace

std::shared_ptr<ActionSheet> ActionSheet::make(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
                                               std::optional<std::string> cancelButtonTitle,
                                               std::optional<std::string> destructiveButtonTitle,
                                               const std::vector<std::string>& otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = title;
    sheet->delegate_ = std::move(delegate);
    // The order of these calls fixes the indices: with "Delete", others "Copy" and "Share", and a
    // cancel title, Delete is 0, Copy 1, Share 2 and Cancel 3.
    if (destructiveButtonTitle) sheet->destructiveIndex_ = sheet->addButtonWithTitle(*destructiveButtonTitle);
    for (auto& t : otherButtonTitles) sheet->addButtonWithTitle(t);
    if (cancelButtonTitle) sheet->cancelIndex_ = sheet->addButtonWithTitle(*cancelButtonTitle);
    return sheet;
}

// Gives -1 when every button is the cancel or the destructive one, or there are none.
long ActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    }
    return -1;
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    std::shared_ptr<Window> window;
    // With no view, or a view without a window, a null window is handed to present.
    if (view && view->window()) window = std::static_pointer_cast<Window>(view->window()->shared_from_this());
    present(std::move(window));
}

void ActionSheet::didClick(long index) {
    if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
}

void ActionSheet::didDismiss(long index) {
    if (auto d = delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

std::vector<long> ActionSheet::rowOrder() const {
    std::vector<long> rows;
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelIndex_) rows.push_back(i);
    }
    // An out-of-range cancel index is not moved, so the buttons simply stay in index order.
    if (cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons()) rows.push_back(cancelIndex_);
    return rows;
}

double ActionSheet::titleHeight() const { return title_.empty() ? 0 : 44; }

Rect ActionSheet::buttonRect(long index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    const Rect b = bounds();
    const auto rows = rowOrder();
    const bool hasCancel = cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons();
    // Worked case, title plus three buttons and cancel in a 600-high bounds: total = 44 + 4*57 + 8
    // = 280, rows start at 600-8-280+44 = 356, then 413 and 470, cancel at 527+8 = 535, ending at
    // 592 = 600-8.
    const double total = titleHeight() + static_cast<double>(rows.size()) * kRowHeight + (hasCancel ? kCancelGap : 0);
    double y = b.maxY() - kMargin - total + titleHeight();
    for (long row : rows) {
        if (row == cancelIndex_) y += kCancelGap;
        // Every in-range index appears in rowOrder, so the loop returns before its end for valid
        // input.
        if (row == index) return {kMargin, y, b.width() - 2 * kMargin, kRowHeight};
        y += kRowHeight;
    }
    return {};
}

void ActionSheet::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    const auto rows = rowOrder();
    if (rows.empty()) return;
    Rect top = buttonRect(rows.front());
    // The background starts as the title strip above the first row (zero high without a title) and
    // grows over every non-cancel row, leaving the gap and the cancel row outside.
    Rect groupTop{top.minX(), top.minY() - titleHeight(), top.width(), titleHeight()};
    for (long row : rows) {
        const Rect r = buttonRect(row);
        if (row != cancelIndex_) groupTop = groupTop.united(r);
    }
    // Empty only when there is no title and the cancel button is the only row, so no group
    // background is drawn.
    if (!groupTop.isEmpty()) painter.fillRoundedRect(groupTop, 12, Color::grey(0.97, 0.97));
    if (!title_.empty()) {
        painter.drawText(TextLayout::make(title_, titleFont(), b.width() - 40, 2, LineBreakMode::TruncateTail),
                         {top.minX(), top.minY() - titleHeight(), top.width(), titleHeight()}, TextAlignment::Center,
                         Color::grey(0.56));
    }
    for (long row : rows) {
        const Rect r = buttonRect(row);
        if (row == cancelIndex_) {
            painter.fillRoundedRect(r, 12, Color::white());
        } else if (r.minY() > groupTop.minY() + 1) {
            painter.fillRect({r.minX(), r.minY(), r.width(), 0.5}, Color::grey(0.8));
        }
        // The destructive row is drawn red and the cancel row bold; other rows use the system blue
        // and regular font.
        const Color c = row == destructiveIndex_ ? Color::rgb(255, 59, 48) : Color::systemBlue();
        const Font f = row == cancelIndex_ ? Font::boldSystemFont(20) : rowFont();
        painter.drawText(TextLayout::make(buttons()[static_cast<size_t>(row)], f, r.width() - 16, 1, LineBreakMode::TruncateMiddle),
                         r, TextAlignment::Center, c);
    }
}

}  // namespace ui
