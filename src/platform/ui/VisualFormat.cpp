/*
 * Turns a visual format string into layout constraints. A small recursive-descent Parser walks the
 * string with a single cursor, reading bracketed views, the connections between them and optional
 * bars for the superview. constraints() drives it left to right, keeping the views seen so far in
 * order and the connection read after each view as pending, so the next view or a closing bar can
 * be tied to the one before. Size predicates inside a view's brackets become constraints as they
 * are read, and align-all options add pairwise equal constraints once the whole string has parsed.
 */
#include "platform/ui/VisualFormat.h"

#include <cctype>
#include <optional>
#include <stdexcept>

namespace ui {

namespace {

// One parsed term: a relation plus either a constant (a number or a metric's value) or, when
// viewName is set, another view. When standard is set, the caller's standard spacing replaces the
// constant. A default Predicate means == 0 at required priority, which is how touching views are
// expressed.
struct Predicate {
    LayoutRelation relation = LayoutRelation::Equal;
    double constant = 0;
    std::string viewName;  // a view to match instead of a constant
    float priority = priority::Required;
    bool standard = false;
};

// Holds references to the format, metrics and views, so it must not outlive them; constraints()
// keeps it local to one call. pos_ only moves forward, except where number() rewinds after finding
// no digits.
class Parser {
public:
    Parser(const std::string& format, const VisualFormat::Metrics& metrics, const VisualFormat::Views& views)
        : s_(format), metrics_(metrics), views_(views) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("visual format: " + why + " at " + std::to_string(pos_) + " in \"" + s_ + "\"");
    }
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool peek(char c) {
        skipSpace();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    bool consume(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    void expect(char c) {
        if (!consume(c)) fail(std::string("expected '") + c + "'");
    }
    bool atEnd() {
        skipSpace();
        return pos_ >= s_.size();
    }
    bool consumeOrientation(bool& vertical) {
        skipSpace();
        if (s_.compare(pos_, 2, "H:") == 0 || s_.compare(pos_, 2, "V:") == 0) {
            vertical = s_[pos_] == 'V';
            pos_ += 2;
            return true;
        }
        return false;
    }

    std::string identifier() {
        skipSpace();
        const size_t start = pos_;
        if (pos_ < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
            ++pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }

    // Accepts an optional sign followed by a run of digits and dots, and hands that text to
    // std::stod. A sign with no digits after it is not a number: the cursor goes back to the sign,
    // so the caller can try an identifier instead.
    std::optional<double> number() {
        skipSpace();
        const size_t start = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
        const size_t digits = pos_;
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
        if (pos_ == digits) {
            pos_ = start;
            return std::nullopt;
        }
        return std::stod(s_.substr(start, pos_ - start));
    }

    double metric(const std::string& name) {
        auto it = metrics_.find(name);
        if (it == metrics_.end()) fail("unknown metric \"" + name + "\"");
        return it->second;
    }

    // A constant, metric or (when allowed) view name, with relation and priority.
    Predicate predicate(bool allowViews) {
        Predicate p;
        skipSpace();
        if (s_.compare(pos_, 2, "==") == 0) {
            pos_ += 2;
        } else if (s_.compare(pos_, 2, "<=") == 0) {
            p.relation = LayoutRelation::LessThanOrEqual;
            pos_ += 2;
        } else if (s_.compare(pos_, 2, ">=") == 0) {
            p.relation = LayoutRelation::GreaterThanOrEqual;
            pos_ += 2;
        }
        if (auto n = number()) {
            p.constant = *n;
        } else {
            const std::string name = identifier();
            if (name.empty()) fail("expected a number, metric or view name");
            // A metric wins over a view of the same name. View names are accepted only when
            // allowViews is set, which happens only inside a view's brackets; in a connection such
            // as -(>=a)- a view name counts as unknown.
            if (metrics_.count(name)) {
                p.constant = metrics_.at(name);
            } else if (allowViews && views_.count(name)) {
                p.viewName = name;
            } else {
                fail("unknown name \"" + name + "\"");
            }
        }
        if (consume('@')) {
            if (auto n = number()) {
                p.priority = static_cast<float>(*n);
            } else {
                const std::string name = identifier();
                if (name.empty()) fail("expected a priority");
                p.priority = static_cast<float>(metric(name));
            }
        }
        return p;
    }

    std::vector<Predicate> predicateList(bool allowViews) {
        std::vector<Predicate> list;
        if (consume('(')) {
            do {
                list.push_back(predicate(allowViews));
            } while (consume(','));
            expect(')');
        } else {
            list.push_back(predicate(allowViews));
        }
        return list;
    }

    // After a view or the leading bar: the spacing to what follows, or nullopt at the end.
    std::optional<std::vector<Predicate>> connection() {
        // No dash: if a view or bar follows, the two touch (a default == 0 predicate); anything
        // else ends the sequence and the caller stops.
        if (!consume('-')) {
            if (peek('[') || peek('|')) return std::vector<Predicate>{Predicate{}};
            return std::nullopt;
        }
        // A lone dash right before a view or bar means standard spacing; the caller picks 8 or 20
        // by whether the neighbour is a view or the superview.
        if (peek('[') || peek('|')) {
            Predicate p;
            p.standard = true;
            return std::vector<Predicate>{p};
        }
        auto list = predicateList(false);
        expect('-');
        return list;
    }

    std::pair<std::shared_ptr<View>, std::vector<Predicate>> view() {
        expect('[');
        const std::string name = identifier();
        auto it = views_.find(name);
        if (name.empty() || it == views_.end() || !it->second) fail("unknown view \"" + name + "\"");
        std::vector<Predicate> preds;
        if (peek('(')) preds = predicateList(true);
        expect(']');
        return {it->second, preds};
    }

    const VisualFormat::Views& views() const { return views_; }

private:
    const std::string& s_;
    size_t pos_ = 0;
    const VisualFormat::Metrics& metrics_;
    const VisualFormat::Views& views_;
};

}  // namespace

std::vector<std::shared_ptr<LayoutConstraint>> VisualFormat::constraints(const std::string& format,
                                                                         FormatOptions options,
                                                                         const Metrics& metrics, const Views& views) {
    Parser p(format, metrics, views);
    bool vertical = false;
    p.consumeOrientation(vertical);
    const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    std::vector<std::shared_ptr<LayoutConstraint>> out;
    std::vector<std::shared_ptr<View>> seq;
    // Relates two view attributes with multiplier 1, taking the predicate's constant, or the given
    // standard spacing when the predicate is marked standard, and stores the result with the
    // predicate's priority.
    auto make = [&](const std::shared_ptr<View>& a, LayoutAttribute aa, const Predicate& pr,
                    const std::shared_ptr<View>& b, LayoutAttribute ba, double standard) {
        auto c = LayoutConstraint::make(a, aa, pr.relation, b, ba, 1.0, pr.standard ? standard : pr.constant);
        c->setPriority(pr.priority);
        out.push_back(c);
    };
    auto superOf = [&](const std::shared_ptr<View>& v) {
        auto s = v->superview();
        if (!s) p.fail("'|' used for a view without a superview");
        return s;
    };

    const bool leadingBar = p.consume('|');
    std::optional<std::vector<Predicate>> pending;
    if (leadingBar) {
        pending = p.connection();
        if (!pending) p.fail("expected a view after '|'");
    }
    for (;;) {
        auto [v, preds] = p.view();
        for (const auto& pr : preds) {
            if (!pr.viewName.empty()) {
                make(v, size, pr, p.views().at(pr.viewName), size, 0);
            } else {
                auto c = LayoutConstraint::make(v, size, pr.relation, pr.constant);
                c->setPriority(pr.priority);
                out.push_back(c);
            }
        }
        // The connection read before this view ties it to what came before: to the superview's
        // leading edge when this is the first view (there was a leading bar), otherwise to the
        // previous view's trailing edge. In every spacing constraint, the item later in reading
        // order is the first operand.
        if (pending) {
            for (const auto& pr : *pending) {
                if (seq.empty()) {
                    make(v, lead, pr, superOf(v), lead, kStandardSuperviewSpacing);
                } else {
                    make(v, lead, pr, seq.back(), trail, kStandardSpacing);
                }
            }
        }
        seq.push_back(v);
        // Trace of H:|-[a(==50)]-10-[b]|: the bar and lone dash give a standard predicate, so a's
        // width is fixed at 50 and a is tied to the superview's leading edge with 20. Then -10-
        // ties b's leading edge to a's trailing edge with 10. No dash comes before the final bar,
        // so the superview's trailing edge and b's get a touching == 0.
        pending = p.connection();
        if (!pending) break;
        // A bar after a connection closes the sequence. The superview comes first, keeping the
        // reading-order rule, and the pending connection is used up here.
        if (p.consume('|')) {
            for (const auto& pr : *pending) make(superOf(v), trail, pr, v, trail, kStandardSuperviewSpacing);
            pending.reset();
            break;
        }
    }
    if (!p.atEnd()) p.fail("unexpected text");

    static const std::pair<FormatOptions, LayoutAttribute> kAlign[] = {
        {FormatOption::AlignAllLeft, LayoutAttribute::Left},         {FormatOption::AlignAllRight, LayoutAttribute::Right},
        {FormatOption::AlignAllTop, LayoutAttribute::Top},           {FormatOption::AlignAllBottom, LayoutAttribute::Bottom},
        {FormatOption::AlignAllLeading, LayoutAttribute::Leading},   {FormatOption::AlignAllTrailing, LayoutAttribute::Trailing},
        {FormatOption::AlignAllCenterX, LayoutAttribute::CenterX},   {FormatOption::AlignAllCenterY, LayoutAttribute::CenterY},
        {FormatOption::AlignAllBaseline, LayoutAttribute::Baseline},
    };
    // Align flags must cross the format's direction. A horizontal edge (left, right, leading,
    // trailing, center X) is accepted only with V:, and a vertical one (top, bottom, center Y,
    // baseline) only with H:.
    for (const auto& [flag, attr] : kAlign) {
        if (!(options & flag)) continue;
        const bool horizontalEdge = attr == LayoutAttribute::Left || attr == LayoutAttribute::Right ||
                                    attr == LayoutAttribute::Leading || attr == LayoutAttribute::Trailing ||
                                    attr == LayoutAttribute::CenterX;
        if (horizontalEdge != vertical) p.fail("alignment across the format's own direction");
        // Each view is aligned with the next, so n views give n - 1 equal constraints per flag,
        // and a single view gives none.
        for (size_t i = 1; i < seq.size(); ++i) {
            out.push_back(LayoutConstraint::make(seq[i - 1], attr, LayoutRelation::Equal, seq[i], attr));
        }
    }
    return out;
}

}  // namespace ui
