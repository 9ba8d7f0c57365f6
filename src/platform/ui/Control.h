#pragma once
// A view that tracks touches and sends actions for control events (target-action).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

using ControlEvents = uint32_t;
namespace ControlEvent {
constexpr ControlEvents TouchDown = 1u << 0;
constexpr ControlEvents TouchDownRepeat = 1u << 1;
constexpr ControlEvents TouchDragInside = 1u << 2;
constexpr ControlEvents TouchDragOutside = 1u << 3;
constexpr ControlEvents TouchDragEnter = 1u << 4;
constexpr ControlEvents TouchDragExit = 1u << 5;
constexpr ControlEvents TouchUpInside = 1u << 6;
constexpr ControlEvents TouchUpOutside = 1u << 7;
constexpr ControlEvents TouchCancel = 1u << 8;
constexpr ControlEvents ValueChanged = 1u << 12;
constexpr ControlEvents AllTouchEvents = 0x0fffu;
constexpr ControlEvents AllEvents = 0xffffffffu;
}  // namespace ControlEvent

// Bits of a control's state; Normal is none of them.
using ControlState = uint32_t;
namespace ControlStates {
constexpr ControlState Normal = 0;
constexpr ControlState Highlighted = 1u << 0;
constexpr ControlState Disabled = 1u << 1;
constexpr ControlState Selected = 1u << 2;
}  // namespace ControlStates

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Watching `enabled` from outside (the way a screen watches a control that a bar owns): the
    // observer runs after every change, until its token is removed.
    using ObserverToken = uint64_t;
    ObserverToken addEnabledObserver(std::function<void(Control& sender)> observer);
    void removeEnabledObserver(ObserverToken token);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    void addAction(ControlEvents events, Action action);
    // The target is held weakly: a gone target's action does nothing.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), ControlEvents events) {
        std::weak_ptr<T> weak = target;
        addAction(events, [weak, method](Control&) {
            if (auto t = weak.lock()) ((*t).*method)();
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), ControlEvents events) {
        std::weak_ptr<T> weak = target;
        addAction(events, [weak, method](Control& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);
        });
    }
    void removeAllActions() { actions_.clear(); }
    // Runs the actions registered for any of `events`, in the order they were added.
    void sendActions(ControlEvents events);

    std::shared_ptr<View> hitTest(Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    // Subclasses follow the finger here; returning false from begin or continue stops tracking.
    virtual bool beginTracking(const Touch& touch, const Event& event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event& event) { return true; }
    virtual void endTracking(const Touch* touch, const Event& event) {}
    virtual void cancelTracking(const Event& event) {}
    // After enabled, selected or highlighted changed.
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    bool insideForTracking(const Touch& touch) const;

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
    std::vector<std::pair<ControlEvents, Action>> actions_;
    std::vector<std::pair<ObserverToken, std::function<void(Control&)>>> enabledObservers_;
    ObserverToken nextObserverToken_ = 1;
};

}  // namespace ui
