#pragma once
// A spinning wheel of twelve spokes, turning on a main-loop timer while animating.

#include <memory>

#include "platform/ui/View.h"

namespace base {
class Timer;
}

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s);
    Color color() const { return color_; }
    void setColor(const Color& c);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The spoke drawn brightest, 0 to 11; moves every twelfth of a second.
    int phase() const { return phase_; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size&) const override { return intrinsicContentSize(); }
    void draw(Painter& painter, const Rect& rect) override;

private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
