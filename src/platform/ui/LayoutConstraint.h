#pragma once
// A linear relation between two views' attributes:
//   first.attribute  (= | ≤ | ≥)  multiplier × second.attribute + constant,  at a priority.
// A constraint is installed on a view (normally the nearest common ancestor of its items) and
// takes part in layout while installed. Constant and priority may change at any time.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum class LayoutAttribute {
    NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY, Baseline
};
enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                  LayoutRelation relation, const std::shared_ptr<View>& toItem,
                                                  LayoutAttribute toAttribute, double multiplier = 1.0,
                                                  double constant = 0.0);
    // item.attribute relation constant (a width or height of its own).
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                  LayoutRelation relation, double constant);

    // Installs each on its items' nearest common ancestor / takes each off its view.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttr_; }
    LayoutRelation relation() const { return relation_; }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttr_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double c);
    float priority() const { return priority_; }
    void setPriority(float p);
    bool isActive() const { return installedOn_.lock() != nullptr; }
    void setActive(bool active);
    // The view it is installed on.
    std::shared_ptr<View> installedOn() const { return installedOn_.lock(); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    bool hasSecondItem() const { return hasSecond_; }

private:
    friend class View;
    LayoutConstraint() = default;
    void changed();

    std::weak_ptr<View> first_;
    LayoutAttribute firstAttr_ = LayoutAttribute::NotAnAttribute;
    LayoutRelation relation_ = LayoutRelation::Equal;
    std::weak_ptr<View> second_;
    bool hasSecond_ = false;
    LayoutAttribute secondAttr_ = LayoutAttribute::NotAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    float priority_ = priority::Required;
    std::weak_ptr<View> installedOn_;
    std::string identifier_;
};

}  // namespace ui
