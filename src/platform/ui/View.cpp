/*
 * Views hold their geometry as bounds, center and transform, derive frame from them, and form a
 * tree in which parents own children through shared_ptr and children point back through a raw
 * superview pointer. Changes set three kinds of dirty state: layout on the view, the constraint
 * engine on the root view, and display on the window found at the root. layoutIfNeeded solves
 * constraints at the root first, then runs layoutSubviews top-down on every view that needs it.
 * Hit-testing and point conversion both walk the same toSuperview/fromSuperview steps. Animatable
 * setters report to Animator before they change a value, and the presentation getters interpolate
 * from the recorded start value toward the current one.
 */
#include "platform/ui/View.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/Animator.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/Window.h"

namespace ui {

// The layer keeps a raw pointer back to its view; the destructor clears it, so a layer that
// outlives the view is not left pointing at freed memory.
View::View() : layer_(std::make_shared<Layer>()) { layer_->owner_ = this; }

View::View(const Rect& frame) : View() { setFrame(frame); }

View::~View() {
    layer_->owner_ = nullptr;
    // Children may be owned elsewhere and outlive this view, so their back-pointers are cleared to
    // stop them from reaching a destroyed parent.
    for (auto& s : subviews_) s->superview_ = nullptr;
}

// 1. Geometry ------------------------------------------------------------------------------

Rect View::frame() const {
    // Bounds origin plays no part in the frame: the bounds size is centred on zero, transformed,
    // then moved to center; for example, a 100×40 view centred at (60,30) has frame
    // (10,10,100,40).
    const Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()};
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    Size size = f.size;
    // The transformed bounding box of a w×h rect is (|a|w+|c|h) by (|b|w+|d|h); this solves for w
    // and h. For a 90° rotation (a=d=0, b=c=1, det=−1) it swaps the frame's width and height.
    if (!transform_.isIdentity()) {
        // Find the untransformed size whose transformed bounding box is the frame.
        const double a = std::fabs(transform_.a), b = std::fabs(transform_.b);
        const double c = std::fabs(transform_.c), d = std::fabs(transform_.d);
        const double det = a * d - c * b;
        if (std::fabs(det) > 1e-12) {
            size = {(d * f.width() - c * f.height()) / det, (a * f.height() - b * f.width()) / det};
        } else {
            // A singular system, such as a 45° rotation where all four entries are equal, has no
            // unique answer, so the current size is kept.
            size = bounds_.size;
        }
    }
    // Only the size comes from the frame; the bounds origin is kept, and the position goes into
    // center.
    setBounds({bounds_.origin, size});
    setCenter(f.center());
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    // Reported before the assignment so the animator can still read the old value as the
    // animation's start.
    Animator::willChange(*this, Animator::Property::Bounds);
    const bool resized = b.size != bounds_.size;
    bounds_ = b;
    // Only a size change needs relayout; moving the bounds origin alone just redraws.
    if (resized) setNeedsLayout();
    // Geometry feeds the constraint engine only for views that translate their frame into
    // constraints.
    if (inEngine_ && translates_) markEngineDirty();
    setNeedsDisplay();
}

void View::setCenter(Point c) {
    if (c == center_) return;
    Animator::willChange(*this, Animator::Property::Center);
    center_ = c;
    if (inEngine_ && translates_) markEngineDirty();
    setNeedsDisplay();
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    Animator::willChange(*this, Animator::Property::Transform);
    transform_ = t;
    if (inEngine_ && translates_) markEngineDirty();
    setNeedsDisplay();
}

// 2. Appearance ----------------------------------------------------------------------------

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    setNeedsDisplay();
}

void View::setAlpha(double alpha) {
    // Clamping comes before the equality test, so setting 1.5 on a fully opaque view changes
    // nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    Animator::willChange(*this, Animator::Property::Alpha);
    alpha_ = alpha;
    setNeedsDisplay();
}

