#pragma once
// A thin bar filled to a progress between 0 and 1.

#include <optional>

#include "platform/ui/View.h"

namespace ui {

class ProgressView : public View {
public:
    ProgressView();
    float progress() const { return progress_; }
    // Kept within 0 and 1 (NaN counts as 0).
    void setProgress(float p, bool animated = false);
    Color progressTintColor() const;
    void setProgressTintColor(std::optional<Color> c);
    Color trackTintColor() const { return track_; }
    void setTrackTintColor(const Color& c);

    Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, 2}; }
    void draw(Painter& painter, const Rect& rect) override;

private:
    float progress_ = 0;
    std::optional<Color> tint_;
    Color track_{0.72, 0.72, 0.72, 1};
};

}  // namespace ui
