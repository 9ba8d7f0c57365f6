/*
 * LayoutEngine turns the active layout constraints under a root view into a linear solver problem
 * and writes the solved rectangles back as frames. Each view taking part gets an item holding its
 * left, top, width and height variables and its own size or placement constraints. Each layout
 * constraint gets an entry holding its solver constraint and the constant and priority it was
 * added at. update collects what is wanted, then removes what went away, shifts changed constants
 * in place, and adds only what is new. In fitting mode the root is sized toward a target, no
 * frames are applied, and rootSize reads the result.
 */
#include "platform/ui/LayoutEngine.h"

#include <cmath>
#include <set>

#include "platform/base/Log.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

using solver::Expression;
using solver::Relation;
using solver::Solver;
namespace strength = solver::strength;

LayoutEngine::LayoutEngine(View& root, bool fitting, Size target) : root_(root), fitting_(fitting), target_(target) {}

// itemFor counted each item into its view's inEngine_; the destructor gives back the counts for
// views still alive, floored at zero.
LayoutEngine::~LayoutEngine() {
    for (auto& [raw, item] : items_) {
        if (auto v = item.view.lock()) v->inEngine_ = std::max(0, v->inEngine_ - 1);
    }
}

// Follows superview links, so a constraint whose item sits outside the root's tree is not
// collected.
bool LayoutEngine::inTree(const View* v) const {
    for (const View* up = v; up; up = up->superview_) {
        if (up == &root_) return true;
    }
    return false;
}

// Items are keyed by raw address but hold a weak reference, which is compared to tell a live view
// from a recycled address.
LayoutEngine::Item& LayoutEngine::itemFor(const std::shared_ptr<View>& v) {
    auto it = items_.find(v.get());
    if (it != items_.end() && it->second.view.lock() != v) {
        // A new view at the address of one that is gone.
        removeItem(it);
        it = items_.end();
    }
    // Creating an item raises inEngine_; removeItem and the destructor lower it again.
    if (it == items_.end()) {
        it = items_.emplace(v.get(), Item{}).first;
        it->second.view = v;
        v->inEngine_ += 1;
    }
    return it->second;
}

void LayoutEngine::removeOwn(Item& item) {
    for (auto& c : item.own) solver_.removeConstraint(c);
    item.own.clear();
    // Resetting the spec makes the next planOwnChanges see the view as changed and rebuild its own
    // constraints.
    item.spec = std::monostate{};
}

void LayoutEngine::removeItem(std::map<View*, Item>::iterator it) {
    removeOwn(it->second);
    if (auto v = it->second.view.lock()) v->inEngine_ = std::max(0, v->inEngine_ - 1);
    // The iterator is dead after this, which is why dropUnseenItems saves the next one first.
    items_.erase(it);
}

// Right, Bottom and the centres are derived from origin plus size; e.g. left 10 and width 40 give
// CenterX 10 + 0.5 × 40 = 30. Leading and Trailing read like Left and Right, Baseline like Bottom,
// and NotAnAttribute yields the constant 0.
Expression LayoutEngine::expressionFor(Item& item, int attribute) const {
    switch (static_cast<LayoutAttribute>(attribute)) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading: return Expression(item.left);
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: return Expression(item.left) + Expression(item.width);
    case LayoutAttribute::Top: return Expression(item.top);
    case LayoutAttribute::Bottom:
    case LayoutAttribute::Baseline: return Expression(item.top) + Expression(item.height);
    case LayoutAttribute::Width: return Expression(item.width);
    case LayoutAttribute::Height: return Expression(item.height);
    case LayoutAttribute::CenterX: return Expression(item.left) + Expression(item.width, 0.5);
    case LayoutAttribute::CenterY: return Expression(item.top) + Expression(item.height, 0.5);
    case LayoutAttribute::NotAnAttribute: break;
    }
    return Expression(0.0);
}

namespace {

// Two constraints on the same variables, relation and strength differ at most in their constant.
bool sameShape(const Solver::ConstraintData& a, const Solver::ConstraintData& b) {
    if (a.relation != b.relation || a.strength != b.strength || a.expression.terms.size() != b.expression.terms.size()) {
        return false;
    }
    // Terms are compared by position, so the same terms in another order count as a different
    // shape and lead to a rebuild.
    for (size_t i = 0; i < a.expression.terms.size(); ++i) {
        const auto& x = a.expression.terms[i];
        const auto& y = b.expression.terms[i];
        if (!(x.variable == y.variable) || x.coefficient != y.coefficient) return false;
    }
    return true;
}

Relation relationOf(LayoutRelation r) {
    switch (r) {
    case LayoutRelation::Equal: return Relation::Equal;
    case LayoutRelation::LessThanOrEqual: return Relation::LessOrEqual;
    case LayoutRelation::GreaterThanOrEqual: return Relation::GreaterOrEqual;
    }
    return Relation::Equal;
}

}  // namespace

