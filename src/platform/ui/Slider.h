#pragma once
// A value between a minimum and a maximum, chosen by dragging a thumb along a track.
// While dragging it sends ValueChanged on each move (continuous) or once at the end.

#include <map>
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {

class Slider : public Control {
public:
    Slider();

    float value() const { return value_; }
    // Kept within the minimum and maximum.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    Color minimumTrackTintColor() const;
    void setMinimumTrackTintColor(std::optional<Color> c);
    Color maximumTrackTintColor() const { return maxTrack_; }
    void setMaximumTrackTintColor(const Color& c);
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const Color& c);
    void setThumbImage(std::shared_ptr<Image> image, ControlState state = ControlStates::Normal);
    std::shared_ptr<Image> thumbImageForState(ControlState state) const;
    std::shared_ptr<Image> currentThumbImage() const { return thumbImageForState(state()); }

    // The thumb's rectangle in the bounds for the current value.
    Rect thumbRect() const;

    Size intrinsicContentSize() const override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool beginTracking(const Touch& touch, const Event& event) override;
    bool continueTracking(const Touch& touch, const Event& event) override;
    void endTracking(const Touch* touch, const Event& event) override;

private:
    Size thumbSize() const;
    float valueAt(double x) const;

    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    double grabOffset_ = 0;
    std::optional<Color> minTrack_;
    Color maxTrack_{0.71, 0.71, 0.71, 1};
    Color thumbTint_ = Color::white();
    std::map<ControlState, std::shared_ptr<Image>> thumbs_;
};

}  // namespace ui
