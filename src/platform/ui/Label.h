#pragma once
// Read-only text: font, colour, alignment, line count, truncation and a text shadow.

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace ui {

class Label : public View {
public:
    Label();

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0 means as many as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return breakMode_; }
    void setLineBreakMode(LineBreakMode m);
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const Size& s);
    // The width a multi-line label wraps at when constraints size it.
    double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    void setPreferredMaxLayoutWidth(double w);

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void draw(Painter& painter, const Rect& rect) override;

private:
    void changed();

    std::string text_;
    Font font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int lines_ = 1;
    LineBreakMode breakMode_ = LineBreakMode::TruncateTail;
    Color shadowColor_ = Color::clear();
    Size shadowOffset_{0, -1};
    double preferredMaxWidth_ = 0;
    // Measuring text is the costly part of a layout pass; the size holds until the text changes.
    mutable std::optional<Size> intrinsic_;
};

}  // namespace ui