void View::setBackgroundColor(const Color& color) {
    if (color == layer_->backgroundColor()) return;
    Animator::willChange(*this, Animator::Property::Background);
    layer_->setBackgroundColor(color);
}

Color View::tintColor() const {
    // The effective tint is the nearest explicitly set tint on this view or an ancestor, with
    // system blue when there is none.
    for (const View* v = this; v; v = v->superview_) {
        if (v->tint_) return *v->tint_;
    }
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> tint) {
    tint_ = std::move(tint);
    propagateTintChange();
}

void View::propagateTintChange() {
    tintColorDidChange();
    setNeedsDisplay();
    for (auto& s : subviews_) {
        // Recursion stops at subviews with their own tint, since their effective tint cannot
        // change.
        if (!s->tint_) s->propagateTintChange();
    }
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

// 3. Identity ------------------------------------------------------------------------------

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Depth-first, with this view checked before its subviews and subviews checked in order, so
    // the first match in that order wins.
    if (tag_ == tag) return shared_from_this();
    for (auto& s : subviews_) {
        if (auto found = s->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// 4. Hierarchy -----------------------------------------------------------------------------

View* View::rootView() {
    View* v = this;
    while (View* up = v->superview_) v = up;
    return v;
}

Window* View::window() const {
    const View* v = this;
    while (View* up = v->superview_) v = up;
    // The root counts as a window only if it actually is a Window; a detached subtree gives null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

void View::addSubview(std::shared_ptr<View> view) {
    insertSubview(std::move(view), std::numeric_limits<size_t>::max());
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    // Refuses null, this view itself, and any ancestor of this view, any of which would make the
    // tree a cycle.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    // The old window is captured before the move so window notifications go out only when the
    // window really changes.
    Window* oldWindow = view->window();
    if (View* old = view->superview_) {
        // Reordering within the same parent removes the view first and then clamps the index to
        // the shorter list; no move callbacks fire.
        if (old == this) {
            auto& list = subviews_;
            list.erase(std::remove(list.begin(), list.end(), view), list.end());
            index = std::min(index, list.size());
            list.insert(list.begin() + static_cast<long>(index), view);
            setNeedsDisplay();
            return;
        }
        view->removeFromSuperview();
    }
    view->willMoveToSuperview(this);
    // addSubview passes SIZE_MAX, which clamps to the end and so appends.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    // superview_ is set before didMoveToSuperview, so overrides such as TableViewCell's, which
    // attaches its parts there, already see the new parent.
    view->superview_ = this;
    view->setNeedsLayout();
    // Dirties the engine at the root of the tree the view has just joined.
    markEngineDirty();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (view->window() != oldWindow) view->notifyWindowChange();
    // A subview without its own tint inherits from its new ancestors, whose tint may differ from
    // the old one.
    if (!view->tint_) view->propagateTintChange();
    setNeedsDisplay();
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    for (size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == sibling) {
            const bool here = view->superview_ == this;
            size_t pos = i + 1;
            if (here) {
                auto at = std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin();
                // If the view already sits before the sibling, removing it shifts the sibling down
                // one place: in [v,s,x], putting v above s targets index 1 and yields [s,v,x].
                if (static_cast<size_t>(at) < i) pos = i;
            }
            insertSubview(std::move(view), pos);
            return;
        }
    }
    // When the sibling is not a direct subview, the view is appended on top.
    addSubview(std::move(view));
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    for (size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == sibling) {
            const bool here = view->superview_ == this;
            size_t pos = i;
            if (here) {
                auto at = std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin();
                // Same shift as above: in [v,x,s], putting v below s targets index 1 of [x,s] and
                // yields [x,v,s].
                if (static_cast<size_t>(at) < i) pos = i - 1;
            }
            insertSubview(std::move(view), pos);
            return;
        }
    }
    // When the sibling is not a direct subview, the view goes to the back.
    insertSubview(std::move(view), 0);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The parent's list may hold the last reference, so this view keeps itself alive until the
    // method returns.
    auto self = shared_from_this();
    Window* oldWindow = window();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    // Marked while the view is still attached, so it is the old tree's root that gets dirtied.
    parent->markEngineDirty();
    // Constraints that tie this subtree to the old tree leave with it.
    for (View* up = parent; up; up = up->superview_) {
        std::vector<std::shared_ptr<LayoutConstraint>> drop;
        for (auto& c : up->constraints_) {
            auto a = c->firstItem();
            auto b = c->secondItem();
            // isDescendantOf counts the view itself, so constraints naming this view or anything
            // under it are removed from every ancestor.
            if ((a && a->isDescendantOf(this)) || (b && b->isDescendantOf(this))) drop.push_back(c);
        }
        for (auto& c : drop) up->removeConstraint(c);
    }
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange();
    parent->setNeedsDisplay();
    // The subtree's constraints now belong to a tree of its own.
    markEngineDirty();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    // The last subview is hit-tested first and counts as frontmost; a view that is not a direct
    // subview is ignored.
    subviews_.push_back(keep);
    setNeedsDisplay();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    setNeedsDisplay();
}

void View::notifyWindowChange() {
    didMoveToWindow();
    // Iterates over a copy so didMoveToWindow overrides can add or remove subviews safely.
    auto children = subviews_;
    for (auto& s : children) s->notifyWindowChange();
}

// 5. Layout --------------------------------------------------------------------------------

void View::setNeedsLayout() {
    needsLayout_ = true;
    setNeedsDisplay();
}

// Engine state lives only on the root, so a change anywhere in the tree dirties the root and
// schedules its layout.
void View::markEngineDirty() {
    View* root = rootView();
    root->engineDirty_ = true;
    root->setNeedsLayout();
}

void View::solveConstraintsIfNeeded() {
    // Frames set by hand while applying solved ones can dirty the engine again; a few rounds
    // settle every layout the app makes, and a bound keeps a feedback loop from hanging.
    for (int round = 0; engineDirty_ && round < 8; ++round) {
        engineDirty_ = false;
        // The engine is created lazily, the first time the view that holds it needs a solve.
        if (!engine_) engine_ = std::make_unique<LayoutEngine>(*this);
        engine_->update();
    }
}

void View::layoutIfNeeded() {
    // Solving first puts constraint-driven frames in place before any layoutSubviews runs.
    rootView()->solveConstraintsIfNeeded();
    layoutSubtreeIfNeeded();
}

void View::layoutSubtreeIfNeeded() {
    // Holds a reference in case layoutSubviews removes this view; lock() on an unowned view just
    // gives null.
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
        // layoutSubviews may set frames or change constraints, so the root is solved again before
        // descending.
        rootView()->solveConstraintsIfNeeded();
    }
    auto children = subviews_;
    for (auto& s : children) s->layoutSubtreeIfNeeded();
}

// By default a view fits its current size, which makes sizeToFit a no-op unless a subclass
// overrides this.
Size View::sizeThatFits(const Size&) const { return bounds_.size; }

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds_.size);
    const Rect f = frame();
    // The frame origin is kept; under a transform, setFrame recovers the untransformed size.
    setFrame({f.origin, s});
}