// collect builds the wanted set, and clearing `seen` lets planOwnChanges mark the views still
// present, so dropUnseenItems can remove the rest. updateVariables refreshes the variables before
// applyFrames reads them.
void LayoutEngine::update() {
    const Wanted wanted = collect();
    for (auto& [raw, item] : items_) item.seen = false;

    // Everything that went away or changed shape leaves the solver before anything is added, so
    // old and new never clash; what changed only in its constant is shifted in between.
    auto own = planOwnChanges(wanted);
    const auto moved = dropStaleEntries(wanted);
    dropUnseenItems();
    shiftConstants(own, moved);
    addFresh(own, wanted);

    solver_.updateVariables();
    if (!fitting_) applyFrames();
}

// Walks the tree depth-first from the root, gathering each usable constraint and the views it
// touches, with `taking` keeping each view once.
LayoutEngine::Wanted LayoutEngine::collect() const {
    Wanted wanted;
    std::set<View*> taking;
    auto need = [&](const std::shared_ptr<View>& v) {
        if (taking.insert(v.get()).second) wanted.views.push_back(v);
    };
    std::vector<View*> stack{&root_};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        for (const auto& c : v->constraints_) {
            auto a = c->firstItem();
            auto b = c->secondItem();
            // Skips a constraint whose first item is gone, or whose second item was set but has
            // since expired.
            if (!a || (c->hasSecondItem() && !b)) continue;
            if (!inTree(a.get()) || (b && !inTree(b.get()))) continue;
            wanted.constraints.push_back(c);
            need(a);
            if (b) need(b);
        }
        // A view that isn't placed by hand needs an item of its own even with no constraints,
        // since its intrinsic size bounds it; the root is added last instead.
        if (!v->translates_ && v != &root_) {
            if (auto self = v->weak_from_this().lock()) need(self);
        }
        // Pushing in reverse pops the first subview first, so constraints are gathered in subview
        // order.
        for (auto it = v->subviews_.rbegin(); it != v->subviews_.rend(); ++it) stack.push_back(it->get());
    }
    // Ancestors up to the root take part too: a child's place is relative to its parent.
    for (size_t i = 0; i < wanted.views.size(); ++i) {
        if (wanted.views[i].get() == &root_) continue;
        if (auto up = wanted.views[i]->superview()) need(up);
    }
    // With nothing wanted the root stays out, and rootSize falls back to the current bounds.
    if (!wanted.views.empty()) {
        if (auto r = root_.weak_from_this().lock()) need(r);
    }
    return wanted;
}

LayoutEngine::OwnSpec LayoutEngine::specFor(const View& v) const {
    // The spec captures everything a view's own constraints depend on, so comparing specs tells
    // whether they must change.
    if (&v == &root_) return RootSize{fitting_ ? target_ : v.bounds().size};
    if (v.translates_) return HandFrame{v.frame(), v.superview_};
    return NaturalSize{v.intrinsicContentSize(), {v.hugging_[0], v.hugging_[1]}, {v.resistance_[0], v.resistance_[1]}};
}

std::vector<Solver::Constraint> LayoutEngine::ownConstraints(Item& item, const View& v, const OwnSpec& spec) {
    std::vector<Constraint> cs;
    auto make = [&](Expression e, Relation r, double s = strength::Required) {
        cs.push_back(Solver::makeConstraint(std::move(e), r, s));
    };
    // The root's origin is pinned at (0, 0). Its size is required to equal its bounds, or in
    // fitting mode it only leans toward the target at FittingSizeLevel, so content may push it,
    // with a required floor of zero.
    if (const auto* root = std::get_if<RootSize>(&spec)) {
        make(Expression(item.left), Relation::Equal);
        make(Expression(item.top), Relation::Equal);
        const double s = fitting_ ? strength::fromPriority(priority::FittingSizeLevel) : strength::Required;
        make(Expression(item.width) - Expression(root->size.width), Relation::Equal, s);
        make(Expression(item.height) - Expression(root->size.height), Relation::Equal, s);
        if (fitting_) {
            make(Expression(item.width), Relation::GreaterOrEqual);
            make(Expression(item.height), Relation::GreaterOrEqual);
        }
    } else if (const auto* hand = std::get_if<HandFrame>(&spec)) {
        Item& parent = itemFor(v.superview());
        const Rect f = hand->frame;
        make(Expression(item.left) - Expression(parent.left) - Expression(f.x()), Relation::Equal);
        make(Expression(item.top) - Expression(parent.top) - Expression(f.y()), Relation::Equal);
        make(Expression(item.width) - Expression(f.width()), Relation::Equal);
        make(Expression(item.height) - Expression(f.height()), Relation::Equal);
    } else if (const auto* natural = std::get_if<NaturalSize>(&spec)) {
        const double w = natural->size.width, h = natural->size.height;
        if (w >= 0) {
            make(Expression(item.width) - Expression(w), Relation::GreaterOrEqual, strength::fromPriority(natural->resistance[0]));
            make(Expression(item.width) - Expression(w), Relation::LessOrEqual, strength::fromPriority(natural->hugging[0]));
        }
        if (h >= 0) {
            make(Expression(item.height) - Expression(h), Relation::GreaterOrEqual, strength::fromPriority(natural->resistance[1]));
            make(Expression(item.height) - Expression(h), Relation::LessOrEqual, strength::fromPriority(natural->hugging[1]));
        }
        // Sizes are never negative, whatever the constraints say.
        make(Expression(item.width), Relation::GreaterOrEqual);
        make(Expression(item.height), Relation::GreaterOrEqual);
    }
    return cs;
}

