#pragma once
// The root of a tree on screen: hosts the app's content view and overlays above it, turns
// raw input into touches (hit testing, gesture recognisers) and key presses (first responder),
// and asks its host to repaint. It knows nothing of Qt; WindowHost shows it in a Qt window,
// and tests drive it directly with sendTouch.

#include <functional>
#include <map>
#include <memory>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

class Window : public View {
public:
    explicit Window(const Rect& frame = Screen::main().bounds());
    ~Window() override;

    // The content view fills the window, under every overlay.
    void setContentView(std::shared_ptr<View> view);
    std::shared_ptr<View> contentView() const { return content_; }
    // Puts a view above everything else (alerts, sheets, overlays); an empty frame fills the window.
    void presentOverlay(std::shared_ptr<View> overlay);

    void makeKeyAndVisible();
    static std::shared_ptr<Window> keyWindow();

    // Input, in window points. Touch ids tell fingers apart.
    void sendTouch(TouchPhase phase, Point point, int touchId = 0);
    // Taps at a point: began then ended at the same place.
    void tap(Point point);
    bool sendKey(const KeyEvent& key);
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    // Only responders that can become first responder are taken; null resigns.
    bool setFirstResponder(const std::shared_ptr<Responder>& responder);

    // Repaint requests go to the host; tests read needsDisplay().
    void requestDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    void setDisplayHandler(std::function<void()> handler) { displayHandler_ = std::move(handler); }

    void layoutSubviews() override;

private:
    struct Tracking {
        std::shared_ptr<Touch> touch;
        std::weak_ptr<View> view;
        std::vector<std::shared_ptr<class GestureRecognizer>> recognizers;
        bool viewCancelled = false;
    };
    void deliver(Tracking& t, TouchPhase phase, const Event& event);

    std::shared_ptr<View> content_;
    std::map<int, Tracking> touches_;
    std::weak_ptr<Responder> firstResponder_;
    std::function<void()> displayHandler_;
    bool needsDisplay_ = true;
    double lastTapTime_ = -1;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace ui
