/*
 * Turns a fitted spline model into the text of one C function that repeats the prediction
 * arithmetic step by step. export_c checks the model, settles the names, then writes the header
 * comment, the signature and the conversion of each argument to a float in the model's units. A
 * model with a family is finished by family_body, which sums the refitted coefficients; any other
 * model has its terms written by export_c itself. The small helpers return fragments of C text,
 * and those fragments rely on fixed local names such as c and d, which the enclosing body must
 * declare first.
 */
#include "cexport.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "error.h"
#include "report.h"

namespace spline {

namespace {

// Exact single-precision literal, with its decimal value for the reader.
std::string lit(float v) {
    // C has no literal for NaN or infinity, so they are written as constant divisions, in
    // parentheses to stay whole inside a larger expression.
    if (std::isnan(v)) return "(0.0f / 0.0f)";
    if (std::isinf(v)) return v > 0 ? "(1.0f / 0.0f)" : "(-1.0f / 0.0f)";
    char buf[64];
    // Hexadecimal notation loses no bits, and widening a float to double is exact: 1.5f becomes
    // 0x1.8p+0f. The trailing f keeps the constant, and so the arithmetic around it, in single
    // precision.
    std::snprintf(buf, sizeof buf, "%af", static_cast<double>(v));
    return buf;
}

// Without a suffix the constant has type double in C, which the unit conversions and the eta sum
// depend on.
std::string dlit(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// The user's value of the result from the library's, as the host computes it.
std::string to_user(const Units& u, const std::string& v) {
    // v is pasted in without parentheses, so it must bind tighter than multiplication, as the cast
    // expressions passed by export_c do.
    return u.identity() ? v : dlit(u.shift) + " + " + dlit(u.scale) + " * " + v;
}

// Makes arbitrary text fit inside a C comment: a closing mark is split by a space so it cannot end
// the comment early, and line breaks become spaces.
std::string comment(const std::string& s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '*' && k + 1 < s.size() && s[k + 1] == '/') {
            out += "* /";
            ++k;
        } else if (s[k] == '\n' || s[k] == '\r') {
            out += ' ';
        } else {
            out += s[k];
        }
    }
    return out;
}

// C test of "value is one of the selected training values", complemented if asked.
std::string category_test(const Category& c, const std::string& x) {
    // Values 1 and 3 on x2 give (x2 == 0x1p+0f || x2 == 0x1.8p+1f). An empty list gives (0), which
    // is never true, or !(0) when complemented. The outer parentheses let callers put ! in front.
    std::string s;
    for (float v : c.values) s += (s.empty() ? "" : " || ") + x + " == " + lit(v);
    if (s.empty()) s = "0";
    return c.complement ? "!(" + s + ")" : "(" + s + ")";
}

// The lines setting c to a cubic factor at xv: 0 up to a, cubic to b, x - t beyond (a right
// hinge), a left one mirrored.
std::string cue(const CubicFactor& h, const std::string& xv) {
    std::ostringstream o;
    // b below a marks the left-hand form. With a = 3, b = 1, t = 2, an x of 4 gives 0, an x of 0
    // gives t - x = 2, and in between the cubic runs on d = x - a, which is negative there. Knots
    // are negated inside parentheses because a negative literal would otherwise produce the token
    // "--".
    if (h.b < h.a) {
        o << "        if (-(" << lit(h.a) << ") >= -" << xv << ") c = 0.0f;\n"
          << "        else if (-" << xv << " < -(" << lit(h.b) << ")) { d = " << xv << " - "
          << lit(h.a) << "; c = d * d * " << lit(h.q) << " + d * d * d * " << lit(h.c)
          << "; }\n"
          << "        else c = -" << xv << " - -(" << lit(h.t) << ");\n";
    } else {
        o << "        if (" << lit(h.a) << " >= " << xv << ") c = 0.0f;\n"
          << "        else if (" << xv << " < " << lit(h.b) << ") { d = " << xv << " - "
          << lit(h.a) << "; c = d * d * " << lit(h.q) << " + d * d * d * " << lit(h.c)
          << "; }\n"
          << "        else c = " << xv << " - " << lit(h.t) << ";\n";
    }
    return o.str();
}

// A family model's body: each basis function in single precision as the library evaluates
// it, moved to the user's units and summed with the refitted coefficients in double, in the
// order and with the operations of the host's linear predictor; then the mean.
template <class X>
void family_body(std::ostream& o, const Model& m, const Forms& f, int form, bool link,
                 const std::vector<double>& glm, const X& x) {
    // Used only for the formulas shown in the emitted comments; the code itself is built from f
    // and glm. Both are indexed by the same k, so their terms must correspond.
    const Forms shown = refitted(m, f);
    // The basis value in the user's units: times the scale of each hinge's predictor.
    auto scaled = [&](const std::string& v, const std::vector<int>& vars) {
        // A hinge on a converted argument is too small by the factor scale. With shift 10 and
        // scale 2, an argument of 16 becomes 3; a knot at 1 gives 2, and times 2 that is 4, the
        // distance from 12 in data units. Variable numbers start at 1, hence var - 1.
        std::string s = "(double)" + v;
        for (int var : vars) {
            if (f.x[var - 1].scale != 1) s += " * " + dlit(f.x[var - 1].scale);
        }
        return s;
    };
    // The casts to void avoid unused-variable warnings, since each form uses only some of these
    // locals.
    o << "    double eta = 0.0;\n    float u, prod, basis, d, c;\n"
      << "    (void)u;\n    (void)prod;\n    (void)basis;\n    (void)d;\n    (void)c;\n";
    o << "    eta += " << dlit(glm[0]) << ";\n";
    if (form == 1) {
        for (std::size_t k = 0; k < f.linear.size(); ++k) {
            const LinearTerm& t = f.linear[k];
            o << "    /* " << comment(formula(m, shown, shown.linear[k])) << " */\n";
            // basis is zeroed before the block, so a break from any factor leaves the whole term
            // at 0. The do/while (0) exists only to give break something to leave.
            o << "    basis = 0.0f;\n    do {\n        prod = 1.0f;\n";
            std::vector<int> vars;
            for (const Factor& fa : t.chain) {
                if (fa.categorical) {
                    // A matching category counts as a factor of 1, so nothing is multiplied and no
                    // scale is recorded.
                    o << "        if (!" << category_test(fa.cat, x(fa.cat.var)) << ") break;\n";
                } else {
                    const Hinge& h = fa.hinge;
                    o << "        u = " << (h.mirrored ? "-(" : "(") << x(h.var) << " - " << lit(h.knot)
                      << ");\n";
                    o << "        if (u < 0.0f) u = 0.0f;\n        if (u == 0.0f) break;\n"
                      << "        prod *= u;\n";
                    vars.push_back(h.var);
                }
            }
            o << "        basis = prod;\n    } while (0);\n";
            // glm[0] is the intercept, so term k uses glm[k + 1]. The parentheses make the scales
            // multiply the basis before the coefficient does; another grouping could round
            // differently.
            o << "    eta += " << dlit(glm[k + 1]) << " * (" << scaled("basis", vars) << ");\n";
        }
    } else {
        for (std::size_t k = 0; k < f.cubic.size(); ++k) {
            const CubicTerm& t = f.cubic[k];
            o << "    /* " << comment(formula(m, shown, shown.cubic[k])) << " */\n";
            o << "    basis = 0.0f;\n    do {\n";
            for (const Category& c : t.cats) {
                o << "        if (!" << category_test(c, x(c.var)) << ") break;\n";
            }
            // Set only once the category tests have passed, so a term without cubic factors
            // contributes exactly its coefficient.
            o << "        basis = 1.0f;\n";
            std::vector<int> vars;
            for (const CubicFactor& h : t.factors) {
                o << cue(h, x(h.var)) << "        basis *= c;\n        if (basis == 0.0f) break;\n";
                vars.push_back(h.var);
            }
            o << "    } while (0);\n";
            o << "    eta += " << dlit(glm[k + 1]) << " * (" << scaled("basis", vars) << ");\n";
        }
    }
    // This closes the emitted function too, so the caller must append nothing. Any family other
    // than binomial gets the inverse of a log link.
    if (link) {
        o << "    return eta;\n}\n";
    } else if (m.family == "binomial") {
        o << "    return 1.0 / (1.0 + exp(-eta));\n}\n";
    } else {
        o << "    return exp(eta);\n}\n";
    }
}

}  // namespace

