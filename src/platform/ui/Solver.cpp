/*
 * Implements the solver as a tableau: each row expresses one basic symbol as a constant plus
 * parametric symbols, and an objective row sums error symbols weighted by strength. addConstraint
 * turns a constraint into a row over parametric symbols and picks a subject to make basic. When no
 * symbol qualifies, it runs a phase-one pass with an artificial variable. It then runs primal
 * simplex on the objective. Removal, suggestValue and setConstant change constants or drop marker
 * rows. The last two collect rows that went negative in the infeasible list, which the dual
 * simplex then drains, and updateVariables copies each external symbol's row constant out.
 */
#include "platform/ui/Solver.h"

#include <cmath>
#include <limits>

namespace ui::solver {

// Copies of a Variable share one Data, so ordering and equality compare that shared pointer and
// never the name.
Variable::Variable(std::string name) : data_(std::make_shared<Data>()) { data_->name = std::move(name); }

// Terms are appended without merging, so x + x holds two terms; createRow merges them through
// Row::insert into one cell of coefficient 2.
Expression Expression::operator+(const Expression& o) const {
    Expression e = *this;
    e.terms.insert(e.terms.end(), o.terms.begin(), o.terms.end());
    e.constant += o.constant;
    return e;
}

Expression Expression::operator-(const Expression& o) const { return *this + o * -1.0; }

Expression Expression::operator*(double k) const {
    Expression e = *this;
    for (auto& t : e.terms) t.coefficient *= k;
    e.constant *= k;
    return e;
}

double strength::fromPriority(double priority) {
    // Each 125 points of priority weigh ten times more, so a higher priority wins every
    // one-to-one trade and the top soft level (999, about 1e8) stays far below required.
    if (priority >= 1000) return Required;
    // A priority below 1 is raised to 1, so 0 gives about 1.019. Priority 250 gives 100 and 750
    // gives 1e6.
    if (priority < 1) priority = 1;
    return std::pow(10.0, priority / 125.0);
}

namespace {

// Coefficients smaller than this count as zero, so terms that cancel leave a row instead of
// lingering as tiny values.
constexpr double kEpsilon = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

enum class SymbolType { Invalid, External, Slack, Error, Dummy };

// Identity and order come from the id alone; id 0 with type Invalid means no symbol, and
// makeSymbol hands out ids from 1.
struct Symbol {
    uint64_t id = 0;
    SymbolType type = SymbolType::Invalid;
    bool valid() const { return type != SymbolType::Invalid; }
    bool operator<(const Symbol& o) const { return id < o.id; }
    bool operator==(const Symbol& o) const { return id == o.id; }
};

// A row reads constant + Σ coefficient·symbol. As a tableau entry it is the value of its basic
// symbol, and as a new constraint it is set equal to zero.
struct Row {
    std::map<Symbol, double> cells;
    double constant = 0;

    Row() = default;
    explicit Row(double c) : constant(c) {}

