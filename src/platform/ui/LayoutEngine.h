#pragma once
// Keeps a Solver in step with the constraints of one view tree and writes the solved frames.
//
// Every view that a constraint mentions, or that is placed by constraints, gets four variables
// (left, top, width, height) in the root's content coordinates; so do its ancestors. A view
// that keeps its frame by hand is pinned to its superview by required constraints; a
// constraint-laid view gets its intrinsic size as hugging and compression-resistance
// constraints. update() diffs the tree against what the solver holds and changes only that: a
// constraint whose constant alone changed (a moved frame, a new constant) is shifted in place.

#include <map>
#include <memory>
#include <variant>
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
    using Constraint = solver::Solver::Constraint;

    // What a view's own constraints stand for.
    struct RootSize {
        Size size;
        bool operator==(const RootSize&) const = default;
    };
    struct HandFrame {
        Rect frame;
        const View* parent = nullptr;
        bool operator==(const HandFrame&) const = default;
    };
    struct NaturalSize {
        Size size;
        float hugging[2] = {0, 0};
        float resistance[2] = {0, 0};
        bool operator==(const NaturalSize&) const = default;
    };
    using OwnSpec = std::variant<std::monostate, RootSize, HandFrame, NaturalSize>;

    struct Item {
        std::weak_ptr<View> view;
        solver::Variable left, top, width, height;
        OwnSpec spec;
        std::vector<Constraint> own;
        bool seen = false;
    };
    struct Entry {
        std::weak_ptr<LayoutConstraint> constraint;
        Constraint solved;
        double constant = 0;
        float priority = 0;
    };
    // The tree's wishes at one update: installed constraints whose items are in the tree, and
    // the views that take part (each once, ancestors after their children).
    struct Wanted {
        std::vector<std::shared_ptr<LayoutConstraint>> constraints;
        std::vector<std::shared_ptr<View>> views;
    };
    // A view whose own constraints change; `fresh` waits for the adding step.
    struct OwnChange {
        Item* item;
        std::vector<Constraint> fresh;
        bool inPlace;
    };

    bool inTree(const View* v) const;
    Item& itemFor(const std::shared_ptr<View>& v);
    solver::Expression expressionFor(Item& item, int attribute) const;
    void removeOwn(Item& item);
    void removeItem(std::map<View*, Item>::iterator it);

    Wanted collect() const;
    OwnSpec specFor(const View& v) const;
    std::vector<Constraint> ownConstraints(Item& item, const View& v, const OwnSpec& spec);
    Constraint solvedFor(const LayoutConstraint& c);
    std::vector<OwnChange> planOwnChanges(const Wanted& wanted);
    std::vector<std::shared_ptr<LayoutConstraint>> dropStaleEntries(const Wanted& wanted);
    void dropUnseenItems();
    void shiftConstants(std::vector<OwnChange>& own, const std::vector<std::shared_ptr<LayoutConstraint>>& moved);
    void addFresh(std::vector<OwnChange>& own, const Wanted& wanted);
    void applyFrames();

    View& root_;
    bool fitting_;
    Size target_;
    solver::Solver solver_;
    std::map<View*, Item> items_;
    std::map<LayoutConstraint*, Entry> entries_;
};

}  // namespace ui
