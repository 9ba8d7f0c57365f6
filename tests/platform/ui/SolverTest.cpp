/*
 * Checks a constraint solver: each constraint relates an expression to zero at a strength,
 * constraints are added and removed one at a time, and updateVariables writes the solved values
 * into the Variable objects. Required constraints must hold or are refused with
 * UnsatisfiableConstraint. Weaker ones give way to stronger ones and come back when the stronger
 * ones are removed. Edit variables follow suggested values. setConstant moves a held constraint's
 * constant in place and returns a new handle that replaces the old one.
 */
#include <gtest/gtest.h>

#include "platform/ui/Solver.h"

using namespace ui::solver;

namespace {
// Each helper relates the expression to zero, so eq(x - 15) means x = 15. The default strength is
// required.
Solver::Constraint eq(Expression e, double s = strength::Required) { return Solver::makeConstraint(e, Relation::Equal, s); }
Solver::Constraint le(Expression e, double s = strength::Required) { return Solver::makeConstraint(e, Relation::LessOrEqual, s); }
Solver::Constraint ge(Expression e, double s = strength::Required) { return Solver::makeConstraint(e, Relation::GreaterOrEqual, s); }
}  // namespace

TEST(Solver, RequiredEqualitiesChainThroughVariables) {
    Solver s;
    Variable left("left"), width("width"), right("right");
    s.addConstraint(eq(Expression(left) - 15));
    s.addConstraint(eq(Expression(width) - 60));
    s.addConstraint(eq(Expression(right) - Expression(left) - Expression(width)));
    s.updateVariables();
    // 15 + 60 = 75.
    EXPECT_DOUBLE_EQ(right.value(), 75);
}

TEST(Solver, HigherStrengthWinsAConflictAndTheLoserComesBackWhenItGoes) {
    Solver s;
    Variable x("x");
    auto weak = eq(Expression(x) - 10, strength::fromPriority(250));
    // One step of priority above the weak pull is enough for x to sit exactly on 30.
    auto strong = eq(Expression(x) - 30, strength::fromPriority(251));
    s.addConstraint(weak);
    s.addConstraint(strong);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 30);
    s.removeConstraint(strong);
    s.updateVariables();
    // With the strong one removed, the weak preference for 10 holds again.
    EXPECT_DOUBLE_EQ(x.value(), 10);
}

TEST(Solver, InequalitiesBoundSoftPreferences) {
    Solver s;
    Variable x("x");
    s.addConstraint(ge(Expression(x) - 100));
    s.addConstraint(le(Expression(x) - 200));
    auto pull = eq(Expression(x) - 500, strength::fromPriority(750));
    s.addConstraint(pull);
    s.updateVariables();
    // The preference for 500 at priority 750 takes x to the nearest required bound, 200.
    EXPECT_DOUBLE_EQ(x.value(), 200);
    s.removeConstraint(pull);
    s.addConstraint(eq(Expression(x) - 0, strength::fromPriority(750)));
    s.updateVariables();
    // A preference for 0 lands on the lower bound, 100.
    EXPECT_DOUBLE_EQ(x.value(), 100);
}

TEST(Solver, UnsatisfiableRequiredConstraintThrowsAndLeavesTheSolverWorking) {
    Solver s;
    Variable x("x"), y("y");
    s.addConstraint(eq(Expression(x) - 10));
    // x = 20 clashes with the required x = 10, and so does x ≥ 11, so both are refused.
    EXPECT_THROW(s.addConstraint(eq(Expression(x) - 20)), UnsatisfiableConstraint);
    EXPECT_THROW(s.addConstraint(ge(Expression(x) - 11)), UnsatisfiableConstraint);
    s.addConstraint(eq(Expression(y) - Expression(x) * 2));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10);
    EXPECT_DOUBLE_EQ(y.value(), 20);
    // Only the two accepted constraints are held; the refused ones left nothing behind.
    EXPECT_EQ(s.constraintCount(), 2u);
}

TEST(Solver, EditVariablesFollowSuggestionsWithinRequiredBounds) {
    Solver s;
    Variable x("x"), mid("mid");
    s.addConstraint(le(Expression(x) - 300));
    s.addConstraint(eq(Expression(mid) - Expression(x) * 0.5));
    // Priority 999 is below required, so suggestions lose to x ≤ 300.
    s.addEditVariable(x, strength::fromPriority(999));
    for (double v : {10.0, 120.0, 250.0, 400.0, 50.0}) {
        s.suggestValue(x, v);
        s.updateVariables();
        // Example: a suggestion of 400 gives x = 300 and mid = 150.
        const double expected = std::min(v, 300.0);
        EXPECT_DOUBLE_EQ(x.value(), expected) << v;
        EXPECT_DOUBLE_EQ(mid.value(), expected / 2) << v;
    }
    s.removeEditVariable(x);
    EXPECT_FALSE(s.hasEditVariable(x));
}