// Builds first − (multiplier × second + constant); e.g. a.width = 0.5 × b.width + 10 becomes
// a.width − 0.5 × b.width − 10 = 0. With no second item the right side is the constant alone.
Solver::Constraint LayoutEngine::solvedFor(const LayoutConstraint& c) {
    Item& a = itemFor(c.firstItem());
    Expression lhs = expressionFor(a, static_cast<int>(c.firstAttribute()));
    Expression rhs(c.constant());
    if (auto b = c.secondItem()) {
        Item& bi = itemFor(b);
        rhs = expressionFor(bi, static_cast<int>(c.secondAttribute())) * c.multiplier() + Expression(c.constant());
    }
    return Solver::makeConstraint(lhs - rhs, relationOf(c.relation()), strength::fromPriority(c.priority()));
}

std::vector<LayoutEngine::OwnChange> LayoutEngine::planOwnChanges(const Wanted& wanted) {
    std::vector<OwnChange> changes;
    for (const auto& v : wanted.views) {
        Item& item = itemFor(v);
        item.seen = true;
        OwnSpec spec = specFor(*v);
        if (spec == item.spec) continue;
        OwnChange change{&item, ownConstraints(item, *v, spec), false};
        // A change is in place when the spec kind, count and shapes all match, so only constants
        // differ (e.g. intrinsic width 80 becoming 120). Anything else removes the old set now;
        // addFresh adds the new one later.
        change.inPlace = item.spec.index() == spec.index() && change.fresh.size() == item.own.size();
        for (size_t i = 0; change.inPlace && i < change.fresh.size(); ++i) {
            change.inPlace = sameShape(*change.fresh[i], *item.own[i]);
        }
        if (!change.inPlace) removeOwn(item);
        item.spec = std::move(spec);
        changes.push_back(std::move(change));
    }
    return changes;
}

std::vector<std::shared_ptr<LayoutConstraint>> LayoutEngine::dropStaleEntries(const Wanted& wanted) {
    std::map<LayoutConstraint*, std::shared_ptr<LayoutConstraint>> active;
    for (const auto& c : wanted.constraints) active[c.get()] = c;
    std::vector<std::shared_ptr<LayoutConstraint>> moved;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto found = active.find(it->first);
        auto c = it->second.constraint.lock();
        // An entry is kept only while the same constraint object is still wanted at the priority
        // it was added at; a new priority means a new strength, so it is removed and added again.
        if (found != active.end() && c == found->second && c->priority() == it->second.priority) {
            if (!it->second.solved) {
                // Left out before; it may fit now, at a new constant or among sizes that changed
                // (a cell's content view is laid out at zero size before its table sizes it).
                it = entries_.erase(it);
                continue;
            }
            // A change of constant alone is shifted in place later rather than rebuilt.
            if (c->constant() != it->second.constant) moved.push_back(c);
            ++it;
            continue;
        }
        // Gone, replaced or re-prioritised constraints leave the solver here, before anything is
        // added.
        if (it->second.solved) solver_.removeConstraint(it->second.solved);
        it = entries_.erase(it);
    }
    return moved;
}

void LayoutEngine::dropUnseenItems() {
    for (auto it = items_.begin(); it != items_.end();) {
        auto next = std::next(it);
        // `next` was taken before removal, since removeItem erases `it`.
        if (!it->second.seen) removeItem(it);
        it = next;
    }
}

