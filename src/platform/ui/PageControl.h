#pragma once
// A row of dots for the pages of a pager; a tap on either half moves one page and sends
// ValueChanged.

#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    PageControl();

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    // Kept within the pages.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    Color pageIndicatorTintColor() const { return dotTint_; }
    void setPageIndicatorTintColor(const Color& c);
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(const Color& c);

    // Dots are 7 points across, 16 apart; the control is 37 high.
    static Size sizeForNumberOfPages(int n);
    Size intrinsicContentSize() const override { return sizeForNumberOfPages(pages_); }
    Size sizeThatFits(const Size&) const override { return sizeForNumberOfPages(pages_); }
    void draw(Painter& painter, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event& event) override;

private:
    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color dotTint_ = Color::grey(1, 0.35);
    Color currentTint_ = Color::white();
};

}  // namespace ui