TEST(Solver, ManyConstraintsAddedAndRemovedInAnyOrderKeepTheRestExact) {
    // A row of 50 boxes, each 10 wide and 2 apart; removing every other width pin lets those
    // boxes take their weak preferred width instead.
    Solver s;
    std::vector<Variable> left(50), width(50);
    std::vector<Solver::Constraint> pins;
    // Only the first box is pinned, at 0; every other left follows through the gap equations.
    s.addConstraint(eq(Expression(left[0])));
    for (int i = 0; i < 50; ++i) {
        // Each width has a weak pull to 4 beneath a required pin to 10.
        s.addConstraint(eq(Expression(width[i]) - 4, strength::fromPriority(250)));
        pins.push_back(eq(Expression(width[i]) - 10));
        s.addConstraint(pins.back());
        if (i > 0) s.addConstraint(eq(Expression(left[i]) - Expression(left[i - 1]) - Expression(width[i - 1]) - 2));
    }
    // Removes the pins at even indices, so those widths fall back to 4.
    for (int i = 0; i < 50; i += 2) s.removeConstraint(pins[i]);
    s.updateVariables();
    double x = 0;
    for (int i = 0; i < 50; ++i) {
        EXPECT_DOUBLE_EQ(left[i].value(), x) << i;
        // Lefts run 0, 6, 18, 24, 36: even boxes are 4 wide, odd ones 10, and each gap is 2.
        x += (i % 2 == 0 ? 4 : 10) + 2;
    }
}

TEST(Solver, ConstantsChangedInPlaceSolveLikeAFreshSolver) {
    // A box between 0 and a wall: left ≥ 0, left + width ≤ wall (required), a preferred left
    // (strong) and a preferred width (weak). Each step moves one constant; the solver that shifts
    // in place must agree with one built afresh from the same constants.
    struct Constants {
        double wall = 300, left = 20, width = 100, minWidth = 0;
    };
    struct Step {
        const char* what;
        Constants c;
    };
    const Step steps[] = {
        {"wider", {300, 20, 200, 0}},
        {"pushed into the wall: the weak width gives way", {300, 250, 200, 0}},
        {"the wall moves out", {500, 250, 200, 0}},
        {"a required minimum width", {500, 250, 200, 300}},
        {"the minimum meets the wall: the strong left gives way", {500, 250, 200, 450}},
        {"everything back", {300, 20, 100, 0}},
    };
    Variable left("left"), width("width");
    auto build = [&](const Constants& c) {
        return std::vector<Solver::Constraint>{
            // The minimum before the wall: going back, the minimum shrinks before the wall closes in.
            ge(Expression(left)),
            ge(Expression(width) - c.minWidth),
            le(Expression(left) + Expression(width) - c.wall),
            eq(Expression(left) - c.left, strength::fromPriority(750)),
            eq(Expression(width) - c.width, strength::fromPriority(250)),
        };
    };
    Solver moving;
    // Starts from the default constants 300, 20, 100 and 0, and moves on from there.
    auto held = build({});
    for (auto& c : held) moving.addConstraint(c);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto fresh = build(step.c);
        // setConstant hands back a new handle, which must replace the old one for the next step;
        // the count check shows a replacement, not an addition.
        for (size_t i = 0; i < held.size(); ++i) held[i] = moving.setConstant(held[i], fresh[i]->expression.constant);
        EXPECT_EQ(moving.constraintCount(), held.size());
        moving.updateVariables();
        // Both solvers write the same Variable objects, so the moved results are read before the
        // fresh solver overwrites them.
        const double movedLeft = left.value(), movedWidth = width.value();
        Solver once;
        for (auto& c : fresh) once.addConstraint(c);
        once.updateVariables();
        EXPECT_NEAR(movedLeft, left.value(), 1e-9);
        EXPECT_NEAR(movedWidth, width.value(), 1e-9);
    }
}

TEST(Solver, ARequiredConstantThatCannotHoldIsTakenOutAndTheRestStays) {
    Solver s;
    Variable x("x"), y("y");
    s.addConstraint(le(Expression(x) - 100));
    auto pin = eq(Expression(x) - 50);
    s.addConstraint(pin);
    s.addConstraint(eq(Expression(y) - Expression(x) - 1));
    // A constant of -80 means x = 80, which fits within x ≤ 100.
    pin = s.setConstant(pin, -80);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 80);
    // x = 120 would break x ≤ 100, so setConstant throws and the pin is dropped, leaving two
    // constraints.
    EXPECT_THROW(s.setConstant(pin, -120), UnsatisfiableConstraint);
    EXPECT_EQ(s.constraintCount(), 2u);
    s.updateVariables();
    // With the pin gone, x is only bounded, and y still follows it.
    EXPECT_LE(x.value(), 100);
    EXPECT_DOUBLE_EQ(y.value(), x.value() + 1);
    // A redundant required equality moved to a clash goes the same way.
    auto again = eq(Expression(y) - Expression(x) - 1);
    s.addConstraint(again);
    // y = x + 5 clashes with the held y = x + 1, so this copy is thrown out.
    EXPECT_THROW(s.setConstant(again, -5), UnsatisfiableConstraint);
    // Once thrown out, the handle is no longer held, and setConstant refuses it with
    // invalid_argument.
    EXPECT_THROW(s.setConstant(again, 0), std::invalid_argument);
}
