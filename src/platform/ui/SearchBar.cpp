/*
 * Edits, focuses and draws the search field. Keys reach keyPressed while the bar is the window's
 * first responder. Every typed, committed or deleted change goes through replaceText, which counts
 * UTF-16 units, lets the delegate veto, then redraws and reports the new text. Gaining and losing
 * focus enables or greys the cancel button and notifies the delegate.
 */
#include "platform/ui/SearchBar.h"

#include "platform/base/Text.h"
#include "platform/ui/Painter.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
constexpr double kCancelWidth = 60;

// UTF-16 units of the last code point of a UTF-8 text.
size_t lastCharacterUnits(const std::string& text) {
    if (text.empty()) return 0;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so the substring is
    // exactly one code point. "é" is two bytes and gives 1 unit; a four-byte code point above
    // U+FFFF gives 2 units.
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return base::Text::utf16Length(text.substr(i));
}
}  // namespace

SearchBar::SearchBar() { setBackgroundColor(Color::clear()); }

const std::shared_ptr<Button>& SearchBar::cancelButton() const {
    if (!cancel_) {
        cancel_ = Button::make(ButtonType::System);
        cancel_->setTitle("Cancel");
        cancel_->setHidden(!showsCancel_);
        cancel_->setEnabled(false);
    }
    // The button joins the bar once the bar is shared (a view being made cannot take subviews).
    if (!cancel_->superview()) {
        if (auto self = std::const_pointer_cast<View>(weak_from_this().lock())) {
            std::weak_ptr<View> weak = self;
            // The action holds the bar weakly. The bar owns the button, so a strong capture would
            // keep the bar alive through its own subview.
            cancel_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
                auto bar = std::static_pointer_cast<SearchBar>(weak.lock());
                if (!bar) return;
                if (auto d = bar->delegate_.lock()) d->searchBarCancelButtonClicked(*bar);
            });
            self->addSubview(cancel_);
        }
    }
    return cancel_;
}

void SearchBar::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}

void SearchBar::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void SearchBar::setShowsCancelButton(bool shows) {
    showsCancel_ = shows;
    cancelButton()->setHidden(!shows);
    setNeedsLayout();
}

void SearchBar::setBarTintColor(const Color& c) {
    barTint_ = c;
    setNeedsDisplay();
}

bool SearchBar::replaceText(size_t location, size_t length, const std::string& replacement) {
    const size_t total = base::Text::utf16Length(text_);
    if (location > total) return false;
    // Clamps the range to the end of the text: with 3 units, location 1 and length 10 become
    // length 2. A location past the end refuses instead.
    length = std::min(length, total - location);
    if (auto d = delegate_.lock()) {
        // Only an explicit false refuses; std::nullopt, the default, and true let the change
        // through.
        if (d->searchBarShouldChangeTextInRange(*this, location, length, replacement) == false) return false;
    }
    text_ = base::Text::utf16Replace(text_, location, length, replacement);
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, text_);
    return true;
}

bool SearchBar::insertText(const std::string& text) {
    if (text.empty()) return false;
    return replaceText(base::Text::utf16Length(text_), 0, base::Text::sanitizeUtf8(text));
}

bool SearchBar::deleteBackward() {
    const size_t units = lastCharacterUnits(text_);
    if (units == 0) return false;
    // Removes the whole last code point, both halves of a surrogate pair included, rather than a
    // single UTF-16 unit.
    return replaceText(base::Text::utf16Length(text_) - units, units, "");
}

bool SearchBar::becomeFirstResponder() {
    auto* w = window();
    if (!w) return false;
    // Already focused returns true without notifying the delegate again.
    if (isFirstResponder()) return true;
    if (!w->setFirstResponder(std::dynamic_pointer_cast<Responder>(shared_from_this()))) return false;
    cancelButton()->setEnabled(true);
    if (auto d = delegate_.lock()) d->searchBarTextDidBeginEditing(*this);
    return true;
}

bool SearchBar::resignFirstResponder() {
    if (!isFirstResponder()) return false;
    // window() is non-null here because isFirstResponder has just checked it.
    window()->setFirstResponder(nullptr);
    // As on the phone, the cancel button goes grey with the keyboard.
    cancelButton()->setEnabled(false);
    if (auto d = delegate_.lock()) d->searchBarTextDidEndEditing(*this);
    return true;
}

bool SearchBar::isFirstResponder() const {
    auto* w = window();
    return w && w->firstResponder().get() == static_cast<const Responder*>(this);
}

bool SearchBar::keyPressed(const KeyEvent& key) {
    // Every branch returns true, so the bar consumes every key it receives. Arrows, Tab and Escape
    // are swallowed with no effect, and control-held or textless keys are dropped.
    switch (key.key) {
    case Key::Return:
        if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
        return true;
    case Key::Backspace:
        deleteBackward();
        return true;
    case Key::Escape:
    case Key::Tab:
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
        return true;
    default:
        if (!key.control && !key.text.empty()) insertText(key.text);
        return true;
    }
}

Rect SearchBar::fieldRect() const {
    const Rect b = bounds();
    const double right = showsCancel_ ? kCancelWidth : 8;
    // A 28-high field centred vertically. With bounds 320 by 44 and the cancel button shown it is
    // {8, 8, 252, 28}; without it the width is 304. Narrow bars floor the width at 0.
    return {8, b.midY() - 14, std::max(0.0, b.width() - 8 - right), 28};
}

void SearchBar::layoutSubviews() {
    const Rect b = bounds();
    cancelButton()->setFrame({b.width() - kCancelWidth, 0, kCancelWidth, b.height()});
}

void SearchBar::draw(Painter& painter, const Rect&) {
    painter.fillRect(bounds(), barTint_);
    const Rect f = fieldRect();
    painter.fillRoundedRect(f, 5, Color::white());
    const Color grey = Color::grey(0.56);
    painter.strokeEllipse({f.minX() + 8, f.midY() - 6, 10, 10}, 1.5, grey);
    painter.drawLine({f.minX() + 16.5, f.midY() + 2.5}, {f.minX() + 20, f.midY() + 6}, 1.5, grey, true);
    const Rect textRect{f.minX() + 26, f.minY(), f.width() - 32, f.height()};
    const bool empty = text_.empty();
    // Head truncation keeps the end of a long query visible, where text is added. An empty text
    // shows the placeholder in grey instead.
    auto layout = TextLayout::make(empty ? placeholder_ : text_, font_, textRect.width(), 1, LineBreakMode::TruncateHead);
    painter.drawText(layout, textRect, TextAlignment::Left, empty ? grey : Color::black());
}

void SearchBar::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    if (fieldRect().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

}  // namespace ui