    // Returns the new constant so suggestValue can test its sign in the same step.
    double add(double v) { return constant += v; }
    // A coefficient that lands near zero erases the cell, so cells never hold zeros and
    // coefficientFor returns 0.0 for them.
    void insert(const Symbol& s, double coefficient) {
        auto it = cells.find(s);
        if (it == cells.end()) {
            if (!nearZero(coefficient)) cells.emplace(s, coefficient);
            return;
        }
        it->second += coefficient;
        if (nearZero(it->second)) cells.erase(it);
    }
    void insert(const Row& other, double coefficient = 1.0) {
        constant += other.constant * coefficient;
        for (const auto& [s, c] : other.cells) insert(s, c * coefficient);
    }
    void remove(const Symbol& s) { cells.erase(s); }
    void reverseSign() {
        constant = -constant;
        for (auto& [s, c] : cells) c = -c;
    }
    // Makes `s` the subject: the row then reads s = rest.
    void solveFor(const Symbol& s) {
        // From 0 = constant + cells: with cells {s:2, x:1} and constant 4, coeff is -0.5 and the
        // row becomes s = -2 - 0.5x. Throws through at() when s is absent.
        const double coeff = -1.0 / cells.at(s);
        cells.erase(s);
        constant *= coeff;
        for (auto& [sym, c] : cells) c *= coeff;
    }
    // For a row lhs = this, solves for rhs.
    void solveFor(const Symbol& lhs, const Symbol& rhs) {
        // lhs = row becomes 0 = row - lhs, which the one-symbol form then solves for rhs.
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    double coefficientFor(const Symbol& s) const {
        auto it = cells.find(s);
        return it == cells.end() ? 0.0 : it->second;
    }
    // Replaces s by the row it equals, scaled by s's coefficient; a row without s is left as it
    // is.
    void substitute(const Symbol& s, const Row& row) {
        auto it = cells.find(s);
        if (it == cells.end()) return;
        const double c = it->second;
        cells.erase(it);
        insert(row, c);
    }
};

// The symbols a constraint added, kept so that removal, setConstant and suggestValue can find its
// rows later.
struct Tag {
    Symbol marker;
    Symbol other;
};

struct EditInfo {
    Tag tag;
    Solver::Constraint constraint;
    // The last suggested value, so suggestValue moves the tableau by the difference only.
    double constant = 0;
};

}  // namespace

struct Solver::Impl {
    // Keyed by the ConstraintData's address; the stored handle keeps that address alive while the
    // entry exists.
    std::map<const ConstraintData*, std::pair<Constraint, Tag>> constraints;
    std::map<Symbol, Row> rows;
    std::map<Variable, Symbol> vars;
    std::map<Variable, EditInfo> edits;
    // Basic restricted symbols whose rows may have gone negative; entries can be stale, and
    // dualOptimize rechecks each one.
    std::vector<Symbol> infeasible;
    Row objective;
    // Set only during addWithArtificialVariable, so that substitute keeps the phase-one objective
    // current while pivoting.
    std::unique_ptr<Row> artificial;
    uint64_t nextId = 1;

    Symbol makeSymbol(SymbolType t) { return {nextId++, t}; }

    Symbol symbolFor(const Variable& v) {
        auto it = vars.find(v);
        if (it != vars.end()) return it->second;
        Symbol s = makeSymbol(SymbolType::External);
        vars.emplace(v, s);
        return s;
    }

    // Terms whose variable is already basic are replaced by that variable's row, so the new row
    // holds only parametric symbols and can be pivoted in directly.
    Row createRow(const ConstraintData& c, Tag& tag) {
        Row row(c.expression.constant);
        for (const auto& term : c.expression.terms) {
            if (nearZero(term.coefficient)) continue;
            const Symbol s = symbolFor(term.variable);
            auto it = rows.find(s);
            if (it != rows.end()) {
                row.insert(it->second, term.coefficient);
            } else {
                row.insert(s, term.coefficient);
            }
        }
        switch (c.relation) {
        case Relation::LessOrEqual:
        case Relation::GreaterOrEqual: {
            // For ≤ the row is expr + slack = 0 with slack ≥ 0, so expr ≤ 0; for ≥ it is expr -
            // slack = 0. The error with the opposite sign lets a soft one break at a cost of
            // strength per unit.
            const double coeff = c.relation == Relation::LessOrEqual ? 1.0 : -1.0;
            const Symbol slack = makeSymbol(SymbolType::Slack);
            tag.marker = slack;
            row.insert(slack, coeff);
            if (c.strength < strength::Required) {
                const Symbol error = makeSymbol(SymbolType::Error);
                tag.other = error;
                row.insert(error, -coeff);
                objective.insert(error, c.strength);
            }
            break;
        }
        case Relation::Equal:
            if (c.strength < strength::Required) {
                // Plus and minus errors let a soft equality miss in either direction, each weighed
                // by the strength in the objective.
                const Symbol plus = makeSymbol(SymbolType::Error);
                const Symbol minus = makeSymbol(SymbolType::Error);
                tag.marker = plus;
                tag.other = minus;
                row.insert(plus, -1.0);
                row.insert(minus, 1.0);
                objective.insert(plus, c.strength);
                objective.insert(minus, c.strength);
            } else {
                // A required equality gets only a dummy, which marks its row for removal but is
                // never chosen to enter.
                const Symbol dummy = makeSymbol(SymbolType::Dummy);
                tag.marker = dummy;
                row.insert(dummy, 1.0);
            }
            break;
        }
        // Keeps the constant non-negative, so a restricted subject chosen with a negative
        // coefficient starts at a value of at least zero.
        if (row.constant < 0.0) row.reverseSign();
        return row;
    }

