/*
 * Keeps a content view at the bottom of its subviews with overlays above it, and routes key
 * presses to the first responder, or else to the content view. Each touch id is tracked from Began
 * to Ended or Cancelled. At Began the window fixes the hit view and the enabled recognisers that
 * will see that touch. deliver() then gives each phase to those recognisers first, and to the view
 * only while no recogniser that cancels view touches has claimed the gesture.
 */
#include "platform/ui/Window.h"

#include <cmath>

#include "platform/ui/Animator.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {

namespace {
// Weak, so being key does not keep a window alive; keyWindow() returns null once the window is
// gone.
std::weak_ptr<Window> gKeyWindow;
}

Window::Window(const Rect& frame) : View(frame) { setBackgroundColor(Color::black()); }

Window::~Window() = default;

void Window::setContentView(std::shared_ptr<View> view) {
    if (content_ == view) return;
    if (content_) content_->removeFromSuperview();
    content_ = std::move(view);
    if (!content_) return;
    content_->setFrame(bounds());
    insertSubview(content_, 0);
}

void Window::presentOverlay(std::shared_ptr<View> overlay) {
    if (!overlay) return;
    if (overlay->bounds().isEmpty()) overlay->setFrame(bounds());
    addSubview(std::move(overlay));
}

void Window::layoutSubviews() {
    if (content_) content_->setFrame(bounds());
}

void Window::makeKeyAndVisible() {
    gKeyWindow = std::static_pointer_cast<Window>(shared_from_this());
    setHidden(false);
    requestDisplay();
}

std::shared_ptr<Window> Window::keyWindow() { return gKeyWindow.lock(); }

void Window::requestDisplay() {
    needsDisplay_ = true;
    if (displayHandler_) displayHandler_();
}

bool Window::setFirstResponder(const std::shared_ptr<Responder>& responder) {
    if (responder && !responder->canBecomeFirstResponder()) return false;
    firstResponder_ = responder;
    return true;
}

bool Window::sendKey(const KeyEvent& key) {
    if (auto r = firstResponder_.lock()) return r->keyPressed(key);
    if (content_) return content_->keyPressed(key);
    return false;
}

void Window::tap(Point p) {
    sendTouch(TouchPhase::Began, p);
    sendTouch(TouchPhase::Ended, p);
}

void Window::sendTouch(TouchPhase phase, Point p, int id) {
    layoutIfNeeded();
    const double now = Animator::now();
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (phase == TouchPhase::Began) {
        // A Began for an id that is still tracked first cancels the old touch, so its view and
        // recognisers are not left mid-gesture.
        if (touches_.count(id)) sendTouch(TouchPhase::Cancelled, p, id);
        auto hit = hitTest(p, nullptr);
        if (!hit) hit = self;
        Tracking t;
        t.touch = std::make_shared<Touch>(hit, self, p, now);
        // A press continues a multi-tap when it begins within 0.35 s and 20 points of the last
        // Ended touch. For example, a press 0.2 s later and 5 points away gets tap count
        // lastTapCount_ + 1, so 2 after a single tap.
        const bool near = std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) < 20;
        if (lastTapTime_ >= 0 && now - lastTapTime_ < 0.35 && near) t.touch->setTapCount(lastTapCount_ + 1);
        t.view = hit;
        // A control takes its own taps: recognisers above it do not see them.
        auto* control = dynamic_cast<Control*>(hit.get());
        const bool isControl = control && control->isEnabled();
        for (View* v = hit.get(); v; v = v->superview().get()) {
            if (isControl && v != hit.get()) break;
            for (auto& r : v->gestureRecognizers()) {
                if (r->isEnabled()) t.recognizers.push_back(r);
            }
        }
        auto& stored = touches_[id] = std::move(t);
        Event e{now, {stored.touch}};
        deliver(stored, phase, e);
        return;
    }
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    Tracking& t = it->second;
    t.touch->update(phase, p, now);
    Event e{now, {t.touch}};
    deliver(t, phase, e);
    // Only an Ended touch updates the multi-tap state; a cancelled one leaves it as it was.
    // Recognisers are reset before the entry is dropped.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        if (phase == TouchPhase::Ended) {
            lastTapTime_ = now;
            lastTapPoint_ = p;
            lastTapCount_ = t.touch->tapCount();
        }
        for (auto& r : t.recognizers) r->reset();
        touches_.erase(id);
    }
}

void Window::deliver(Tracking& t, TouchPhase phase, const Event& e) {
    const TouchSet set{t.touch};
    // Iterates a copy of the list, so the list stays valid even if a recogniser's callback starts
    // or ends touches and changes touches_.
    auto recognizers = t.recognizers;
    for (auto& r : recognizers) {
        switch (phase) {
        case TouchPhase::Began: r->touchesBegan(set, e); break;
        case TouchPhase::Moved: r->touchesMoved(set, e); break;
        case TouchPhase::Ended: r->touchesEnded(set, e); break;
        case TouchPhase::Cancelled: r->touchesCancelled(set, e); break;
        case TouchPhase::Stationary: break;
        }
    }
    auto view = t.view.lock();
    if (!view || t.viewCancelled) return;
    bool taken = false;
    for (auto& r : recognizers) {
        const auto s = r->state();
        // Once a recogniser that cancels view touches is in Began, Changed or Ended, the view
        // loses the touch for good. It gets touchesCancelled unless this is the Began phase, when
        // it never saw the touch, and viewCancelled blocks every later phase.
        if (r->cancelsTouchesInView() && (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended)) {
            taken = true;
        }
    }
    if (taken) {
        t.viewCancelled = true;
        if (phase != TouchPhase::Began) view->touchesCancelled(set, e);
        return;
    }
    switch (phase) {
    case TouchPhase::Began: view->touchesBegan(set, e); break;
    case TouchPhase::Moved: view->touchesMoved(set, e); break;
    case TouchPhase::Ended: view->touchesEnded(set, e); break;
    case TouchPhase::Cancelled: view->touchesCancelled(set, e); break;
    case TouchPhase::Stationary: break;
    }
}

}  // namespace ui
