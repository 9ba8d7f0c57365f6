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

LayoutEngine::~LayoutEngine() {
    for (auto& [raw, item] : items_) {
        if (auto v = item.view.lock()) v->inEngine_ = std::max(0, v->inEngine_ - 1);
    }
}

bool LayoutEngine::inTree(const View* v) const {
    for (const View* up = v; up; up = up->superview_) {
        if (up == &root_) return true;
    }
    return false;
}

LayoutEngine::Item& LayoutEngine::itemFor(const std::shared_ptr<View>& v) {
    auto it = items_.find(v.get());
    if (it != items_.end() && it->second.view.lock() != v) {
        // A new view at the address of one that is gone.
        removeItem(it);
        it = items_.end();
    }
    if (it == items_.end()) {
        it = items_.emplace(v.get(), Item{}).first;
        it->second.view = v;
        v->inEngine_ += 1;
    }
    return it->second;
}

void LayoutEngine::removeAux(Item& item) {
    for (auto& c : item.aux) solver_.removeConstraint(c);
    item.aux.clear();
    item.auxKey.clear();
}

void LayoutEngine::removeItem(std::map<View*, Item>::iterator it) {
    removeAux(it->second);
    if (auto v = it->second.view.lock()) v->inEngine_ = std::max(0, v->inEngine_ - 1);
    items_.erase(it);
}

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

void LayoutEngine::add(const Solver::Constraint& c, const char* what) {
    try {
        solver_.addConstraint(c);
    } catch (const solver::UnsatisfiableConstraint&) {
        base::log("ui: unable to satisfy %s; it is left out", what);
    }
}

