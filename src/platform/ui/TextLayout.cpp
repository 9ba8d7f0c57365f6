/*
 * Breaks UTF-8 text into lines for a font, width and line limit using Qt's font metrics and
 * QTextLayout, and keeps each result in a per-thread cache keyed on every input that changes the
 * outcome. make takes one of two paths: a single-line path that measures the whole string and then
 * elides or cuts it, and a multi-line path that lets QTextLayout wrap the text and then keeps at
 * most maxLines lines, eliding the last one when more would have followed. size() turns the
 * finished lines into a bounding size using the font's line height.
 */
#include "platform/ui/TextLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/ui/QtBridge.h"

namespace ui {

namespace {
// Only the three truncate modes produce an ellipsis; WordWrap, CharWrap and Clip map to ElideNone,
// which make treats as a request to cut or keep the text without an ellipsis.
Qt::TextElideMode elideFor(LineBreakMode mode) {
    switch (mode) {
    case LineBreakMode::TruncateHead: return Qt::ElideLeft;
    case LineBreakMode::TruncateMiddle: return Qt::ElideMiddle;
    case LineBreakMode::TruncateTail: return Qt::ElideRight;
    default: return Qt::ElideNone;
    }
}
}  // namespace

TextLayout TextLayout::make(const std::string& utf8, const Font& font, double maxWidth, int maxLines,
                            LineBreakMode mode) {
    // Labels lay out the same text to measure it and again at every paint; breaking it into
    // lines costs far more than looking it up.
    struct Key {
        std::string text, fontName;
        double pointSize, maxWidth;
        bool bold;
        int maxLines;
        LineBreakMode mode;
        // Compares all seven fields in order, so two requests share a cache entry only when text,
        // font name, point size, width, weight, line limit and mode all match.
        bool operator<(const Key& o) const {
            return std::tie(text, fontName, pointSize, maxWidth, bold, maxLines, mode) <
                   std::tie(o.text, o.fontName, o.pointSize, o.maxWidth, o.bold, o.maxLines, o.mode);
        }
    };
    // thread_local gives each thread its own map, so lookups need no lock and a layout is never
    // shared across threads.
    thread_local std::map<Key, TextLayout> cache;
    Key key{utf8, font.name(), font.pointSize(), maxWidth, font.isBold(), maxLines, mode};
    // A hit returns a copy of the stored layout without touching Qt at all.
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    auto layOut = [&]() -> TextLayout {
        TextLayout out;
        out.font_ = font;
        // Empty text yields no lines, so size() reports 0×0; the font is still recorded.
        if (utf8.empty()) return out;
        QFontMetricsF fm(qfont(font), measureDevice());
        QString text = QString::fromStdString(utf8);
        const bool unlimitedWidth = maxWidth <= 0;
        const Qt::TextElideMode elide = elideFor(mode);

        if (maxLines == 1) {
            // One line: line breaks count as blanks, and the whole text is truncated at once.
            text.replace('\n', ' ');
            const double natural = fm.horizontalAdvance(text);
            QString shown = text;
            double width = natural;
            // The 0.001 slack keeps text whose natural width equals maxWidth, give or take
            // rounding, from being marked truncated.
            if (!unlimitedWidth && natural > maxWidth + 0.001) {
                out.truncated_ = true;
                if (elide != Qt::ElideNone) {
                    shown = fm.elidedText(text, elide, maxWidth);
                } else {
                    // Clip and wrap modes keep what fits whole.
                    QString cut;
                    // Grows the prefix one UTF-16 unit at a time and stops at the first one wider
                    // than maxWidth, so cut is the longest prefix that fits, and it stays empty
                    // when even the first character is too wide.
                    for (int i = 1; i <= text.size(); ++i) {
                        if (fm.horizontalAdvance(text.left(i)) > maxWidth) break;
                        cut = text.left(i);
                    }
                    // Clip keeps the full text, leaving it to the painter to clip at the edge,
                    // while the wrap modes keep only the prefix that fits; for example, if only
                    // "Hello w" of "Hello world" fits, WordWrap shows "Hello w".
                    shown = mode == LineBreakMode::Clip ? text : cut;
                }
                // Capped at maxWidth because under Clip the shown text is still wider than the
                // box.
                width = std::min(fm.horizontalAdvance(shown), maxWidth);
            }
            out.lines_.push_back({shown.toStdString(), width});
            return out;
        }

        QString laid = text;
        // Line separators make QTextLayout break at each newline inside a single paragraph; the
        // string length is unchanged, so the offsets it returns also index into the original text.
        laid.replace('\n', QChar::LineSeparator);
        QTextLayout layout(laid, qfont(font), measureDevice());
        QTextOption option;
        // CharWrap may break anywhere; the other modes break at word boundaries and fall back to a
        // break inside a word only when one word is wider than the line.
        option.setWrapMode(mode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<std::pair<int, int>> ranges;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // 1e7 stands in for no limit, so only explicit newlines start new lines.
            line.setLineWidth(unlimitedWidth ? 1e7 : maxWidth);
            ranges.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();

        // A maxLines of 0 or less keeps every line QTextLayout produced.
        const size_t keep = maxLines > 0 ? std::min<size_t>(ranges.size(), maxLines) : ranges.size();
        for (size_t i = 0; i < keep; ++i) {
            QString part = text.mid(ranges[i].first, ranges[i].second);
            const bool last = i + 1 == keep;
            // On the last kept line, when lines were dropped, the rest of the text from this
            // line's start, with newlines turned into blanks, is elided to maxWidth; with a
            // non-eliding mode the line is kept as wrapped and only truncated_ is set.
            if (last && keep < ranges.size()) {
                out.truncated_ = true;
                QString rest = text.mid(ranges[i].first);
                rest.replace('\n', ' ');
                if (elide != Qt::ElideNone) part = fm.elidedText(rest, elide, maxWidth);
            }
            while (part.endsWith('\n') || part.endsWith(QChar::LineSeparator)) part.chop(1);
            double w = fm.horizontalAdvance(part);
            // Trailing blanks at a wrap take no room.
            QString trimmed = part;
            while (trimmed.endsWith(' ')) trimmed.chop(1);
            // Measures without trailing blanks so a line that wrapped after a space reports only
            // its visible width; the stored text keeps the blanks.
            w = fm.horizontalAdvance(trimmed);
            if (!unlimitedWidth) w = std::min(w, maxWidth);
            out.lines_.push_back({part.toStdString(), w});
        }
        return out;
    };
    TextLayout out = layOut();
    // Once the cache reaches 1024 entries it is emptied entirely before the new entry goes in,
    // which bounds memory at the cost of re-laying out everything afterwards.
    if (cache.size() >= 1024) cache.clear();
    cache.emplace(std::move(key), out);
    return out;
}

// Width is that of the widest line and height is lineHeight times the line count, so every line
// counts as one font line even when its text is empty.
Size TextLayout::size() const {
    if (lines_.empty()) return {0, 0};
    double w = 0;
    for (const auto& l : lines_) w = std::max(w, l.width);
    const double h = font_.lineHeight() * lines_.size();
    // The 1e-6 slack keeps measurement noise from rounding up: 20.0000001 gives 20, while 20.4
    // gives 21.
    return {std::ceil(w - 1e-6), std::ceil(h - 1e-6)};
}

}  // namespace ui