void View::invalidateIntrinsicContentSize() {
    // Only views laid out by constraints feed their intrinsic size into the engine.
    if (!translates_) markEngineDirty();
}

Size View::systemLayoutSizeFittingSize(const Size& target) {
    LayoutEngine engine(*this, true, target);
    engine.update();
    Size s = engine.rootSize();
    // A temporary engine built on this view measures it for the target, without touching the
    // root's engine; the result is rounded up with the same 1e-6 slack as text.
    return {std::ceil(s.width - 1e-6), std::ceil(s.height - 1e-6)};
}

void View::setContentHuggingPriority(float p, LayoutAxis axis) {
    hugging_[static_cast<int>(axis)] = p;
    invalidateIntrinsicContentSize();
}

void View::setContentCompressionResistancePriority(float p, LayoutAxis axis) {
    resistance_[static_cast<int>(axis)] = p;
    invalidateIntrinsicContentSize();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
    if (t == translates_) return;
    translates_ = t;
    markEngineDirty();
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> c) {
    if (!c) return;
    // A constraint lives on one view at a time: adding it elsewhere moves it, and adding it again
    // to the same view does nothing.
    if (auto old = c->installedOn()) {
        if (old.get() == this) return;
        old->removeConstraint(c);
    }
    // A view not yet owned by a shared_ptr has no weak reference to give, so the constraint is
    // logged and dropped.
    if (weak_from_this().expired()) {
        // Constraints name their views weakly: build them once a shared_ptr owns this view.
        base::log("View: constraint added before the view is owned; build layout after construction");
        return;
    }
    c->installedOn_ = weak_from_this();
    constraints_.push_back(std::move(c));
    markEngineDirty();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
    for (const auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& c) {
    auto it = std::find(constraints_.begin(), constraints_.end(), c);
    if (it == constraints_.end()) return;
    (*it)->installedOn_.reset();
    constraints_.erase(it);
    markEngineDirty();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
    for (const auto& c : cs) removeConstraint(c);
}

// 6. Drawing -------------------------------------------------------------------------------

void View::setNeedsDisplay() {
    // A view outside any window requests nothing; it redraws once a window has it.
    if (Window* w = window()) w->requestDisplay();
}

// 7. Events --------------------------------------------------------------------------------

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
    // Hidden, non-interactive or nearly transparent views hide their whole subtree from touches,
    // and a point outside the bounds rules out subviews that extend past them.
    if (hidden_ || !userInteraction_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Subviews are searched last to first, so the frontmost one under the point wins.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const Point p = (*it)->fromSuperview(point);
        if (auto hit = (*it)->hitTest(p, event)) return hit;
    }
    return shared_from_this();
}