    // An external symbol is unrestricted and always qualifies. Otherwise a slack or error of this
    // constraint qualifies only with a negative coefficient, since solving for it then yields
    // constant/|c| ≥ 0. An invalid symbol means neither was found.
    static Symbol chooseSubject(const Row& row, const Tag& tag) {
        for (const auto& [s, c] : row.cells) {
            if (s.type == SymbolType::External) return s;
        }
        auto pivotable = [](const Symbol& s) { return s.type == SymbolType::Slack || s.type == SymbolType::Error; };
        if (pivotable(tag.marker) && row.coefficientFor(tag.marker) < 0.0) return tag.marker;
        if (pivotable(tag.other) && row.coefficientFor(tag.other) < 0.0) return tag.other;
        return {};
    }

    // An empty row also counts as all dummies.
    static bool allDummies(const Row& row) {
        for (const auto& [s, c] : row.cells) {
            if (s.type != SymbolType::Dummy) return false;
        }
        return true;
    }

    // After the pivot, each restricted row whose constant turned negative is queued for
    // dualOptimize.
    void substitute(const Symbol& s, const Row& row) {
        for (auto& [basic, r] : rows) {
            r.substitute(s, row);
            if (basic.type != SymbolType::External && r.constant < 0.0) infeasible.push_back(basic);
        }
        objective.substitute(s, row);
        if (artificial) artificial->substitute(s, row);
    }

    // Takes the first objective symbol by id with a negative coefficient, since raising it lowers
    // the objective; dummies never enter.
    static Symbol enteringSymbol(const Row& objective) {
        for (const auto& [s, c] : objective.cells) {
            if (s.type != SymbolType::Dummy && c < 0.0) return s;
        }
        return {};
    }

    // Ratio test over restricted rows that fall as entering rises. Constants 4 and 3 with
    // coefficients -2 and -1 give ratios 2 and 3, so the first row leaves, and every other
    // restricted row stays ≥ 0.
    std::map<Symbol, Row>::iterator leavingRow(const Symbol& entering) {
        double ratio = std::numeric_limits<double>::max();
        auto found = rows.end();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->first.type == SymbolType::External) continue;
            const double c = it->second.coefficientFor(entering);
            if (c < 0.0) {
                const double r = -it->second.constant / c;
                if (r < ratio) {
                    ratio = r;
                    found = it;
                }
            }
        }
        return found;
    }

    // Primal simplex: it pivots until no symbol can lower the objective, and it throws when
    // nothing bounds the entering symbol.
    void optimize(Row& obj) {
        for (;;) {
            const Symbol entering = enteringSymbol(obj);
            if (!entering.valid()) return;
            auto it = leavingRow(entering);
            if (it == rows.end()) throw std::logic_error("layout solver: objective is unbounded");
            const Symbol leaving = it->first;
            Row row = std::move(it->second);
            rows.erase(it);
            row.solveFor(leaving, entering);
            substitute(entering, row);
            rows.emplace(entering, std::move(row));
        }
    }

    static Symbol anyPivotableSymbol(const Row& row) {
        for (const auto& [s, c] : row.cells) {
            if (s.type == SymbolType::Slack || s.type == SymbolType::Error) return s;
        }
        return {};
    }

