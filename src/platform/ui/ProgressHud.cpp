/*
 * Shows a modal overlay with a dark centred box holding a spinner, a label or both, and fades it
 * in and out. show and hide bump generation_, so a fade-out that completes after a newer show or
 * hide does nothing. A delayed hide is posted to the main loop and stored in delayedHide_, and any
 * later show or hide cancels it. boxRect sizes the box from the spinner's and label's intrinsic
 * sizes; layoutSubviews stacks the two parts inside it, and draw fills the dim and the box.
 */
#include "platform/ui/ProgressHud.h"

#include <algorithm>

#include "platform/ui/Painter.h"

namespace ui {

namespace {
constexpr double kMargin = 20;
constexpr double kPadding = 4;
}  // namespace

ProgressHud::ProgressHud() {
    label_ = std::make_shared<Label>();
    label_->setFont(Font::boldSystemFont(16));
    label_->setTextColor(Color::white());
    label_->setTextAlignment(TextAlignment::Center);
    indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    setHidden(true);
    setBackgroundColor(Color::clear());
}

ProgressHud::~ProgressHud() { cancelDelayedHide(); }

void ProgressHud::didMoveToSuperview() {
    // The parts join once the overlay is shared; a view being made cannot take subviews.
    if (!indicator_->superview()) addSubview(indicator_);
    if (!label_->superview()) addSubview(label_);
}

std::shared_ptr<ProgressHud> ProgressHud::make(const std::shared_ptr<View>& view) {
    auto hud = std::make_shared<ProgressHud>();
    if (view) hud->setFrame(view->bounds());
    return hud;
}

std::shared_ptr<ProgressHud> ProgressHud::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    auto hud = make(view);
    if (view) view->addSubview(hud);
    hud->show(animated);
    return hud;
}

void ProgressHud::setMode(ProgressHudMode mode) {
    mode_ = mode;
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHud::setLabelText(const std::string& text) {
    label_->setText(text);
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHud::setDimBackground(bool dim) {
    dim_ = dim;
    setNeedsDisplay();
}

void ProgressHud::cancelDelayedHide() {
    if (delayedHide_) base::cancelOnMain(delayedHide_);
    delayedHide_ = 0;
}

void ProgressHud::show(bool animated) {
    cancelDelayedHide();
    // Invalidates any pending fade-out completion from an earlier hide.
    ++generation_;
    showing_ = true;
    setHidden(false);
    if (mode_ == ProgressHudMode::Indeterminate) indicator_->startAnimating();
    setNeedsLayout();
    if (animated) {
        // Alpha is first set to 0 outside any animation so the fade always starts from
        // transparent, even if the overlay was already visible.
        View::performWithoutAnimation([this] { setAlpha(0); });
        View::animate(kFadeDuration, [this] { setAlpha(1); });
    } else {
        View::performWithoutAnimation([this] { setAlpha(1); });
    }
}

void ProgressHud::hide(bool animated) {
    cancelDelayedHide();
    if (!showing_) return;
    showing_ = false;
    // The completion captures this generation and finishes the hide only if no later show or hide
    // has bumped it.
    const uint64_t gen = ++generation_;
    if (!animated) {
        finishHide();
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    // The overlay is held weakly so a fade does not keep it alive; if it is gone, the completion
    // does nothing.
    View::animate(kFadeDuration, [this] { setAlpha(0); }, [weak, gen](bool) {
        auto self = std::static_pointer_cast<ProgressHud>(weak.lock());
        if (self && self->generation_ == gen) self->finishHide();
    });
}

void ProgressHud::hide(bool animated, double afterDelay) {
    cancelDelayedHide();
    std::weak_ptr<View> weak = weak_from_this();
    delayedHide_ = base::postToMainDelayed(afterDelay, [weak, animated] {
        if (auto self = std::static_pointer_cast<ProgressHud>(weak.lock())) {
            // The id is cleared before hide runs, so hide's own cancel does not target the task
            // that is already running.
            self->delayedHide_ = 0;
            self->hide(animated);
        }
    });
}

void ProgressHud::finishHide() {
    // Holds a reference so that removing the overlay from its superview cannot destroy it while
    // this method is still running.
    auto keep = shared_from_this();
    indicator_->stopAnimating();
    setHidden(true);
    // Alpha goes back to 1 while hidden, so a later show without animation appears at once.
    View::performWithoutAnimation([this] { setAlpha(1); });
    if (removeOnHide_) removeFromSuperview();
    if (onHidden_) {
        // The handler is copied first, so it may replace or clear itself while it runs.
        auto handler = onHidden_;
        handler();
    }
}

Rect ProgressHud::boxRect() const {
    const Rect b = bounds();
    const bool spinner = mode_ == ProgressHudMode::Indeterminate;
    const Size is = spinner ? indicator_->intrinsicContentSize() : Size();
    const bool hasText = !label_->text().empty();
    Size ls = hasText ? label_->intrinsicContentSize() : Size();
    // The label is kept at least two margins clear of each side of the overlay.
    ls.width = std::min(ls.width, b.width() - 4 * kMargin);
    double w = std::max(is.width, ls.width) + 2 * kMargin;
    double h = is.height + ls.height + (spinner && hasText ? kPadding : 0) + 2 * kMargin;
    if (spinner) {
        w = std::max(w, h);
        // With a spinner, the box is widened to at least its height. It is then made square unless
        // it is wider than 150: content 100×80 gives 100×100, while a 200-wide box keeps its
        // height.
        h = std::max(h, w > 150 ? h : w);
    }
    return {b.midX() - w / 2, b.midY() - h / 2, w, h};
}

void ProgressHud::layoutSubviews() {
    const Rect box = boxRect();
    const bool spinner = mode_ == ProgressHudMode::Indeterminate;
    indicator_->setHidden(!spinner);
    const Size is = spinner ? indicator_->intrinsicContentSize() : Size();
    const bool hasText = !label_->text().empty();
    Size ls = hasText ? label_->intrinsicContentSize() : Size();
    // The label never gets wider than the box less its margins, so long text wraps or truncates
    // inside it.
    ls.width = std::min(ls.width, box.width() - 2 * kMargin);
    const double content = is.height + ls.height + (spinner && hasText ? kPadding : 0);
    double y = box.midY() - content / 2;
    if (spinner) {
        indicator_->setFrame({box.midX() - is.width / 2, y, is.width, is.height});
        y += is.height + (hasText ? kPadding : 0);
    }
    label_->setHidden(!hasText);
    // The label's frame is set even when it is hidden; without a spinner, y starts so that the
    // text is centred in the box.
    label_->setFrame({box.midX() - ls.width / 2, y, ls.width, ls.height});
}

void ProgressHud::draw(Painter& painter, const Rect&) {
    // The dim layer covers the whole overlay behind the box.
    if (dim_) painter.fillRect(bounds(), Color::grey(0, 0.5));
    painter.fillRoundedRect(boxRect(), 10, Color::grey(0, 0.8));
}

}  // namespace ui