bool View::pointInside(Point point, const Event*) const { return bounds_.contains(point); }

Point View::toSuperview(Point p) const {
    // Bounds → centred local → transformed → superview.
    Point local{p.x - bounds_.x() - bounds_.width() / 2, p.y - bounds_.y() - bounds_.height() / 2};
    if (!transform_.isIdentity()) local = transform_.apply(local);
    return {local.x + center_.x, local.y + center_.y};
}

Point View::fromSuperview(Point p) const {
    Point local{p.x - center_.x, p.y - center_.y};
    // The exact reverse of toSuperview: subtract center, undo the transform, then shift back into
    // bounds.
    if (!transform_.isIdentity()) local = transform_.inverted().apply(local);
    return {local.x + bounds_.width() / 2 + bounds_.x(), local.y + bounds_.height() / 2 + bounds_.y()};
}

Point View::convertPoint(Point point, const View* to) const {
    if (to == this) return point;
    // Up to the root, then down to `to`.
    const View* v = this;
    Point p = point;
    while (View* up = v->superview_) {
        if (v == to) return p;
        p = v->toSuperview(p);
        v = up;
        if (v == to) return p;
    }
    // A null `to` returns root coordinates, which are the window's when the tree sits in a window.
    if (!to || to == v) return p;
    return to->convertPointFrom(p, nullptr);
}

Point View::convertPointFrom(Point point, const View* from) const {
    if (from == this) return point;
    // A null `from` means the point is already in root coordinates.
    Point rootPoint = from ? from->convertPoint(point, nullptr) : point;
    std::vector<const View*> chain;
    // The chain runs from this view up to, but not including, the root; it is then applied
    // outermost first.
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    Point p = rootPoint;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
    return p;
}