void LayoutEngine::update() {
    // 1. What the tree asks for now.
    std::vector<std::shared_ptr<LayoutConstraint>> active;
    std::vector<std::shared_ptr<View>> needed;
    std::set<View*> neededSet;
    auto need = [&](const std::shared_ptr<View>& v) {
        if (neededSet.insert(v.get()).second) needed.push_back(v);
    };
    std::vector<View*> stack{&root_};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        for (const auto& c : v->constraints_) {
            auto a = c->firstItem();
            auto b = c->secondItem();
            if (!a || (c->hasSecondItem() && !b)) continue;
            if (!inTree(a.get()) || (b && !inTree(b.get()))) continue;
            active.push_back(c);
            need(a);
            if (b) need(b);
        }
        if (!v->translates_ && v != &root_) {
            if (auto self = v->weak_from_this().lock()) need(self);
        }
        for (auto it = v->subviews_.rbegin(); it != v->subviews_.rend(); ++it) stack.push_back(it->get());
    }
    // Ancestors up to the root take part too: a child's place is relative to its parent.
    for (size_t i = 0; i < needed.size(); ++i) {
        auto up = needed[i]->superview();
        if (up && neededSet.count(needed[i].get()) && needed[i].get() != &root_) need(up);
    }
    if (!needed.empty()) {
        if (auto r = root_.weak_from_this().lock()) need(r);
    }

    for (auto& [raw, item] : items_) item.seen = false;
    for (auto& [raw, entry] : entries_) entry.seen = false;

    // 2. Each needed view's own constraints, keyed by the values they encode.
    struct Desired {
        Item* item;
        std::shared_ptr<View> view;
        std::vector<double> key;
    };
    std::vector<Desired> desired;
    for (const auto& v : needed) {
        Item& item = itemFor(v);
        item.seen = true;
        std::vector<double> key;
        if (v.get() == &root_) {
            const Rect b = v->bounds();
            key = {0, fitting_ ? target_.width : b.width(), fitting_ ? target_.height : b.height()};
        } else if (v->translates_) {
            const Rect f = v->frame();
            key = {1, f.x(), f.y(), f.width(), f.height()};
        } else {
            const Size s = v->intrinsicContentSize();
            key = {2, s.width, s.height, v->hugging_[0], v->hugging_[1], v->resistance_[0], v->resistance_[1]};
        }
        desired.push_back({&item, v, std::move(key)});
    }

    // 3. Take out what changed or went away, before adding anything, so old and new never clash.
    std::map<LayoutConstraint*, std::shared_ptr<LayoutConstraint>> activeMap;
    for (const auto& c : active) activeMap[c.get()] = c;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto found = activeMap.find(it->first);
        auto c = it->second.constraint.lock();
        const bool same = found != activeMap.end() && c == found->second && c->constant() == it->second.constant &&
                          c->priority() == it->second.priority;
        if (same) {
            it->second.seen = true;
            ++it;
            continue;
        }
        if (it->second.solved) solver_.removeConstraint(it->second.solved);
        it = entries_.erase(it);
    }
    for (auto& d : desired) {
        if (d.item->auxKey != d.key) removeAux(*d.item);
    }
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->second.seen) {
            ++it;
        } else {
            auto next = std::next(it);
            removeItem(it);
            it = next;
        }
    }

    // 4. Add the new.
    for (auto& d : desired) {
        Item& item = *d.item;
        if (!item.aux.empty() || item.auxKey == d.key) continue;
        item.auxKey = d.key;
        std::vector<Solver::Constraint> cs;
        if (d.view.get() == &root_) {
            cs.push_back(Solver::makeConstraint(Expression(item.left), Relation::Equal));
            cs.push_back(Solver::makeConstraint(Expression(item.top), Relation::Equal));
            const double s = fitting_ ? strength::fromPriority(priority::FittingSizeLevel) : strength::Required;
            cs.push_back(Solver::makeConstraint(Expression(item.width) - Expression(d.key[1]), Relation::Equal, s));
            cs.push_back(Solver::makeConstraint(Expression(item.height) - Expression(d.key[2]), Relation::Equal, s));
            if (fitting_) {
                cs.push_back(Solver::makeConstraint(Expression(item.width), Relation::GreaterOrEqual));
                cs.push_back(Solver::makeConstraint(Expression(item.height), Relation::GreaterOrEqual));
            }
        } else if (d.view->translates_) {
            Item& parent = itemFor(d.view->superview());
            cs.push_back(Solver::makeConstraint(Expression(item.left) - Expression(parent.left) - Expression(d.key[1]),
                                                Relation::Equal));
            cs.push_back(Solver::makeConstraint(Expression(item.top) - Expression(parent.top) - Expression(d.key[2]),
                                                Relation::Equal));
            cs.push_back(Solver::makeConstraint(Expression(item.width) - Expression(d.key[3]), Relation::Equal));
            cs.push_back(Solver::makeConstraint(Expression(item.height) - Expression(d.key[4]), Relation::Equal));
        } else {
            const double w = d.key[1], h = d.key[2];
            if (w >= 0) {
                cs.push_back(Solver::makeConstraint(Expression(item.width) - Expression(w), Relation::GreaterOrEqual,
                                                    strength::fromPriority(d.key[5])));
                cs.push_back(Solver::makeConstraint(Expression(item.width) - Expression(w), Relation::LessOrEqual,
                                                    strength::fromPriority(d.key[3])));
            }
            if (h >= 0) {
                cs.push_back(Solver::makeConstraint(Expression(item.height) - Expression(h), Relation::GreaterOrEqual,
                                                    strength::fromPriority(d.key[6])));
                cs.push_back(Solver::makeConstraint(Expression(item.height) - Expression(h), Relation::LessOrEqual,
                                                    strength::fromPriority(d.key[4])));
            }
            // Sizes are never negative, whatever the constraints say.
            cs.push_back(Solver::makeConstraint(Expression(item.width), Relation::GreaterOrEqual));
            cs.push_back(Solver::makeConstraint(Expression(item.height), Relation::GreaterOrEqual));
        }
        for (auto& c : cs) {
            try {
                solver_.addConstraint(c);
                item.aux.push_back(c);
            } catch (const solver::UnsatisfiableConstraint&) {
                base::log("ui: a view's own size or place conflicts with its constraints; it is left out");
            }
        }
    }
    for (const auto& c : active) {
        if (entries_.count(c.get())) continue;
        Entry e;
        e.constraint = c;
        e.constant = c->constant();
        e.priority = c->priority();
        e.seen = true;
        Item& a = itemFor(c->firstItem());
        Expression lhs = expressionFor(a, static_cast<int>(c->firstAttribute()));
        Expression rhs(c->constant());
        if (auto b = c->secondItem()) {
            Item& bi = itemFor(b);
            rhs = expressionFor(bi, static_cast<int>(c->secondAttribute())) * c->multiplier() + Expression(c->constant());
        }
        const Relation r = c->relation() == LayoutRelation::Equal       ? Relation::Equal
                           : c->relation() == LayoutRelation::LessThanOrEqual ? Relation::LessOrEqual
                                                                               : Relation::GreaterOrEqual;
        auto solved = Solver::makeConstraint(lhs - rhs, r, strength::fromPriority(c->priority()));
        try {
            solver_.addConstraint(solved);
            e.solved = solved;
        } catch (const solver::UnsatisfiableConstraint&) {
            base::log("ui: unable to satisfy constraint \"%s\"; it is left out", c->identifier().c_str());
        }
        entries_.emplace(c.get(), std::move(e));
    }

    solver_.updateVariables();
    if (!fitting_) applyFrames();
}

void LayoutEngine::applyFrames() {
    const double scale = Screen::main().scale();
    auto px = [scale](double v) { return std::round(v * scale) / scale; };
    // Copy first: setting a frame may run code that dirties the engine again.
    std::vector<std::pair<std::shared_ptr<View>, Rect>> frames;
    for (auto& [raw, item] : items_) {
        auto v = item.view.lock();
        if (!v || v->translates_ || v.get() == &root_) continue;
        auto parent = v->superview();
        if (!parent) continue;
        auto pit = items_.find(parent.get());
        if (pit == items_.end()) continue;
        const double pl = px(pit->second.left.value()), pt = px(pit->second.top.value());
        const double l = px(item.left.value()), t = px(item.top.value());
        const double r = px(item.left.value() + item.width.value());
        const double b = px(item.top.value() + item.height.value());
        frames.emplace_back(v, Rect{l - pl, t - pt, std::max(0.0, r - l), std::max(0.0, b - t)});
    }
    for (auto& [v, f] : frames) {
        const Rect bounds = v->bounds();
        if (bounds.size != f.size) v->setBounds({bounds.origin, f.size});
        const Point c{f.x() + f.width() / 2, f.y() + f.height() / 2};
        if (v->center() != c) v->setCenter(c);
    }
}

Size LayoutEngine::rootSize() const {
    auto it = items_.find(&root_);
    if (it == items_.end()) return root_.bounds().size;
    return {it->second.width.value(), it->second.height.value()};
}

}  // namespace ui
