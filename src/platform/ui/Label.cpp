/*
 * Label is a view that lays out and paints read-only text. The setters that affect measurement
 * (text, font, line count, break mode, preferred width) go through changed(), which drops the
 * cached intrinsic size, asks for layout and repaints; the appearance-only setters (colour,
 * alignment, shadow) only repaint.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Painter.h"

namespace ui {

Label::Label() : font_(Font::systemFont(17)) {
    setUserInteractionEnabled(false);
}

// Every measuring setter funnels here, so the next intrinsicContentSize call re-measures instead
// of returning a stale size.
void Label::changed() {
    intrinsic_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    // Unchanged text returns early, so setting the same string costs no layout pass.
    if (text == text_) return;
    text_ = text;
    changed();
}
void Label::setFont(const Font& font) {
    font_ = font;
    changed();
}
void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
    lines_ = n;
    changed();
}
void Label::setLineBreakMode(LineBreakMode m) {
    breakMode_ = m;
    changed();
}
void Label::setShadowColor(const Color& c) {
    shadowColor_ = c;
    setNeedsDisplay();
}
void Label::setShadowOffset(const Size& s) {
    shadowOffset_ = s;
    setNeedsDisplay();
}
void Label::setPreferredMaxLayoutWidth(double w) {
    if (w == preferredMaxWidth_) return;
    preferredMaxWidth_ = w;
    changed();
}

Size Label::intrinsicContentSize() const {
    // A one-line label is as wide as its text; a wrapping one wraps at the preferred width.
    if (!intrinsic_) {
        // Width 0 asks TextLayout for an unwrapped line, so a one-line label reports its full text
        // width whatever the preferred width is.
        const double width = lines_ == 1 ? 0 : preferredMaxWidth_;
        intrinsic_ = TextLayout::make(text_, font_, width, lines_, breakMode_).size();
    }
    return *intrinsic_;
}

// Not cached: each call measures again at the offered width.
Size Label::sizeThatFits(const Size& size) const {
    const double width = lines_ == 1 ? 0 : size.width;
    return TextLayout::make(text_, font_, width, lines_, breakMode_).size();
}

void Label::draw(Painter& painter, const Rect& rect) {
    // Empty text draws nothing, not even the shadow.
    if (text_.empty()) return;
    const Rect b = bounds();
    // Lays out at the current bounds width and ignores `rect`, so the whole label is repainted
    // each time.
    const TextLayout layout = TextLayout::make(text_, font_, b.width(), lines_, breakMode_);
    painter.drawText(layout, b, alignment_, textColor_, shadowColor_, shadowOffset_);
}

}  // namespace ui
