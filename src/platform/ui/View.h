#pragma once
// A rectangle on screen that draws itself, holds subviews and answers touches.
//
// Sections of this header:
//   1. Geometry        frame, bounds (its origin offsets the children, for scrolling), centre, transform
//   2. Appearance      hidden, alpha, background colour, clipping, tint, content mode, layer
//   3. Identity        tag and lookup by tag, identifier, user interaction
//   4. Hierarchy       subviews: add, insert, remove, reorder; window; hooks
//   5. Layout          layout passes, fitting and intrinsic sizes, constraints, hugging and resistance
//   6. Drawing         draw() and setNeedsDisplay()
//   7. Events          hit testing, coordinate conversion, gesture recognisers, responder chain
//   8. Animation       View::animate and the presentation (mid-animation) values
//
// Views are owned by std::shared_ptr: a parent holds its subviews strongly, a subview its
// parent weakly. Everything here runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace ui {

class GestureRecognizer;
class LayoutConstraint;
class LayoutEngine;
class Painter;
class Window;
struct AnimationState;

enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw,
    Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};
enum class LayoutAxis { Horizontal = 0, Vertical = 1 };
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// Priorities of layout constraints, 1 to 1000.
namespace priority {
constexpr float Required = 1000;
constexpr float DefaultHigh = 750;
constexpr float DefaultLow = 250;
constexpr float FittingSizeLevel = 50;
}  // namespace priority

// Intrinsic sizes use this for "no size of its own along this axis".
constexpr double kNoIntrinsicMetric = -1;

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // 1. Geometry ------------------------------------------------------------------------
    // The frame is the bounding box of the transformed bounds, in the superview's bounds.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    AffineTransform transform() const { return transform_; }
    // Turns and scales the view about its centre.
    void setTransform(const AffineTransform& t);

    // 2. Appearance ----------------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    Color backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(const Color& color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    // The tint set here, else the superview's, else the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> tint);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    Layer& layer() const { return *layer_; }
    std::shared_ptr<Layer> layerPtr() const { return layer_; }

    // 3. Identity ------------------------------------------------------------------------
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    // A name for tests and accessibility to find the view by; never shown.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }

    // 4. Hierarchy -----------------------------------------------------------------------
    std::shared_ptr<View> superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has another superview moves it.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // The top of this view's tree.
    View* rootView();
    // The window showing this view, if any.
    Window* window() const;

    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // 5. Layout --------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Solves pending constraints, then lays out this view and its subtree where needed.
    void layoutIfNeeded();
    // Places the subviews; constraint-laid subviews are already placed when this runs.
    virtual void layoutSubviews() {}
    // The size that suits the view within `size`; the current size by default.
    virtual Size sizeThatFits(const Size& size) const;
    void sizeToFit();
    // The view's natural size; kNoIntrinsicMetric along an axis without one.
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    // The smallest size (target zero) or the size nearest `target` that the view's
    // constraints allow, solved for this view and its subtree alone.
    Size systemLayoutSizeFittingSize(const Size& target);

    float contentHuggingPriority(LayoutAxis axis) const { return hugging_[static_cast<int>(axis)]; }
    void setContentHuggingPriority(float p, LayoutAxis axis);
    float contentCompressionResistancePriority(LayoutAxis axis) const { return resistance_[static_cast<int>(axis)]; }
    void setContentCompressionResistancePriority(float p, LayoutAxis axis);
    // True: the frame is set by hand and constraints may only read it. False: constraints place it.
    bool translatesAutoresizingMaskIntoConstraints() const { return translates_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);

    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(std::shared_ptr<LayoutConstraint> c);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& c);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);

    // 6. Drawing -------------------------------------------------------------------------
    // Draws the view's content in its bounds, over the background and under the subviews.
    virtual void draw(Painter& painter, const Rect& rect) {}
    void setNeedsDisplay();

    // 7. Events --------------------------------------------------------------------------
    // The deepest visible, interactive view under `point` (in this view's bounds).
    virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    // Between this view's bounds and another's (the tree's root coordinates when null).
    Point convertPoint(Point point, const View* to) const;
    Point convertPointFrom(Point point, const View* from) const;
    Rect convertRect(const Rect& rect, const View* to) const;
    Rect convertRectFrom(const Rect& rect, const View* from) const;

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // The superview, unless a controller has made itself this view's next responder.
    Responder* nextResponder() const override;
    void setNextResponderOverride(std::weak_ptr<Responder> responder) { nextOverride_ = std::move(responder); }

    // 8. Animation -----------------------------------------------------------------------
    struct AnimationOptions {
        double delay = 0;
        AnimationCurve curve = AnimationCurve::EaseInOut;
    };
    // Runs `changes` now; frame, bounds, centre, alpha, transform and background colour changes
    // made inside then move over `duration` seconds of the main loop's clock. The model values
    // change at once; the painter shows the moving values. `completion` runs after the duration.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, const AnimationOptions& options, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& changes);

    Point presentationCenter() const;
    Rect presentationBounds() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;
    Color presentationBackgroundColor() const;

protected:
    // Controls and labels call this when their content changes their natural size.
    virtual void tintColorDidChange() {}

private:
    friend class LayoutEngine;
    friend class LayoutConstraint;
    friend class Animator;
    void setParent(View* parent);
    void notifyWindowChange();
    void markEngineDirty();
    void layoutSubtreeIfNeeded();
    void solveConstraintsIfNeeded();
    void propagateTintChange();
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> tint_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::shared_ptr<Layer> layer_;
    int tag_ = 0;
    std::string identifier_;
    bool userInteraction_ = true;

    // Plain pointer: a parent outlives its subviews' link to it (its destructor clears them), and
    // a view may add subviews while it is being constructed, before any shared_ptr owns it.
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Responder> nextOverride_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

    bool needsLayout_ = true;
    bool translates_ = true;
    float hugging_[2] = {priority::DefaultLow, priority::DefaultLow};
    float resistance_[2] = {priority::DefaultHigh, priority::DefaultHigh};
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    // Only on the root of a tree that uses constraints.
    std::unique_ptr<LayoutEngine> engine_;
    bool engineDirty_ = false;
    // Set while the root's engine holds variables for this view.
    int inEngine_ = 0;

    std::unique_ptr<AnimationState> animation_;
};

}  // namespace ui