    // Phase one places the row under a fresh artificial symbol and minimises a copy of that row.
    // The constraint can hold only if the copy reaches zero. If the artificial symbol is still
    // basic afterwards, it is pivoted out on any slack or error. After that every trace of it is
    // removed.
    bool addWithArtificialVariable(const Row& row) {
        const Symbol art = makeSymbol(SymbolType::Slack);
        rows.emplace(art, row);
        artificial = std::make_unique<Row>(row);
        optimize(*artificial);
        const bool success = nearZero(artificial->constant);
        artificial.reset();
        auto it = rows.find(art);
        if (it != rows.end()) {
            Row r = std::move(it->second);
            rows.erase(it);
            // Still basic with no parametric symbols, the artificial row carries nothing to pivot,
            // so dropping it is enough.
            if (r.cells.empty()) return success;
            const Symbol entering = anyPivotableSymbol(r);
            if (!entering.valid()) return false;
            r.solveFor(art, entering);
            substitute(entering, r);
            rows.emplace(entering, std::move(r));
        }
        for (auto& [s, r] : rows) r.remove(art);
        objective.remove(art);
        return success;
    }

    // Dual simplex: each queued row with a negative constant leaves. The entering symbol is the
    // one with a positive coefficient that has the smallest objective coefficient / c, which keeps
    // the objective optimal while the row is made non-negative. Having no such symbol means the
    // row cannot be repaired, and it throws.
    void dualOptimize() {
        while (!infeasible.empty()) {
            const Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            if (it == rows.end() || nearZero(it->second.constant) || it->second.constant >= 0.0) continue;
            Symbol entering;
            double ratio = std::numeric_limits<double>::max();
            for (const auto& [s, c] : it->second.cells) {
                if (c > 0.0 && s.type != SymbolType::Dummy) {
                    const double r = objective.coefficientFor(s) / c;
                    if (r < ratio) {
                        ratio = r;
                        entering = s;
                    }
                }
            }
            if (!entering.valid()) throw std::logic_error("layout solver: dual optimize failed");
            Row row = std::move(it->second);
            rows.erase(it);
            row.solveFor(leaving, entering);
            substitute(entering, row);
            rows.emplace(entering, std::move(row));
        }
    }

    // A constraint's row reads expression + marker·coefficient + ... = 0; the marker's coefficient
    // there tells how a change of the expression's constant moves the marker.
    static double markerCoefficient(const ConstraintData& c) {
        // Matches createRow: ≤ puts its slack at +1, ≥ at -1, a soft equality its plus error at
        // -1, a required one its dummy at +1.
        switch (c.relation) {
        case Relation::LessOrEqual: return 1.0;
        case Relation::GreaterOrEqual: return -1.0;
        case Relation::Equal: return c.strength < strength::Required ? -1.0 : 1.0;
        }
        return 1.0;
    }

    // The same tableau for the constant moved by `delta`: the marker m is renamed m + delta/μ, so
    // every row holding it moves by its coefficient, and a row of m itself the other way.
    void shiftMarker(const Symbol& marker, double shift) {
        for (auto& [basic, r] : rows) {
            if (basic == marker) {
                r.add(-shift);
            } else {
                const double c = r.coefficientFor(marker);
                if (c == 0.0) continue;
                r.add(c * shift);
            }
            // Moving constants can drive restricted rows negative; they are queued for
            // dualOptimize.
            if (basic.type != SymbolType::External && r.constant < 0.0) infeasible.push_back(basic);
        }
        // The objective's constant moves the same way, so it stays in step with the rows.
        objective.add(objective.coefficientFor(marker) * shift);
    }

    // Takes the error's weighted share out of the objective, going through the error's row when
    // the error is basic.
    void removeMarkerEffects(const Symbol& marker, double strength) {
        auto it = rows.find(marker);
        if (it != rows.end()) {
            objective.insert(it->second, -strength);
        } else {
            objective.insert(marker, -strength);
        }
    }

