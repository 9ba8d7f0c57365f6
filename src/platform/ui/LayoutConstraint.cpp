/*
 * LayoutConstraint records one relation between view attributes and knows the view it is installed
 * on. make fills the fields, and setActive picks the installing view (the nearest common ancestor
 * of both items) and hands the constraint to it. Edits to constant or priority, and nothing else,
 * mark the installed view's layout engine dirty, and only when they actually change the value.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>

namespace ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                         LayoutRelation relation, const std::shared_ptr<View>& toItem,
                                                         LayoutAttribute toAttribute, double multiplier,
                                                         double constant) {
    std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
    c->first_ = item;
    c->firstAttr_ = attribute;
    c->relation_ = relation;
    // A second item counts only when both a view and a real attribute are given; otherwise the
    // relation compares against the constant alone and second_ stays empty.
    c->hasSecond_ = toItem != nullptr && toAttribute != LayoutAttribute::NotAnAttribute;
    if (c->hasSecond_) {
        c->second_ = toItem;
        c->secondAttr_ = toAttribute;
    }
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                         LayoutRelation relation, double constant) {
    // A constant-only constraint, e.g. width = 44, with multiplier 1.
    return make(item, attribute, relation, nullptr, LayoutAttribute::NotAnAttribute, 1.0, constant);
}

// An uninstalled constraint has no view to notify; its values are read when it is next activated.
void LayoutConstraint::changed() {
    if (auto v = installedOn_.lock()) v->markEngineDirty();
}

void LayoutConstraint::setConstant(double c) {
    if (c == constant_) return;
    constant_ = c;
    changed();
}

void LayoutConstraint::setPriority(float p) {
    // Priorities are clamped to [1, Required]; e.g. 0 becomes 1, so no constraint is ever left
    // without weight.
    p = std::clamp(p, 1.0f, priority::Required);
    if (p == priority_) return;
    priority_ = p;
    changed();
}

void LayoutConstraint::setActive(bool active) {
    if (active == isActive()) return;
    // Deactivation takes the constraint off whatever view holds it; the early return above ensures
    // that view is still alive.
    if (!active) {
        installedOn_.lock()->removeConstraint(shared_from_this());
        return;
    }
    auto a = first_.lock();
    // If the first item is gone, there is nothing to install on.
    if (!a) return;
    std::shared_ptr<View> target = a;
    if (auto b = second_.lock()) {
        // Nearest common ancestor: walk up from a until b lies below it.
        std::shared_ptr<View> up = a;
        while (up && !(b.get() == up.get() || b->isDescendantOf(up.get()))) up = up->superview();
        // With no common ancestor the walk ends at null, and the constraint falls back to the
        // first item's own view.
        target = up ? up : a;
    }
    target->addConstraint(shared_from_this());
}

// Each constraint is handled in list order, one setActive call per entry.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
    for (const auto& c : cs) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
    for (const auto& c : cs) c->setActive(false);
}

}  // namespace ui
