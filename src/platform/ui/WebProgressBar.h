#pragma once
// The thin loading bar of a web page: it grows with the page's progress and, once the page is
// complete, fades out and starts from zero for the next load.

#include "platform/ui/View.h"

namespace ui {

class WebProgressBar : public View {
public:
    static constexpr double kFadeDelay = 0.1;
    static constexpr double kFadeDuration = 0.27;

    WebProgressBar();
    float progress() const { return progress_; }
    // Kept within 0 and 1; 1 completes the bar and fades it out.
    void setProgress(float progress, bool animated = true);
    Color barColor() const { return color_; }
    void setBarColor(const Color& c);
    // The filled part, in the bar's bounds.
    Rect filledRect() const;

    void draw(Painter& painter, const Rect& rect) override;

private:
    float progress_ = 0;
    Color color_ = Color::rgb(22, 126, 251);
    uint64_t generation_ = 0;
};

}  // namespace ui