    // Preference order: a restricted row that falls as the marker rises (smallest ratio), then a
    // restricted row that rises (smallest ratio), then any external row. The end iterator means no
    // row holds the marker.
    std::map<Symbol, Row>::iterator markerLeavingRow(const Symbol& marker) {
        const double dmax = std::numeric_limits<double>::max();
        double r1 = dmax, r2 = dmax;
        auto first = rows.end(), second = rows.end(), third = rows.end();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            const double c = it->second.coefficientFor(marker);
            if (c == 0.0) continue;
            if (it->first.type == SymbolType::External) {
                third = it;
            } else if (c < 0.0) {
                const double r = -it->second.constant / c;
                if (r < r1) {
                    r1 = r;
                    first = it;
                }
            } else {
                const double r = it->second.constant / c;
                if (r < r2) {
                    r2 = r;
                    second = it;
                }
            }
        }
        if (first != rows.end()) return first;
        if (second != rows.end()) return second;
        return third;
    }

    void remove(const Constraint& c, const Tag& tag) {
        if (tag.marker.type == SymbolType::Error) removeMarkerEffects(tag.marker, c->strength);
        if (tag.other.type == SymbolType::Error) removeMarkerEffects(tag.other, c->strength);
        auto it = rows.find(tag.marker);
        if (it != rows.end()) {
            rows.erase(it);
        } else {
            auto leaving = markerLeavingRow(tag.marker);
            if (leaving == rows.end()) throw std::logic_error("layout solver: no leaving row for marker");
            const Symbol leavingSym = leaving->first;
            Row row = std::move(leaving->second);
            rows.erase(leaving);
            row.solveFor(leavingSym, tag.marker);
            // The pivoted row is not put back: the marker, now basic, leaves with it, and the
            // constraint's equation is gone.
            substitute(tag.marker, row);
        }
        // Dropping error weight and rows can leave the objective improvable, so it is reoptimised.
        optimize(objective);
    }
};

Solver::Constraint Solver::makeConstraint(Expression e, Relation r, double s) {
    // Strength is capped at Required, so the < Required tests treat anything at or above it as
    // required.
    return std::make_shared<const ConstraintData>(ConstraintData{std::move(e), r, std::min(s, strength::Required)});
}

Solver::Solver() : d(std::make_unique<Impl>()) {}
Solver::~Solver() = default;

void Solver::addConstraint(const Constraint& c) {
    // The same handle added twice is a no-op; two handles with equal content are held as two
    // constraints.
    if (d->constraints.count(c.get())) return;
    Tag tag;
    Row row = d->createRow(*c, tag);
    Symbol subject = Impl::chooseSubject(row, tag);
    // Only a required equality whose terms are all fixed elsewhere gets here. A zero constant
    // makes it redundant and keeps its dummy as basic; any other constant contradicts the others.
    if (!subject.valid() && Impl::allDummies(row)) {
        // A required equality has no error terms, so the objective is untouched.
        if (!nearZero(row.constant)) throw UnsatisfiableConstraint();
        subject = tag.marker;
    }
    if (!subject.valid()) {
        if (!d->addWithArtificialVariable(row)) {
            // The row was added and pivoted in; take it back out through the normal path.
            d->constraints.emplace(c.get(), std::make_pair(c, tag));
            try {
                removeConstraint(c);
            } catch (const std::logic_error&) {
                d->constraints.erase(c.get());
            }
            throw UnsatisfiableConstraint();
        }
    } else {
        // Normal path: the subject is expressed in the other symbols, substituted into every row
        // and made basic.
        row.solveFor(subject);
        d->substitute(subject, row);
        d->rows.emplace(subject, std::move(row));
    }
    d->constraints.emplace(c.get(), std::make_pair(c, tag));
    // New error terms can make the objective improvable, so each addition ends with a primal pass.
    d->optimize(d->objective);
}

void Solver::removeConstraint(const Constraint& c) {
    auto it = d->constraints.find(c.get());
    if (it == d->constraints.end()) return;
    const Tag tag = it->second.second;
    // Copied before the erase so the constraint's data outlives the map entry through remove.
    const Constraint keep = it->second.first;
    d->constraints.erase(it);
    d->remove(keep, tag);
}

bool Solver::hasConstraint(const Constraint& c) const { return d->constraints.count(c.get()) != 0; }

