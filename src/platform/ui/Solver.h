#pragma once
// An incremental Cassowary solver for linear equalities and inequalities with strengths.
//
//   Variable            a named unknown; its value is written by updateVariables()
//   Expression          Σ coefficient·variable + constant
//   Solver::Constraint  expression (= | ≤ | ≥) 0 at a strength; required ones must hold
//   Solver              add / remove constraints and edit variables one at a time; the tableau
//                       stays optimal after each step, so a change costs a few pivots
//
// The tableau is the classic one: basic symbols with rows over parametric ones, slack and error
// symbols for inequalities and soft constraints, and a dual simplex for edit-value changes.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui::solver {

class Variable {
public:
    Variable() : Variable(std::string{}) {}
    explicit Variable(std::string name);
    double value() const { return data_->value; }
    const std::string& name() const { return data_->name; }
    bool operator<(const Variable& o) const { return data_.get() < o.data_.get(); }
    bool operator==(const Variable& o) const { return data_ == o.data_; }

private:
    friend class Solver;
    struct Data {
        std::string name;
        double value = 0;
    };
    std::shared_ptr<Data> data_;
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

struct Expression {
    std::vector<Term> terms;
    double constant = 0;

    Expression() = default;
    Expression(double c) : constant(c) {}
    Expression(const Variable& v, double coefficient = 1) : terms{{v, coefficient}} {}
    Expression& add(const Variable& v, double coefficient) {
        terms.push_back({v, coefficient});
        return *this;
    }
    Expression operator+(const Expression& o) const;
    Expression operator-(const Expression& o) const;
    Expression operator*(double k) const;
};

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

namespace strength {
// Weights of the soft levels; layout priorities 1..999 map onto this range (see LayoutEngine).
constexpr double Required = 1e12;
double fromPriority(double priority);
}  // namespace strength

class UnsatisfiableConstraint : public std::runtime_error {
public:
    UnsatisfiableConstraint() : std::runtime_error("unsatisfiable constraint") {}
};

class Solver {
public:
    struct ConstraintData {
        Expression expression;
        Relation relation;
        double strength;
    };
    using Constraint = std::shared_ptr<const ConstraintData>;
    // expression relation 0, e.g. makeConstraint(x - y - 10, Equal) for x = y + 10.
    static Constraint makeConstraint(Expression e, Relation r, double strength = strength::Required);

    Solver();
    ~Solver();

    // Throws UnsatisfiableConstraint for a required constraint that cannot hold; the solver
    // is then as it was before the call.
    void addConstraint(const Constraint& c);
    void removeConstraint(const Constraint& c);
    bool hasConstraint(const Constraint& c) const;
    // Gives a held constraint a new expression constant in place: the tableau shifts and a few
    // dual pivots restore it, where a removal and an addition would pivot it out and back in.
    // The returned handle replaces `c` (which the solver no longer holds). A required constraint
    // that cannot hold at the new constant throws UnsatisfiableConstraint and is taken out.
    // Not for edit variables: suggestValue moves those.
    Constraint setConstant(const Constraint& c, double constant);

    // An edit variable takes suggested values at a (non-required) strength.
    void addEditVariable(const Variable& v, double strength);
    void removeEditVariable(const Variable& v);
    bool hasEditVariable(const Variable& v) const;
    void suggestValue(const Variable& v, double value);

    // Writes the current solution into every variable.
    void updateVariables();
    size_t constraintCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace ui::solver