void LayoutEngine::shiftConstants(std::vector<OwnChange>& own,
                                  const std::vector<std::shared_ptr<LayoutConstraint>>& moved) {
    // In-place changes only swap constants; one the solver can't satisfy is logged and dropped
    // from the view's list.
    for (auto& change : own) {
        if (!change.inPlace) continue;
        auto& held = change.item->own;
        for (size_t i = 0; i < held.size(); ++i) {
            try {
                held[i] = solver_.setConstant(held[i], change.fresh[i]->expression.constant);
            } catch (const solver::UnsatisfiableConstraint&) {
                base::log("ui: a view's own size or place conflicts with its constraints; it is left out");
                held[i] = nullptr;
            }
        }
        // Drops the failed slots, so `own` holds only constraints the solver has.
        std::erase(held, nullptr);
    }
    for (const auto& c : moved) {
        Entry& e = entries_.at(c.get());
        // The expression reads first - (multiplier × second + constant).
        const double constant = e.solved->expression.constant - (c->constant() - e.constant);
        e.constant = c->constant();
        try {
            e.solved = solver_.setConstant(e.solved, constant);
        } catch (const solver::UnsatisfiableConstraint&) {
            base::log("ui: unable to satisfy constraint \"%s\"; it is left out", c->identifier().c_str());
            e.solved = nullptr;
        }
    }
}

void LayoutEngine::addFresh(std::vector<OwnChange>& own, const Wanted& wanted) {
    // Rebuilt own constraints are added one at a time; a rejected one is logged and not kept.
    for (auto& change : own) {
        if (change.inPlace) continue;
        for (auto& c : change.fresh) {
            try {
                solver_.addConstraint(c);
                change.item->own.push_back(c);
            } catch (const solver::UnsatisfiableConstraint&) {
                base::log("ui: a view's own size or place conflicts with its constraints; it is left out");
            }
        }
    }
    for (const auto& c : wanted.constraints) {
        // Constraints already in entries_ were handled above, by keeping them or shifting their
        // constant.
        if (entries_.count(c.get())) continue;
        Entry e;
        e.constraint = c;
        e.constant = c->constant();
        e.priority = c->priority();
        auto solved = solvedFor(*c);
        try {
            solver_.addConstraint(solved);
            e.solved = solved;
        } catch (const solver::UnsatisfiableConstraint&) {
            base::log("ui: unable to satisfy constraint \"%s\"; it is left out", c->identifier().c_str());
        }
        // The entry is stored even when the solver refused it; its empty `solved` makes the next
        // update erase and retry it.
        entries_.emplace(c.get(), std::move(e));
    }
}

void LayoutEngine::applyFrames() {
    const double scale = Screen::main().scale();
    // Snaps to the device pixel grid; e.g. at scale 2, 10.3 becomes round(20.6) / 2 = 10.5.
    auto px = [scale](double v) { return std::round(v * scale) / scale; };
    // Copy first: setting a frame may run code that dirties the engine again.
    std::vector<std::pair<std::shared_ptr<View>, Rect>> frames;
    for (auto& [raw, item] : items_) {
        auto v = item.view.lock();
        // Hand-placed views keep their own frames, the root keeps its bounds, and a view whose
        // parent is absent or has no item has no origin to measure from.
        if (!v || v->translates_ || v.get() == &root_) continue;
        auto parent = v->superview();
        if (!parent) continue;
        auto pit = items_.find(parent.get());
        if (pit == items_.end()) continue;
        const double pl = px(pit->second.left.value()), pt = px(pit->second.top.value());
        const double l = px(item.left.value()), t = px(item.top.value());
        // Edges are rounded separately and the size is taken as their difference, so neighbours
        // sharing an edge meet on the same pixel; the size is floored at zero.
        const double r = px(item.left.value() + item.width.value());
        const double b = px(item.top.value() + item.height.value());
        frames.emplace_back(v, Rect{l - pl, t - pt, std::max(0.0, r - l), std::max(0.0, b - t)});
    }
    for (auto& [v, f] : frames) {
        const Rect bounds = v->bounds();
        // Applies size through the bounds and position through the centre, each only when it
        // differs, so unchanged views aren't disturbed and the bounds origin is kept.
        if (bounds.size != f.size) v->setBounds({bounds.origin, f.size});
        const Point c{f.x() + f.width() / 2, f.y() + f.height() / 2};
        if (v->center() != c) v->setCenter(c);
    }
}

// Returns the solved root size, or the current bounds when the root never joined the engine.
Size LayoutEngine::rootSize() const {
    auto it = items_.find(&root_);
    if (it == items_.end()) return root_.bounds().size;
    return {it->second.width.value(), it->second.height.value()};
}

}  // namespace ui
