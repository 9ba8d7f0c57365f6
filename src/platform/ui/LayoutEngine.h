#pragma once
// Keeps a Solver in step with the constraints of one view tree and writes the solved frames.
//
// Every view that a constraint mentions, or that is placed by constraints, gets four variables
// (left, top, width, height) in the root's content coordinates; so do its ancestors. A view
// that keeps its frame by hand is pinned to its superview by required constraints; a
// constraint-laid view gets its intrinsic size as hugging and compression-resistance
// constraints. update() diffs the tree against what the solver holds and changes only that.

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Solver.h"

namespace ui {

class View;
class LayoutConstraint;

class LayoutEngine {
public:
    // A fitting engine leaves the root's size free (pulled weakly towards `fittingTarget`) and
    // writes no frames.
    explicit LayoutEngine(View& root, bool fitting = false, Size fittingTarget = {});
    ~LayoutEngine();

    void update();
    // The root's solved size (for fitting engines).
    Size rootSize() const;
    size_t constraintCount() const { return solver_.constraintCount(); }

private:
    struct Item {
        std::weak_ptr<View> view;
        solver::Variable left, top, width, height;
        std::vector<double> auxKey;
        std::vector<solver::Solver::Constraint> aux;
        bool seen = false;
    };
    struct Entry {
        std::weak_ptr<LayoutConstraint> constraint;
        solver::Solver::Constraint solved;
        double constant = 0;
        float priority = 0;
        bool seen = false;
    };

    bool inTree(const View* v) const;
    Item& itemFor(const std::shared_ptr<View>& v);
    solver::Expression expressionFor(Item& item, int attribute) const;
    void removeAux(Item& item);
    void removeItem(std::map<View*, Item>::iterator it);
    void add(const solver::Solver::Constraint& c, const char* what);
    void applyFrames();

    View& root_;
    bool fitting_;
    Size target_;
    solver::Solver solver_;
    std::map<View*, Item> items_;
    std::map<LayoutConstraint*, Entry> entries_;
};

}  // namespace ui
