/*
 * Tracks every shown dialog in one process-wide list. Presenting adds the dialog to the list and
 * puts it over a window. Dismissing removes it from both, then calls didDismiss.
 */
#include "platform/ui/DialogView.h"

#include "platform/ui/SharedApplication.h"
#include "platform/ui/ShownList.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
ShownList<DialogView>& shownList() {
    static ShownList<DialogView> list;
    return list;
}
}  // namespace

// Black at 40% alpha dims what lies below.
DialogView::DialogView() { setBackgroundColor(Color::grey(0, 0.4)); }

std::vector<std::shared_ptr<DialogView>> DialogView::shownDialogs() { return shownList().visible(); }

long DialogView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    setNeedsDisplay();
    // Zero-based: the first button is 0.
    return static_cast<long>(buttons_.size()) - 1;
}

std::string DialogView::buttonTitleAtIndex(long index) const {
    // Out of range gives an empty string.
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void DialogView::present(std::shared_ptr<Window> window) {
    // If no window is found, the dialog still counts as visible and stays in the list.
    if (visible_) return;
    visible_ = true;
    auto self = std::static_pointer_cast<DialogView>(shared_from_this());
    shownList().add(self);
    willPresent();
    if (!window) window = SharedApplication::shared().window();
    if (!window) window = Window::keyWindow();
    if (window) {
        setFrame(window->bounds());
        window->presentOverlay(self);
    }
}

void DialogView::clickButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    // Holds the dialog alive through didClick and the dismissal that follows.
    auto keep = shared_from_this();
    didClick(index);
    dismissWithClickedButtonIndex(index, true);
}

void DialogView::dismissWithClickedButtonIndex(long index, bool) {
    if (!visible_) return;
    visible_ = false;
    // Removing from the list and the superview may drop the last owner. `keep` lasts until
    // didDismiss returns.
    auto keep = shared_from_this();
    shownList().remove(this);
    removeFromSuperview();
    didDismiss(index);
}

void DialogView::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    const Point p = touches.front()->locationInView(this);
    // The first button whose rect holds the point is clicked. A tap outside every button does
    // nothing.
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (buttonRect(i).contains(p)) {
            clickButtonAtIndex(i);
            return;
        }
    }
}

}  // namespace ui
