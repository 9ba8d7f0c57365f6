#pragma once
// A row of titles, one selected and underlined. Segments are as wide as their titles, or all
// of a fixed width; when they do not fit, the row scrolls sideways and a selection scrolls its
// segment into view. A tap selects and sends ValueChanged; selecting from code sends nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class SegmentedPager : public Control {
public:
    explicit SegmentedPager(std::vector<std::string> titles = {});

    const std::vector<std::string>& titles() const { return titles_; }
    void setTitles(std::vector<std::string> titles);
    // 0 sizes each segment to its title plus padding.
    double segmentWidth() const { return segmentWidth_; }
    void setSegmentWidth(double width);
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index, bool animated = false);
    // The stripe's colour, also the selected title's unless setSelectedTitleColor says otherwise.
    Color selectedColor() const { return selectedColor_; }
    void setSelectedColor(const Color& c);

    // Title looks, unselected and selected.
    const Font& titleFont() const { return font_; }
    void setTitleFont(const Font& font);
    const Font& selectedTitleFont() const { return selectedFont_ ? *selectedFont_ : font_; }
    void setSelectedTitleFont(const Font& font);
    Color titleColor() const { return titleColor_; }
    void setTitleColor(const Color& c);
    Color selectedTitleColor() const { return selectedTitleColor_ ? *selectedTitleColor_ : selectedColor_; }
    void setSelectedTitleColor(const Color& c);
    // The stripe under the selected title: its height, and insets from the title's own text
    // (negative insets reach beyond the text).
    double selectionIndicatorHeight() const { return indicatorHeight_; }
    void setSelectionIndicatorHeight(double height);
    EdgeInsets selectionIndicatorEdgeInsets() const { return indicatorInsets_.value_or(EdgeInsets{}); }
    void setSelectionIndicatorEdgeInsets(const EdgeInsets& insets);
    // Where the stripe of a segment lies, in the row's content; empty without insets set: the
    // whole segment's width.
    Rect selectionIndicatorRect(size_t index) const;

    // Segment rectangles in the content of the row (before scrolling).
    Rect segmentRect(size_t index) const;
    double contentWidth() const;
    const std::shared_ptr<ScrollView>& scrollView() const;

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override { scrollView(); }

private:
    class Strip;
    void tapped(Point contentPoint);

    std::vector<std::string> titles_;
    double segmentWidth_ = 0;
    int selected_ = -1;
    Color selectedColor_ = Color::rgb(35, 179, 255);
    Font font_ = Font::systemFont(15);
    std::optional<Font> selectedFont_;
    Color titleColor_ = Color::grey(0.3);
    std::optional<Color> selectedTitleColor_;
    double indicatorHeight_ = 2;
    std::optional<EdgeInsets> indicatorInsets_;
    mutable std::shared_ptr<ScrollView> scroll_;
    std::shared_ptr<Strip> strip_;
};

}  // namespace ui