Solver::Constraint Solver::setConstant(const Constraint& c, double constant) {
    auto it = d->constraints.find(c.get());
    if (it == d->constraints.end()) throw std::invalid_argument("layout solver: setConstant of a constraint not held");
    Expression e = c->expression;
    e.constant = constant;
    // The new handle takes over the old tag, since the tableau symbols stay the same.
    Constraint updated = makeConstraint(std::move(e), c->relation, c->strength);
    const Tag tag = it->second.second;
    d->constraints.erase(it);
    d->constraints.emplace(updated.get(), std::make_pair(updated, tag));
    const double delta = constant - c->expression.constant;
    if (delta == 0.0) return updated;

    // Example: x - 100 ≤ 0 moved to x - 80 ≤ 0 gives delta 20 and μ 1, so shift is 20.
    const double shift = delta / Impl::markerCoefficient(*c);
    // A basic dummy marks a redundant required equality; moved, it would contradict the others.
    const bool redundant = tag.marker.type == SymbolType::Dummy && d->rows.count(tag.marker);
    if (!redundant) {
        d->shiftMarker(tag.marker, shift);
        try {
            d->dualOptimize();
            return updated;
        } catch (const std::logic_error&) {
            // Required constraints clash at the new constant: shift back, so the tableau holds the
            // old, feasible system again, and let the ordinary path decide.
            d->infeasible.clear();
            d->shiftMarker(tag.marker, -shift);
            // The shift back can leave old negatives behind, so the queue is rebuilt from every
            // restricted row before the repair.
            for (auto& [basic, r] : d->rows) {
                if (basic.type != SymbolType::External && r.constant < 0.0) d->infeasible.push_back(basic);
            }
            d->dualOptimize();
        }
    }
    // The removal and re-addition throws UnsatisfiableConstraint when a required constraint cannot
    // hold at the new constant, and it leaves the constraint out.
    removeConstraint(updated);
    addConstraint(updated);
    return updated;
}

void Solver::addEditVariable(const Variable& v, double s) {
    if (d->edits.count(v)) return;
    // Capped at priority 999 (about 9.8e7), so an edit always stays soft.
    s = std::min(s, strength::fromPriority(999));
    // Expression(v) reads v = 0, matching EditInfo's starting constant of 0 that suggestValue
    // measures from.
    auto c = makeConstraint(Expression(v), Relation::Equal, s);
    addConstraint(c);
    EditInfo info;
    // Read back from the map because addConstraint fills in the tag.
    info.tag = d->constraints.at(c.get()).second;
    info.constraint = c;
    d->edits.emplace(v, info);
}

void Solver::removeEditVariable(const Variable& v) {
    auto it = d->edits.find(v);
    if (it == d->edits.end()) return;
    auto c = it->second.constraint;
    d->edits.erase(it);
    removeConstraint(c);
}

bool Solver::hasEditVariable(const Variable& v) const { return d->edits.count(v) != 0; }

void Solver::suggestValue(const Variable& v, double value) {
    auto it = d->edits.find(v);
    if (it == d->edits.end()) throw std::invalid_argument("layout solver: not an edit variable");
    EditInfo& info = it->second;
    const double delta = value - info.constant;
    info.constant = value;
    auto row = d->rows.find(info.tag.marker);
    if (row != d->rows.end()) {
        // When the plus error is basic, only its row moves, and it moves opposite to the value.
        if (row->second.add(-delta) < 0.0) d->infeasible.push_back(info.tag.marker);
        d->dualOptimize();
        return;
    }
    row = d->rows.find(info.tag.other);
    if (row != d->rows.end()) {
        // When the minus error is basic, only its row moves, and it moves with the value.
        if (row->second.add(delta) < 0.0) d->infeasible.push_back(info.tag.other);
        d->dualOptimize();
        return;
    }
    for (auto& [s, r] : d->rows) {
        const double c = r.coefficientFor(info.tag.marker);
        // With both errors parametric, every row holding the marker moves by delta times the
        // marker's coefficient; external rows move too but are never queued, being unrestricted.
        if (c != 0.0 && r.add(delta * c) < 0.0 && s.type != SymbolType::External) d->infeasible.push_back(s);
    }
    d->dualOptimize();
}

void Solver::updateVariables() {
    for (auto& [v, s] : d->vars) {
        auto it = d->rows.find(s);
        // A variable whose symbol is not basic is parametric, so its value is 0.
        v.data_->value = it == d->rows.end() ? 0.0 : it->second.constant;
    }
}

size_t Solver::constraintCount() const { return d->constraints.size(); }

}  // namespace ui::solver