// Replaces each byte outside ASCII letters, digits and underscore, so "2 b" becomes v_2_b and an
// empty name v_. Different inputs can give the same result; export_c resolves such clashes.
std::string c_identifier(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '_';
        out += ok ? ch : '_';
    }
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out = "v_" + out;
    return out;
}

// A form of 1 selects the piecewise-linear terms and any other value the cubic ones. link matters
// only for a model with a family, where it returns eta instead of the mean. Throws Error if the
// coefficients or indicators do not fit.
std::string export_c(const Model& m, const Forms& f, int form, const std::string& name, bool link) {
    const bool family = !m.family.empty();
    const std::vector<double>& glm = form == 1 ? m.glm_linear : m.glm_cubic;
    // One coefficient per term plus the intercept; family_body indexes glm without checking.
    if (family && glm.size() != (form == 1 ? f.linear.size() : f.cubic.size()) + 1) {
        throw Error("the refitted coefficients do not match the model's terms");
    }
    std::string fn = c_identifier(name);
    for (const auto& t : f.linear) {
        for (const auto& fa : t.chain) {
            if (fa.categorical) {
                for (float u : fa.cat.ind) {
                    // The emitted test can only keep or drop a term, which equals multiplying by 1
                    // or 0, so no other indicator could be expressed.
                    if (u != 0.0f && u != 1.0f) throw Error("a category indicator is not 0 or 1");
                }
            }
        }
    }
    // Parameter names: one per predictor, unique.
    std::vector<std::string> arg;
    // Neither a keyword nor a name the body uses.
    std::set<std::string> used{"total",    "u",      "prod",     "d",       "c",
                               "auto",   "break",    "case",   "char",     "const",   "continue",
                               "default", "do",      "double", "else",     "enum",    "extern",
                               "float",  "for",      "goto",   "if",       "inline",  "int",
                               "long",   "register", "restrict", "return", "short",   "signed",
                               "sizeof", "static",   "struct", "switch",   "typedef", "union",
                               "unsigned", "void",   "volatile", "while",  "main"};
    if (family) used.insert({"eta", "basis", "exp"});
    // The converted arguments are locals named x1, x2 and so on, so a predictor called x1 has to
    // become x1_.
    for (std::size_t j = 1; j <= m.predictors.size(); ++j) used.insert("x" + std::to_string(j));
    while (used.count(fn)) fn += "_";
    used.insert(fn);
    for (const Predictor& p : m.predictors) {
        std::string a = c_identifier(p.name);
        while (used.count(a)) a += "_";
        // Recording each name keeps the next one distinct: "a b" and "a_b" end up as a_b and a_b_.
        used.insert(a);
        arg.push_back(a);
    }
    auto x = [&](int v) { return "x" + std::to_string(v); };

    std::ostringstream o;
    o << "/* " << (form == 1 ? "Piecewise-linear" : "Piecewise-cubic") << " form of a spline model of "
      << comment(m.response);
    if (family) {
        const char* of = m.family == "binomial" ? "the logistic function" : "exp";
        if (link) {
            o << ", family " << m.family << ": the linear\n   predictor eta of the refitted coefficients, the "
              << (m.family == "binomial" ? "log-odds" : "log") << " of the mean";
        } else {
            o << ", family " << m.family << ": the mean, " << of
              << " of\n   the linear predictor eta of the refitted coefficients";
        }
    } else if (m.settings.logistic > 0) {
        o << " (the value is the log-odds)";
    }
    o << ".\n   Arguments are the predictors in data units; categorical ones take their values";
    bool labels = false;
    for (const Predictor& p : m.predictors) labels = labels || !p.labels.empty();
    if (labels) o << ",\n   text categories their numbers";
    if (family) {
        o << ". The basis is computed\n   in single precision, eta" << (link ? "" : " and the mean")
          << " in double, with the steps of the host's prediction. */\n";
        // Declaring exp directly spares the output an include; it is needed only when the mean is
        // returned.
        if (!link) o << "double exp(double);\n";
    } else {
        o << ". Computed in single precision\n   with the same steps as the library's prediction. */\n";
    }
    for (std::size_t j = 0; j < m.predictors.size(); ++j) {
        const Predictor& p = m.predictors[j];
        if (p.labels.empty()) continue;
        o << "/* " << arg[j] << ":";
        for (std::size_t k = 0; k < p.labels.size(); ++k) {
            o << " " << k + 1 << " = " << comment(p.labels[k]) << (k + 1 < p.labels.size() ? "," : "");
        }
        o << "; any other number is an unseen category */\n";
    }
    o << "double " << fn << "(";
    for (std::size_t j = 0; j < arg.size(); ++j) o << (j ? ", " : "") << "double " << arg[j];
    o << ")\n{\n";
    for (std::size_t j = 0; j < arg.size(); ++j) {
        const Units& u = f.x[j];
        // Shift and scale are applied in double and the result is rounded to float once, before
        // any comparison with the float knots.
        o << "    const float " << x(static_cast<int>(j + 1)) << " = (float)";
        if (u.identity()) {
            o << arg[j] << ";\n";
        } else {
            o << "((" << arg[j] << " - " << dlit(u.shift) << ") / " << dlit(u.scale) << ");\n";
        }
    }
    for (std::size_t j = 0; j < arg.size(); ++j) o << "    (void)" << x(static_cast<int>(j + 1)) << ";\n";

    if (family) {
        family_body(o, m, f, form, link, glm, x);
        return o.str();
    }
    if (form == 1) {
        // Each product is formed in float, but the sum is kept in double and rounded to float only
        // at the return. The cubic form below sums in float throughout, so the two cannot share
        // code without changing results.
        o << "    double total = (double)" << lit(f.lin0) << ";\n";
        o << "    float u, prod;\n    (void)u;\n    (void)prod;\n";
        for (const LinearTerm& t : f.linear) {
            o << "    /* " << comment(formula(m, f, t)) << " */\n";
            o << "    do {\n        prod = 1.0f;\n";
            for (const Factor& fa : t.chain) {
                if (fa.categorical) {
                    o << "        if (!" << category_test(fa.cat, x(fa.cat.var)) << ") break;\n";
                } else {
                    const Hinge& h = fa.hinge;
                    o << "        u = " << (h.mirrored ? "-(" : "(") << x(h.var) << " - "
                      << lit(h.knot) << ");\n";
                    o << "        if (u < 0.0f) u = 0.0f;\n        if (u == 0.0f) break;\n"
                      << "        prod *= u;\n";
                }
            }
            // The addition sits inside the block, so a break skips it and the term adds nothing.
            o << "        total += (double)(" << lit(t.coef) << " * prod);\n    } while (0);\n";
        }
        o << "    return " << to_user(f.y, "(double)(float)total") << ";\n}\n";
        return o.str();
    }

    o << "    float total = " << lit(f.cub0) << ";\n";
    o << "    float u, d, c;\n    (void)u;\n    (void)d;\n    (void)c;\n";
    for (const CubicTerm& t : f.cubic) {
        o << "    /* " << comment(formula(m, f, t)) << " */\n";
        o << "    do {\n";
        for (const Category& c : t.cats) {
            o << "        if (!" << category_test(c, x(c.var)) << ") break;\n";
        }
        // With only category tests, the coefficient is added as it stands; the block must be
        // closed here before moving on.
        if (t.factors.empty()) {
            o << "        total += " << lit(t.coef) << ";\n    } while (0);\n";
            continue;
        }
        o << "        u = 1.0f;\n";
        for (const CubicFactor& h : t.factors) {
            o << cue(h, x(h.var)) << "        u *= c;\n        if (u == 0.0f) break;\n";
        }
        o << "        total += " << lit(t.coef) << " * u;\n    } while (0);\n";
    }
    o << "    return " << to_user(f.y, "(double)total") << ";\n}\n";
    return o.str();
}

}  // namespace spline