Rect View::convertRect(const Rect& r, const View* to) const {
    // Converting all four corners and taking their envelope gives the axis-aligned bounding box
    // when a transform rotates the rect.
    const Point a = convertPoint(r.origin, to);
    const Point b = convertPoint({r.maxX(), r.maxY()}, to);
    const Point c = convertPoint({r.maxX(), r.minY()}, to);
    const Point d = convertPoint({r.minX(), r.maxY()}, to);
    const double x0 = std::min({a.x, b.x, c.x, d.x}), y0 = std::min({a.y, b.y, c.y, d.y});
    return {x0, y0, std::max({a.x, b.x, c.x, d.x}) - x0, std::max({a.y, b.y, c.y, d.y}) - y0};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    const Point a = convertPointFrom(r.origin, from);
    const Point b = convertPointFrom({r.maxX(), r.maxY()}, from);
    const Point c = convertPointFrom({r.maxX(), r.minY()}, from);
    const Point d = convertPointFrom({r.minX(), r.maxY()}, from);
    const double x0 = std::min({a.x, b.x, c.x, d.x}), y0 = std::min({a.y, b.y, c.y, d.y});
    return {x0, y0, std::max({a.x, b.x, c.x, d.x}) - x0, std::max({a.y, b.y, c.y, d.y}) - y0};
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r) {
    if (!r) return;
    // The recognizer's back-reference is weak and is empty if this view is not owned by a
    // shared_ptr.
    r->view_ = weak_from_this();
    recognizers_.push_back(std::move(r));
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
    recognizers_.erase(std::remove_if(recognizers_.begin(), recognizers_.end(),
                                      [&](const auto& g) { return g.get() == r; }),
                       recognizers_.end());
}

Responder* View::nextResponder() const {
    // An override responder that is still alive takes precedence; otherwise the superview comes
    // next, which is null at the root.
    if (auto o = nextOverride_.lock()) return o.get();
    return superview_;
}

// 8. Animation -----------------------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
    animate(duration, AnimationOptions{}, changes, std::move(completion));
}

void View::animate(double duration, const AnimationOptions& options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    // Setters called inside `changes` report to Animator through willChange between begin and
    // commit, which is how they join this animation.
    Animator::begin(duration, options, true);
    if (changes) changes();
    Animator::commit(std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    // The same bracket with zero duration, so the changes inside apply without animating.
    Animator::begin(0, {}, false);
    if (changes) changes();
    Animator::commit({});
}

Point View::presentationCenter() const {
    // Each presentation getter moves linearly from the recorded start value to the current value
    // by the animator's progress t: with centerFrom (0,0), center (100,0) and t 0.25 it gives
    // (25,0).
    if (!animation_ || !animation_->center.active) return center_;
    const double t = Animator::progress(animation_->center);
    const Point& f = animation_->centerFrom;
    return {f.x + (center_.x - f.x) * t, f.y + (center_.y - f.y) * t};
}

Rect View::presentationBounds() const {
    if (!animation_ || !animation_->bounds.active) return bounds_;
    const double t = Animator::progress(animation_->bounds);
    const Rect& f = animation_->boundsFrom;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(f.x(), bounds_.x()), mix(f.y(), bounds_.y()), mix(f.width(), bounds_.width()),
            mix(f.height(), bounds_.height())};
}

double View::presentationAlpha() const {
    if (!animation_ || !animation_->alpha.active) return alpha_;
    const double t = Animator::progress(animation_->alpha);
    return animation_->alphaFrom + (alpha_ - animation_->alphaFrom) * t;
}

AffineTransform View::presentationTransform() const {
    if (!animation_ || !animation_->transform.active) return transform_;
    const double t = Animator::progress(animation_->transform);
    const AffineTransform& f = animation_->transformFrom;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(f.a, transform_.a), mix(f.b, transform_.b), mix(f.c, transform_.c),
            mix(f.d, transform_.d), mix(f.tx, transform_.tx), mix(f.ty, transform_.ty)};
}

Color View::presentationBackgroundColor() const {
    if (!animation_ || !animation_->background.active) return layer_->backgroundColor();
    // Colour is blended by Color::mix rather than field by field like the other properties.
    return animation_->backgroundFrom.mix(layer_->backgroundColor(), Animator::progress(animation_->background));
}

}  // namespace ui
