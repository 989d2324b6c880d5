// A fitted model as one SQL expression or one Python function of its predictors. Both
// compute in double with the library's steps and units, so they agree with the prediction
// to about single precision's resolution.
#include "export.h"

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "cexport.h"
#include "error.h"

namespace spline {

namespace {

// The shortest text that reads back as v.
std::string real(double v) {
    if (std::isnan(v)) return "(0.0/0.0)";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // A whole number gets a decimal point, because in many SQL databases a division of integers
    // drops the fraction: 3 becomes 3.0, while 1e+20 is left alone.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// A category value as the shortest decimal that rounds to it in single precision, the
// way the data hold it.
std::string code(float v) {
    // to_chars has to see the float itself: 0.1f gives 0.1, but widened to double it would give
    // 0.10000000149011612 and match no cell holding 0.1.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The pieces of an expression in one language.
struct Dialect {
    bool sql;
    // Quotes s for the language. SQL doubles an inner quote, so O'Brien becomes 'O''Brien'; Python
    // puts a backslash before quotes and backslashes and writes line breaks as escapes, since a
    // raw one would break the literal.
    std::string literal(const std::string& s) const {
        std::string out = sql ? "'" : "\"";
        for (char ch : s) {
            if (sql && ch == '\'') {
                out += "''";
            } else if (!sql && (ch == '\\' || ch == '"')) {
                out += std::string("\\") + ch;
            } else if (!sql && (ch == '\n' || ch == '\r')) {
                out += ch == '\n' ? "\\n" : "\\r";
            } else {
                out += ch;
            }
        }
        return out + (sql ? "'" : "\"");
    }
    // SQL's MAX is an aggregate over rows, so the hinge is a CASE there, with e written out twice.
    std::string positive(const std::string& e) const {
        return sql ? "(CASE WHEN " + e + " > 0 THEN " + e + " ELSE 0 END)" : "max(0.0, " + e + ")";
    }
    std::string member(const std::string& x, const std::string& list, std::size_t count,
                       bool complement) const {
        if (sql) {
            return "(CASE WHEN " + x + (complement ? " NOT IN (" : " IN (") + list + ") THEN 1 ELSE 0 END)";
        }
        // A single value needs the trailing comma to be a tuple: in ("a") would test for a
        // substring, in ("a",) for equality with a.
        return "(1.0 if " + x + (complement ? " not in (" : " in (") + list + (count == 1 ? ",)" : ")") +
               " else 0.0)";
    }
};

// Turns the terms of a model into text for either language. It keeps references to the model and
// the forms, which have to outlive it. The texts in raw_ stand for the predictors in each
// expression, so a caller changes them through raw before asking for terms; for Python they start
// empty and have to be set.
class Writer {
public:
    Writer(const Model& m, const Forms& f, bool sql) : m_(m), f_(f), d_{sql} {
        for (const Predictor& p : m.predictors) raw_.push_back(sql ? quoted(p.name) : "");
    }

    // The raw argument of predictor v (1-based): a quoted column or a Python name.
    std::string& raw(int v) { return raw_[v - 1]; }

    // Predictor v in the library's units, in double.
    std::string x(int v) const {
        // With shift 10 and scale 2 a raw 14 becomes (14 - 10) / 2 = 2. The outer brackets let the
        // text stand inside a product or a difference.
        const Units& u = f_.x[v - 1];
        const std::string a = d_.sql ? raw_[v - 1] : "float(" + raw_[v - 1] + ")";
        return u.identity() ? a : "((" + a + " - " + real(u.shift) + ") / " + real(u.scale) + ")";
    }

    // Compares the raw argument, not x(v), because category values are kept in data units: with
    // the label's text when the predictor has labels, otherwise with the number.
    std::string category(const Category& c) const {
        const Predictor& p = m_.predictors[c.var - 1];
        std::string list;
        for (float v : c.values) {
            list += (list.empty() ? "" : ", ") + (p.labels.empty() ? code(v) : d_.literal(value_text(p, v)));
        }
        // An empty IN list isn't valid in standard SQL, so the constant is written: nothing is in
        // the empty set, everything in its complement.
        if (list.empty()) return c.complement ? "1" : "0";
        return d_.member(raw_[c.var - 1], list, c.values.size(), c.complement);
    }

    // A term with coefficient coef (of the basis in the library's units).
    std::string linear_term(const LinearTerm& t, double coef) const {
        std::string s = real(coef);
        for (const Factor& fa : t.chain) {
            if (fa.categorical) {
                s += " * " + category(fa.cat);
            } else {
                const Hinge& h = fa.hinge;
                // With knot 2 and x = 5 the plain hinge is 3 and the mirrored one 2 - 5, cut to 0
                // by positive. A negative knot prints as x - -2.0; the blank matters in SQL, where
                // two hyphens together start a comment.
                const std::string e = h.mirrored ? "(" + real(h.knot) + " - " + x(h.var) + ")"
                                                 : "(" + x(h.var) + " - " + real(h.knot) + ")";
                s += " * " + d_.positive(e);
            }
        }
        return s;
    }

    // Writes three pieces as choices whose order counts: the zero piece is tested first, so the
    // second test needs only the bound b. With a = 1, b = 3, t = 2, q = 0.25 and c = 0, x = 0
    // gives 0, x = 2 gives 0.25 and x = 4 gives 2; at b the last two pieces meet, both giving 1.
    std::string cubic_factor(const CubicFactor& h) const {
        const std::string xv = x(h.var), a = real(h.a), t = real(h.t), b = real(h.b);
        const std::string d = "(" + xv + " - " + a + ")";
        const std::string cubic = d + " * " + d + " * " + real(h.q) + " + " + d + " * " + d + " * " + d + " * " + real(h.c);
        const bool left = h.b < h.a;
        // Right hinge: 0 up to a, cubic to b, x - t beyond; a left one mirrored.
        const std::string zero = left ? xv + " >= " + a : xv + " <= " + a;
        const std::string inside = left ? xv + " > " + b : xv + " < " + b;
        const std::string beyond = left ? "(" + t + " - " + xv + ")" : "(" + xv + " - " + t + ")";
        if (d_.sql) {
            return "(CASE WHEN " + zero + " THEN 0 WHEN " + inside + " THEN " + cubic + " ELSE " + beyond + " END)";
        }
        return "(0.0 if " + zero + " else (" + cubic + " if " + inside + " else " + beyond + "))";
    }

    std::string cubic_term(const CubicTerm& t, double coef) const {
        std::string s = real(coef);
        for (const Category& c : t.cats) s += " * " + category(c);
        for (const CubicFactor& h : t.factors) s += " * " + cubic_factor(h);
        return s;
    }

    // The sum of a family model's terms: its refitted coefficients (of the basis in the
    // user's units), each moved to the library's units.
    std::string family_sum(int form, const std::string& plus) const {
        const std::vector<double>& b = form == 1 ? m_.glm_linear : m_.glm_cubic;
        // There is one coefficient per term plus the intercept at b[0], so b[k] goes with term k -
        // 1; other lengths would pair coefficients with the wrong terms.
        if (b.size() != (form == 1 ? f_.linear.size() : f_.cubic.size()) + 1) {
            throw Error("the refitted coefficients do not match the model's terms");
        }
        std::string s = real(b[0]);
        for (std::size_t k = 1; k < b.size(); ++k) {
            double coef = b[k];
            if (form == 1) {
                for (const Factor& fa : f_.linear[k - 1].chain) {
                    // A hinge in the library's units is the user's hinge divided by scale, so the
                    // coefficient is multiplied by scale once per hinge. With scale 2, a hinge of
                    // 4 and coefficient 0.5, both 0.5 * 4 and (0.5 * 2) * (4 / 2) are 2. Category
                    // factors are 0 or 1 and have no units.
                    if (!fa.categorical) coef *= f_.x[fa.hinge.var - 1].scale;
                }
                // plus joins the terms: SQL passes a plus sign to get one expression, Python a new
                // line with total += to get statements.
                s += plus + linear_term(f_.linear[k - 1], coef);
            } else {
                for (const CubicFactor& h : f_.cubic[k - 1].factors) coef *= f_.x[h.var - 1].scale;
                s += plus + cubic_term(f_.cubic[k - 1], coef);
            }
        }
        return s;
    }

    // The value on the model's scale from the sum of the library's units.
    std::string to_user(const std::string& total) const {
        return f_.y.identity() ? total : real(f_.y.shift) + " + " + real(f_.y.scale) + " * (" + total + ")";
    }

    std::string quoted(const std::string& name) const {
        std::string out = "\"";
        for (char ch : name) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    }

private:
    const Model& m_;
    const Forms& f_;
    Dialect d_;
    std::vector<std::string> raw_;
};

std::string one_line(std::string s) {
    // A line break in the name would end the SQL comment and leave the rest of the name as part of
    // the query.
    for (char& ch : s) {
        if (ch == '\n' || ch == '\r') ch = ' ';
    }
    return s;
}

const char* form_name(int form) { return form == 1 ? "Piecewise-linear" : "Piecewise-cubic"; }

// What the code of a model gives, after the model's name in its heading.
std::string heading_value(const Model& m, bool link) {
    if (m.family.empty()) return m.settings.logistic > 0 ? " (the value is the log-odds)" : "";
    // Every family but binomial is treated as having a log link, here and in both exports.
    const bool logit = m.family == "binomial";
    if (link) {
        return ", family " + m.family + ": the linear predictor of the refitted coefficients, the " +
               (logit ? "log-odds" : "log") + " of the mean";
    }
    return ", family " + m.family + ": the mean, " + (logit ? "the logistic function" : "exp") +
           " of the linear predictor of the refitted coefficients";
}

}  // namespace

std::string export_sql(const Model& m, const Forms& f, int form, bool link) {
    const bool family = !m.family.empty();
    Writer w(m, f, true);
    const std::vector<int> vars = used_vars(f);
    // A missing predictor the model uses: NULL, unless the model fills it in.
    for (int v : vars) {
        const Predictor& p = m.predictors[v - 1];
        if (p.missing) {
            const std::string fill = p.labels.empty() ? real(*p.missing)
                                                      : Dialect{true}.literal(value_text(p, static_cast<float>(*p.missing)));
            // Has to happen before the terms are built, since they copy the text in raw_.
            w.raw(v) = "COALESCE(" + w.raw(v) + ", " + fill + ")";
        }
    }
    std::string total = form == 1 ? real(f.lin0) : real(f.cub0);
    if (family) {
        total = w.family_sum(form, "\n  + ");
    } else if (form == 1) {
        for (const LinearTerm& t : f.linear) total += "\n  + " + w.linear_term(t, t.coef);
    } else {
        for (const CubicTerm& t : f.cubic) total += "\n  + " + w.cubic_term(t, t.coef);
    }
    std::string nulls;
    // Without this test a NULL would be lost: in a hinge's CASE a comparison with NULL isn't true,
    // so the ELSE branch would give 0 and the row a number. Predictors with a fill value need no
    // test.
    for (int v : vars) {
        if (m.predictors[v - 1].missing) continue;
        nulls += (nulls.empty() ? "" : " OR ") + w.quoted(m.predictors[v - 1].name) + " IS NULL";
    }
    std::ostringstream o;
    o << "-- " << form_name(form) << " form of a spline model of " << one_line(m.response)
      << heading_value(m, link) << ".\n"
      << "-- The columns hold the predictors in data units, text categories as their labels;\n"
      << "-- a row missing a predictor the model uses gives NULL.\n";
    // The refitted coefficients already give the linear predictor on its own scale, so only a
    // model without a family goes through to_user.
    std::string value = family ? "\n  " + total : w.to_user("\n  " + total);
    if (family && !link) {
        value = m.family == "binomial" ? "1.0 / (1.0 + EXP(-(" + value + ")))" : "EXP(" + value + ")";
    }
    if (nulls.empty()) {
        o << "(" << value << ")\n";
    } else {
        o << "(CASE WHEN " << nulls << " THEN NULL ELSE " << value << " END)\n";
    }
    return o.str();
}

std::string py_identifier(const std::string& s) {
    // Besides the keywords the set has float and max, which the generated code calls, and total,
    // its running sum; an argument of that name would hide them. A column that comes out as max is
    // called max_.
    static const std::set<std::string> keywords{
        "False", "None",   "True",    "and",   "as",    "assert", "async", "await",    "break",
        "class", "continue", "def",   "del",   "elif",  "else",   "except", "finally", "for",
        "from",  "global", "if",      "import", "in",   "is",     "lambda", "nonlocal", "not",
        "or",    "pass",   "raise",   "return", "try",  "while",  "with",  "yield",    "match",
        "case",  "float",  "max",     "total"};
    std::string out = c_identifier(s);
    while (keywords.count(out)) out += "_";
    return out;
}

std::string export_python(const Model& m, const Forms& f, int form, const std::string& name, bool link) {
    const bool family = !m.family.empty();
    Writer w(m, f, false);
    // Names are taken in order, math when it is imported, then the function, then the arguments,
    // each getting underscores until it is free: two columns that both come out as a_b become a_b
    // and a_b_.
    std::set<std::string> used;
    // The module a family's mean takes exp from.
    if (family && !link) used.insert("math");
    std::string fn = py_identifier(name);
    while (used.count(fn)) fn += "_";
    used.insert(fn);
    std::vector<std::string> args;
    // Each predictor becomes an argument, in the model's order, even one that no term uses.
    for (std::size_t j = 0; j < m.predictors.size(); ++j) {
        std::string a = py_identifier(m.predictors[j].name);
        while (used.count(a)) a += "_";
        used.insert(a);
        args.push_back(a);
        w.raw(static_cast<int>(j + 1)) = a;
    }
    std::ostringstream o;
    o << "def " << fn << "(";
    for (std::size_t j = 0; j < args.size(); ++j) o << (j ? ", " : "") << args[j];
    o << "):\n    \"\"\"" << form_name(form) << " form of a spline model of "
      << one_line(m.response) << heading_value(m, link)
      << ".\n\n    The arguments are the predictors in data units, text categories as their labels;\n"
      << "    the value is None when a predictor the model uses is None.\n    \"\"\"\n";
    if (family && !link) o << "    import math\n";
    // These lines come ahead of the sum because float(None) raises an error. Predictors the model
    // doesn't use aren't tested, so None is accepted for them.
    for (int v : used_vars(f)) {
        const Predictor& p = m.predictors[v - 1];
        const std::string& a = args[v - 1];
        if (p.missing) {
            const std::string fill = p.labels.empty() ? real(*p.missing)
                                                      : Dialect{false}.literal(value_text(p, static_cast<float>(*p.missing)));
            o << "    if " << a << " is None:\n        " << a << " = " << fill << "\n";
        } else {
            o << "    if " << a << " is None:\n        return None\n";
        }
    }
    if (family) {
        o << "    total = " << w.family_sum(form, "\n    total += ") << "\n";
        if (link) {
            o << "    return total\n";
        } else if (m.family == "binomial") {
            // As the prediction: 0 where exp(-total) overflows.
            o << "    try:\n        return 1.0 / (1.0 + math.exp(-total))\n"
              << "    except OverflowError:\n        return 0.0\n";
        } else {
            // math.exp raises OverflowError instead of returning infinity, from a total of about
            // 709.8 on.
            o << "    try:\n        return math.exp(total)\n"
              << "    except OverflowError:\n        return math.inf\n";
        }
        return o.str();
    }
    o << "    total = " << (form == 1 ? real(f.lin0) : real(f.cub0)) << "\n";
    if (form == 1) {
        for (const LinearTerm& t : f.linear) o << "    total += " << w.linear_term(t, t.coef) << "\n";
    } else {
        for (const CubicTerm& t : f.cubic) o << "    total += " << w.cubic_term(t, t.coef) << "\n";
    }
    // With shift 5 and scale 2 this writes return 5.0 + 2.0 * (total).
    o << "    return " << w.to_user("total") << "\n";
    return o.str();
}

}  // namespace spline
