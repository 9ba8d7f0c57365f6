#pragma once
// Text broken into lines for a width and a line limit, with truncation; shared by measuring and
// drawing, so a label draws exactly what it measured.

#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class TextLayout {
public:
    struct Line {
        std::string text;  // UTF-8
        double width = 0;
    };

    // maxWidth <= 0 means unlimited; maxLines 0 means as many as needed.
    static TextLayout make(const std::string& text, const Font& font, double maxWidth, int maxLines,
                           LineBreakMode mode);

    const std::vector<Line>& lines() const { return lines_; }
    const Font& font() const { return font_; }
    // Rounded up, as a label's size is.
    Size size() const;
    bool truncated() const { return truncated_; }

private:
    std::vector<Line> lines_;
    Font font_;
    bool truncated_ = false;
};

}  // namespace ui
