#pragma once
// Watches the touches of a view (and of its subviews) and fires its actions when it sees its
// gesture. The window feeds recognisers before the touched view; a recogniser that fires with
// cancelsTouchesInView makes the view see touchesCancelled instead of touchesEnded.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Touch.h"

namespace ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addAction(Action action) { actions_.push_back(std::move(action)); }
    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    // Where the gesture is, in `view`'s bounds (the window's when null).
    Point locationInView(const View* view) const;

    virtual void touchesBegan(const TouchSet& touches, const Event& event) {}
    virtual void touchesMoved(const TouchSet& touches, const Event& event) {}
    virtual void touchesEnded(const TouchSet& touches, const Event& event) {}
    virtual void touchesCancelled(const TouchSet& touches, const Event& event) { setState(GestureState::Cancelled); }
    // Back to Possible once all touches are gone.
    virtual void reset();

protected:
    // Ended (recognised), Began and Changed fire the actions.
    void setState(GestureState s);
    std::shared_ptr<Touch> lastTouch_;

private:
    friend class View;
    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<View> view_;
};

// One finger, `numberOfTapsRequired` taps, each lifted within 10 points of where it went down.
class TapGestureRecognizer : public GestureRecognizer {
public:
    explicit TapGestureRecognizer(Action action = {}) : GestureRecognizer(std::move(action)) {}
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    int tapsRequired_ = 1;
    Point start_;
};

}  // namespace ui
