/*
 * Keeps the enabled, selected and highlighted state and runs target-action dispatch. Touches drive
 * the tracking hooks. Began highlights the control and sends TouchDown. Moved updates
 * inside/outside using a 70-point slop. Ended sends TouchUpInside or TouchUpOutside, and cancelled
 * sends TouchCancel. The continue and end hooks run only while the value beginTracking returned
 * stays true.
 */
#include "platform/ui/Control.h"

namespace ui {

void Control::setEnabled(bool enabled) {
    // Setting the same value does nothing: no stateDidChange and no observers.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    stateDidChange();
    // A copy: an observer may change the value again or stop watching.
    const auto observers = enabledObservers_;
    for (const auto& [token, observer] : observers) observer(*this);
}

Control::ObserverToken Control::addEnabledObserver(std::function<void(Control&)> observer) {
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    const ObserverToken token = nextObserverToken_++;
    enabledObservers_.emplace_back(token, std::move(observer));
    return token;
}

void Control::removeEnabledObserver(ObserverToken token) {
    // An unknown token removes nothing.
    std::erase_if(enabledObservers_, [token](const auto& entry) { return entry.first == token; });
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
}

ControlState Control::state() const {
    // Example: highlighted and disabled give 1 | 2 = 3.
    ControlState s = ControlStates::Normal;
    if (highlighted_) s |= ControlStates::Highlighted;
    if (!enabled_) s |= ControlStates::Disabled;
    if (selected_) s |= ControlStates::Selected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void Control::addAction(ControlEvents events, Action action) {
    // An empty function is not stored.
    if (action) actions_.emplace_back(events, std::move(action));
}

void Control::sendActions(ControlEvents events) {
    // Keeps the control alive while an action drops the last owner. It is null if the control is
    // not owned by a shared_ptr.
    auto keep = weak_from_this().lock();
    // A copy: actions added or removed during dispatch take effect from the next send.
    const auto actions = actions_;
    for (const auto& [mask, action] : actions) {
        // An action whose mask matches several of the sent bits still runs once.
        if (mask & events) action(*this);
    }
}

std::shared_ptr<View> Control::hitTest(Point point, const Event* event) {
    // A disabled control lets touches through to what lies behind it.
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

bool Control::insideForTracking(const Touch& touch) const {
    // A finger may stray a little outside and still count as inside, as on a phone.
    return bounds().insetBy(-70, -70).contains(touch.locationInView(this));
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    // A disabled control ignores the touch. Only the first touch of the set is followed.
    if (touches.empty() || !enabled_) return;
    const Touch& t = *touches.front();
    touchInside_ = true;
    tracking_ = beginTracking(t, event);
    setHighlighted(true);
    sendActions(t.tapCount() > 1 ? (ControlEvent::TouchDown | ControlEvent::TouchDownRepeat) : ControlEvent::TouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    const Touch& t = *touches.front();
    const bool inside = insideForTracking(t);
    const bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    // Once a hook returns false, tracking stays off for the rest of this touch.
    if (tracking_) tracking_ = continueTracking(t, event);
    ControlEvents e = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Example: moving out of the slop area sends TouchDragOutside | TouchDragExit in one call.
    if (inside != was) e |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    sendActions(e);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    const Touch& t = *touches.front();
    touchInside_ = insideForTracking(t);
    if (tracking_) endTracking(&t, event);
    tracking_ = false;
    setHighlighted(false);
    sendActions(touchInside_ ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
    // Cleared only after sending, so actions can still read isTouchInside.
    touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet&, const Event& event) {
    if (tracking_) cancelTracking(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchCancel);
}

}  // namespace ui
