#pragma once
// A progress and text overlay over a view: a dark rounded box in the middle with a spinner
// (indeterminate mode) or text alone (text mode) and an optional label, over a background
// that may be dimmed.
//
// It covers the view it is added to and, like any view, takes the touches on it; turn user
// interaction off to let touches pass to the views beneath. hide(animated, afterDelay) hides it
// later on the main loop; a later show or hide replaces that.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

enum class ProgressHudMode { Indeterminate, Text };

class ProgressHud : public View {
public:
    static constexpr double kFadeDuration = 0.3;

    // A hidden overlay sized to `view`'s bounds, not yet added to it.
    static std::shared_ptr<ProgressHud> make(const std::shared_ptr<View>& view);
    // Makes one, adds it to `view` and shows it.
    static std::shared_ptr<ProgressHud> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
    ~ProgressHud() override;

    ProgressHudMode mode() const { return mode_; }
    void setMode(ProgressHudMode mode);
    const std::string& labelText() const { return label_->text(); }
    void setLabelText(const std::string& text);
    bool dimBackground() const { return dim_; }
    void setDimBackground(bool dim);
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeOnHide_ = remove; }
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool inProgress) { taskInProgress_ = inProgress; }
    // Runs each time the overlay has hidden.
    void setHiddenHandler(std::function<void()> handler) { onHidden_ = std::move(handler); }

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Shown and not hiding.
    bool isShowing() const { return showing_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<ActivityIndicatorView>& indicator() const { return indicator_; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void draw(Painter& painter, const Rect& rect) override;
    // The box of the overlay, in its bounds.
    Rect boxRect() const;

    ProgressHud();

private:
    void cancelDelayedHide();
    void finishHide();

    ProgressHudMode mode_ = ProgressHudMode::Indeterminate;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
    bool dim_ = false;
    bool removeOnHide_ = false;
    bool taskInProgress_ = false;
    bool showing_ = false;
    uint64_t generation_ = 0;
    base::TaskId delayedHide_ = 0;
    std::function<void()> onHidden_;
};

}  // namespace ui
