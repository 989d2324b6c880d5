// The C API: handles over the core's data and models, JSON settings, and errors as codes
// with a per-thread text. No exception leaves a function of this file.
#include "spline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cexport.h"
#include "classes.h"
#include "data.h"
#include "error.h"
#include "export.h"
#include "fit.h"
#include "glm.h"
#include "interval.h"
#include "io.h"
#include "model.h"
#include "numlib_version.h"
#include "pdep.h"
#include "report.h"


using nlohmann::json;

// The caller holds this through a pointer: spline_data_new makes it, the add and set calls change
// it, and fitting and prediction take it as const. Its columns are copies, so the caller's arrays
// can go once an add call returns.
struct spline_data {
    spline::Data d;
};

// A model never changes once made, so several threads may read one at a time.
struct spline_model {
    spline::Model m;
    spline::Forms f;                   // a model of several classes: none
    std::vector<spline::Forms> classes;  // a model of several classes: each class's
    // Filled by spline_fit, returned by spline_model_messages and carried over by strip, with_data
    // and rename. A model that was loaded, read or taken out of one with several classes starts
    // with none.
    std::vector<spline::Message> messages;
    std::string omitted;  // a fit's note on rows left out, which its report ends with
};

namespace {

// Thread-local, so a failure on one thread cannot replace the text another thread is about to
// read. guard is what writes it, on success as well as on failure.
thread_local std::string last_error;

// An error of a given code.
struct Failure : spline::Error {
    int code;
    Failure(int c, const std::string& what) : spline::Error(what), code(c) {}
};

[[noreturn]] void fail(int code, const std::string& what) { throw Failure(code, what); }

// Runs the body of an API call and turns its outcome into a code. The code argument is what a
// plain spline::Error from the core means for that call, for instance SPLINE_E_DATA for a fit and
// SPLINE_E_MODEL for a load; a Failure overrides it. As the function is noexcept, results have to
// leave through the caller's output pointers and not through the lambda's return.
template <class F>
int guard(int code, F&& f) noexcept {
    try {
        f();
        // Clears the text of an earlier failure, so after a successful call spline_last_error
        // gives an empty string.
        last_error.clear();
        return SPLINE_OK;
    } catch (const Failure& e) {
        last_error = e.what();
        return e.code;
    } catch (const spline::Error& e) {
        last_error = e.what();
        return code;
    } catch (const json::exception& e) {
        last_error = std::string("settings: ") + e.what();
        return SPLINE_E_SETTINGS;
    } catch (const std::bad_alloc&) {
        last_error = "could not obtain working memory";
        return SPLINE_E_MEMORY;
    } catch (const std::exception& e) {
        last_error = e.what();
        return SPLINE_E_INTERNAL;
    } catch (...) {
        last_error = "unknown failure";
        return SPLINE_E_INTERNAL;
    }
}

// The text names the argument: need(nullptr, "out") gives "out is NULL" with SPLINE_E_ARGUMENT. It
// throws, so it belongs inside a guard body, ahead of the first use of the pointer.
void need(const void* p, const char* what) {
    if (!p) fail(SPLINE_E_ARGUMENT, std::string(what) + " is NULL");
}

// Text returned to the caller, released with spline_free.
char* copy_out(const std::string& s) {
    // Comes from malloc because spline_free releases it with free; new would not match. The extra
    // byte holds the terminator, which memcpy takes along because a std::string's data ends in a
    // zero: "abc" copies 4 bytes.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, s.data(), s.size() + 1);
    return p;
}

// ---- settings ----

json parse_object(const char* text, const char* what) {
    // NULL and empty text both mean "no settings", so each key takes its default. spline_export_c
    // depends on this when it passes nullptr as its options.
    if (!text || !*text) return json::object();
    json j;
    // Caught here and not left to guard so that the message says which argument was at fault, such
    // as "options: not JSON: ...", in place of guard's fixed "settings: " prefix.
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        fail(SPLINE_E_SETTINGS, std::string(what) + ": not JSON: " + e.what());
    }
    // Valid JSON such as [1] or 5 is refused too, because Keys looks its values up by name.
    if (!j.is_object()) fail(SPLINE_E_SETTINGS, std::string(what) + ": not a JSON object");
    return j;
}

// Typed, checked access to a settings object. The constructor refuses unknown keys, so a misspelt
// one fails and is not silently ignored. The getters return the default for an absent key and
// otherwise check type and range, reporting trouble through bad. It keeps a reference to the JSON,
// so that object must outlive it; callers declare both as locals, the JSON first.
class Keys {
public:
    Keys(const json& j, const char* what, std::set<std::string> known) : j_(j), what_(what) {
        for (const auto& [k, v] : j.items()) {
            if (!known.count(k)) bad(k, "is not a known key");
        }
    }
    [[noreturn]] void bad(const std::string& key, const std::string& why) const {
        fail(SPLINE_E_SETTINGS, what_ + ": '" + key + "' " + why);
    }
    // A null value counts as absent, so {"nk": null} behaves like {}. The getters ask this before
    // they index, because operator[] on a const json must not be given a key that is missing.
    bool has(const char* key) const { return j_.contains(key) && !j_[key].is_null(); }
    std::string text(const char* key, const std::string& def) const {
        if (!has(key)) return def;
        if (!j_[key].is_string()) bad(key, "is not a string");
        return j_[key].get<std::string>();
    }
    // The default goes through the same test as a given value, so it has to be in the allowed set
    // itself. The set is sorted, so the error lists the choices alphabetically: "cubic, linear".
    std::string choice(const char* key, const std::string& def, std::set<std::string> allowed) const {
        const std::string v = text(key, def);
        if (!allowed.count(v)) {
            std::string list;
            for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
            bad(key, "is '" + v + "', not one of " + list);
        }
        return v;
    }
    // An absent key and an empty array both give an empty list. One entry that is not a string
    // fails the whole call; it is not skipped.
    std::vector<std::string> names(const char* key) const {
        std::vector<std::string> out;
        if (!has(key)) return out;
        if (!j_[key].is_array()) bad(key, "is not an array of column names");
        for (const json& e : j_[key]) {
            if (!e.is_string()) bad(key, "holds an entry that is not a string");
            out.push_back(e.get<std::string>());
        }
        return out;
    }
    // Reads the number as a double, so 5, 5.0 and 5e0 all give 5 while 5.5 is refused. lo and hi
    // are inclusive, and both must be exactly representable as doubles for the comparison to be
    // exact, which 32-bit limits are.
    long long integer(const char* key, long long def, long long lo, long long hi) const {
        if (!has(key)) return def;
        const json& v = j_[key];
        if (!v.is_number()) bad(key, "is not a number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) bad(key, "is not a whole number");
        // Tested before the cast below, because converting a double outside the range of the
        // integer type is undefined. With limits 1..5 a value of 6 fails with "must lie in 1..5".
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
            bad(key, "must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
        }
        return static_cast<long long>(d);
    }
    double real(const char* key, double def) const {
        if (!has(key)) return def;
        const json& v = j_[key];
        if (!v.is_number()) bad(key, "is not a number");
        const double d = v.get<double>();
        // The bound is the largest finite float, so 1e39 is refused although a double can hold it.
        // Written as a negated <= so that a NaN would fail as well.
        if (!(std::fabs(d) <= 0x1.fffffep127)) bad(key, "is not finite in single precision");
        return d;
    }
    // Takes JSON true and false alone; 0, 1 and "true" are refused.
    bool flag(const char* key, bool def) const {
        if (!has(key)) return def;
        if (!j_[key].is_boolean()) bad(key, "is not true or false");
        return j_[key].get<bool>();
    }

private:
    const json& j_;
    std::string what_;
};

// The range of a 32-bit int. Settings without a narrower range use it, so the cast from long long
// to int in fit_request keeps the value.
constexpr long long kIntLo = -2147483648LL, kIntHi = 2147483647LL;

// Zero means one thread per hardware thread. hardware_concurrency may return 0 when the count is
// unknown, hence the floor of 1.
int threads_of(long long t) {
    if (t > 0) return static_cast<int>(t);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Turns the settings text into a request for the core. Most numeric settings pass the current
// member as the default, so defaults live in spline::Settings and spline::FitRequest and are not
// repeated here. A new setting needs its name in the list of known keys as well as a line that
// reads it, or Keys rejects it.
spline::FitRequest fit_request(const char* text) {
    const json j = parse_object(text, "settings");
    const Keys k(j, "settings",
                 {"response", "weights", "exclude", "categorical", "additive", "linear", "nk", "mi",
                  "df", "speed", "logistic", "nxv", "seed", "fv", "ic", "ms", "na", "keep_data",
                  "threads", "family", "intervals", "selection", "host"});
    spline::FitRequest r;
    // text would return its default for an absent response, so presence is tested first. Because
    // has treats null as absent, {"response": null} fails here too.
    if (!k.has("response")) k.bad("response", "is missing");
    r.response = k.text("response", "");
    r.weights = k.text("weights", "");
    r.exclude = k.names("exclude");
    r.categorical = k.names("categorical");
    r.additive = k.names("additive");
    r.linear = k.names("linear");
    spline::Settings& s = r.s;
    // Records whether the caller chose nk, which the value alone cannot show: a given nk equal to
    // the default looks the same as none. nxv_given below does the same for nxv.
    r.nk_given = k.has("nk");
    s.nk = static_cast<int>(k.integer("nk", s.nk, 1, spline::kMaxNk));
    s.mi = static_cast<int>(k.integer("mi", s.mi, 1, 1000));
    s.df = k.real("df", s.df);
    s.speed = static_cast<int>(k.integer("speed", s.speed, 1, 5));
    s.logistic = static_cast<int>(k.integer("logistic", s.logistic, 0, 2));
    s.nxv = static_cast<int>(k.integer("nxv", s.nxv, kIntLo, kIntHi));
    s.seed = static_cast<int>(k.integer("seed", s.seed, kIntLo, kIntHi));
    s.fv = k.real("fv", s.fv);
    s.ic = static_cast<int>(k.integer("ic", s.ic, 0, 2));
    s.ms = static_cast<int>(k.integer("ms", s.ms, kIntLo, kIntHi));
    r.na = k.choice("na", r.na, {"omit", "fail", "impute"});
    r.keep_data = k.flag("keep_data", r.keep_data);
    r.threads = threads_of(k.integer("threads", 0, 0, 1024));
    r.family = k.choice("family", "gaussian", {"gaussian", "poisson", "gamma", "binomial"});
    // An empty family stands for the plain model: the rest of this file tests family.empty() to
    // decide whether the family's own coefficients and figures apply. "gaussian" therefore must
    // not stay in the request as text.
    if (r.family == "gaussian") r.family.clear();
    r.intervals = k.flag("intervals", false);
    r.selection = k.choice("selection", "auto", {"auto", "gcv"});
    r.nxv_given = k.has("nxv");
    r.host = k.choice("host", "c", {"c", "cli", "python", "r"});
    return r;
}

// Maps the option to the form numbers used throughout: 1 is linear, 2 is cubic. An absent form
// means linear.
int form_option(const Keys& k) { return k.choice("form", "linear", {"linear", "cubic"}) == "linear" ? 1 : 2; }

// ---- models ----

spline_model* make_model(spline::Model m, std::vector<spline::Message> messages = {},
                         std::string omitted = "") {
    // Held by a unique_ptr until the end, so a throw while the forms are read frees the half-built
    // handle. release then passes ownership to the caller, who returns it through
    // spline_model_free.
    auto h = std::make_unique<spline_model>();
    // The forms are worked out once here, so later calls read them from the handle. A model with
    // several classes fills classes and leaves f empty; any other fills f and leaves classes
    // empty. Both reads need m and so come before it is moved into the handle.
    if (spline::several(m)) {
        h->classes = spline::class_forms(m);
    } else {
        h->f = spline::read_forms(m, m.source.empty() ? "the model" : m.source);
    }
    h->m = std::move(m);
    h->messages = std::move(messages);
    h->omitted = std::move(omitted);
    return h.release();
}

// A term's formula without its coefficient: the basis function alone.
std::string basis_text(const std::string& formula) {
    // Cuts at the first " * ": "2.5 * h" has it at position 3, so the result starts at 6 and is
    // "h". A formula without that mark is returned whole.
    const std::size_t at = formula.find(" * ");
    return at == std::string::npos ? formula : formula.substr(at + 3);
}

json messages_json(const std::vector<spline::Message>& ms) {
    json a = json::array();
    for (const auto& e : ms) a.push_back({{"level", e.level}, {"kind", e.kind}, {"text", e.text}});
    return a;
}

// JSON has no NaN or infinity, so a figure that could not be computed becomes null.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A factor's value of predictor v in the user's units: its label when it has one.
json category_values(const spline::Model& m, const spline::Category& c) {
    json a = json::array();
    // Variable numbers count from 1 and the predictors vector from 0, hence the - 1 here and in
    // the other lookups by variable.
    const spline::Predictor& p = m.predictors[c.var - 1];
    for (float v : c.values) {
        if (!p.labels.empty()) {
            a.push_back(spline::value_text(p, v));
        } else {
            a.push_back(static_cast<double>(v));
        }
    }
    return a;
}

// Describes one linear term in the user's units. Knots go through to_user, and the coefficient is
// rescaled to match: multiplied by the response's scale, then divided by the scale of each hinge's
// predictor. With a response scale of 10, a stored coefficient of 2 and one hinge on a predictor
// of scale 4 it is 10 * 2 / 4 = 5.
json term_json(const spline::Model& m, const spline::Forms& f, const spline::LinearTerm& t) {
    double coef = f.y.scale * static_cast<double>(t.coef);
    json factors = json::array();
    // Walks the chain from its end to its start, so the factors are listed in the reverse of
    // stored order.
    for (auto it = t.chain.rbegin(); it != t.chain.rend(); ++it) {
        const std::string& name = m.predictors[it->var() - 1].name;
        // A category factor leaves the coefficient alone, because no unit scale applies to it; a
        // hinge divides it.
        if (it->categorical) {
            factors.push_back({{"kind", "category"}, {"variable", name},
                               {"values", category_values(m, it->cat)},
                               {"complement", it->cat.complement}});
        } else {
            const spline::Units& u = f.x[it->hinge.var - 1];
            coef /= u.scale;
            factors.push_back({{"kind", "hinge"}, {"variable", name},
                               {"knot", u.to_user(it->hinge.knot)},
                               {"mirrored", it->hinge.mirrored}});
        }
    }
    json vars = json::array();
    for (int v : t.vars()) vars.push_back(m.predictors[v - 1].name);
    const std::string text = spline::formula(m, f, t);
    return {{"coefficient", coef}, {"formula", text}, {"basis", basis_text(text)},
            {"variables", vars}, {"factors", factors}};
}

// The cubic counterpart of the function above, with the same rescaling of the coefficient.
// Category factors are kept in a list of their own here and are written before the cubic ones.
json term_json(const spline::Model& m, const spline::Forms& f, const spline::CubicTerm& t) {
    double coef = f.y.scale * static_cast<double>(t.coef);
    json factors = json::array();
    for (const spline::Category& c : t.cats) {
        factors.push_back({{"kind", "category"}, {"variable", m.predictors[c.var - 1].name},
                           {"values", category_values(m, c)}, {"complement", c.complement}});
    }
    for (const spline::CubicFactor& c : t.factors) {
        const spline::Units& u = f.x[c.var - 1];
        // Applied once per cubic factor: two factors on predictors of scale 2 and 5 divide the
        // coefficient by 10 in all.
        coef /= u.scale;
        // side1 is a and side2 is b as stored, not sorted; "left" is true when b lies below a.
        factors.push_back({{"kind", "cubic"}, {"variable", m.predictors[c.var - 1].name},
                           {"side1", u.to_user(c.a)}, {"knot", u.to_user(c.t)},
                           {"side2", u.to_user(c.b)}, {"left", c.b < c.a}});
    }
    json vars = json::array();
    for (int v : t.vars()) vars.push_back(m.predictors[v - 1].name);
    const std::string text = spline::formula(m, f, t);
    return {{"coefficient", coef}, {"formula", text}, {"basis", basis_text(text)},
            {"variables", vars}, {"factors", factors}};
}

// Declared ahead because the overload for a handle calls this one, which is defined after it.
json info_json(const spline::Model& m, const spline::Forms& f);

// Describes a whole handle. For several classes it describes each class as a model of its own
// under "members", pairing class k with classes[k], so the two must keep the same order.
json info_json(const spline_model& h) {
    if (!spline::several(h.m)) return info_json(h.m, h.f);
    const spline::Model& m = h.m;
    json members = json::array();
    for (std::size_t k = 0; k < m.members.size(); ++k) {
        members.push_back(info_json(spline::class_model(m, k), h.classes[k]));
    }
    // Built with empty forms just for the fields that belong to the whole model. The term lists it
    // yields are empty, so they are dropped: the terms are found in the members.
    json j = info_json(m, spline::Forms{});
    j.erase("linear");
    j.erase("cubic");
    j["members"] = members;
    return j;
}

json info_json(const spline::Model& m, const spline::Forms& f) {
    json preds = json::array();
    for (const auto& p : m.predictors) {
        preds.push_back({{"name", p.name},
                         {"role", p.role == spline::Role::categorical ? "categorical" : "ordinal"},
                         {"lx", p.lx},
                         {"labels", p.labels.empty() ? json(nullptr) : json(p.labels)}});
    }
    json xu = json::array();
    // Each entry is a [shift, scale] pair, in the order of the model's x_units.
    for (const auto& u : m.x_units) xu.push_back({u.shift, u.scale});
    const spline::Settings& s = m.settings;
    json lin = json::array(), cub = json::array();
    // With a family, the terms are taken from the refitted forms, so each formula's text shows the
    // family's coefficients. Without one, the model's forms are used as they are.
    const spline::Forms g = m.family.empty() ? f : spline::refitted(m, f);
    for (const auto& t : g.linear) lin.push_back(term_json(m, g, t));
    for (const auto& t : g.cubic) cub.push_back(term_json(m, g, t));
    double c_lin = f.y.to_user(f.lin0), c_cub = f.y.to_user(f.cub0);
    if (!m.family.empty()) {
        // A family's coefficients are its own (on the link scale); the formulas show them.
        for (std::size_t k = 0; k < lin.size(); ++k) lin[k]["coefficient"] = m.glm_linear[k + 1];
        for (std::size_t k = 0; k < cub.size(); ++k) cub[k]["coefficient"] = m.glm_cubic[k + 1];
        c_lin = m.glm_linear[0];
        c_cub = m.glm_cubic[0];
    }
    return {{"version", spline::file_version(m)},
            {"response", m.response},
            {"response_labels", m.response_labels.empty() ? json(nullptr) : json(m.response_labels)},
            {"weights", m.weights.empty() ? json(nullptr) : json(m.weights)},
            {"logistic", s.logistic > 0},
            {"status", m.status},
            {"status_text", spline::status_text(m.status)},
            {"predictors", preds},
            {"settings", {{"nk", s.nk}, {"mi", s.mi}, {"speed", s.speed}, {"logistic", s.logistic},
                          {"df", s.df}, {"nxv", s.nxv}, {"seed", s.seed}, {"fv", s.fv},
                          {"ic", s.ic}, {"ms", s.ms}}},
            {"units", {{"response", {m.y_units.shift, m.y_units.scale}}, {"predictors", xu}}},
            {"training_rows", m.training ? m.training->rows() : 0},
            {"family", m.family.empty() ? json(nullptr) : json(m.family)},
            {"intervals", m.spread.has_value()},
            {"linear", {{"constant", c_lin}, {"terms", lin}}},
            {"cubic", {{"constant", c_cub}, {"terms", cub}}}};
}

// Declared ahead for the overload on a handle, which calls it once for each class.
json summary_json(const spline::Library& lib, const spline::Model& m, const spline::Forms& f,
                  const spline::Data* d);

json summary_json(const spline::Library& lib, const spline_model& h, const spline::Data* d) {
    const spline::Model& m = h.m;
    if (!spline::several(m)) return summary_json(lib, m, h.f, d);
    spline::Training holder;
    std::size_t omitted = 0;
    // Yields the rows the figures are computed on, or null when there are none. The result may
    // point into holder, so holder has to live as long as t is used.
    const spline::Training* t = spline::figure_rows(m, spline::class_vars(h.classes), d, holder, omitted);
    json members = json::array();
    for (std::size_t k = 0; k < m.members.size(); ++k) {
        members.push_back(summary_json(lib, spline::class_model(m, k), h.classes[k], d));
    }
    // Without rows there are no figures, but the classes and members are still reported, with a
    // row count of 0.
    if (!t) return {{"rows", 0}, {"classes", m.response_labels}, {"members", members}};
    const spline::ClassFigures fig = spline::class_figures(lib, m, *t);
    // Position 0 of these arrays is the linear form and position 1 the cubic, one below the form
    // numbers 1 and 2.
    auto pair = [](const std::array<double, 2>& v) {
        return json{{"linear", number_or_null(v[0])}, {"cubic", number_or_null(v[1])}};
    };
    return {{"rows", fig.n},
            {"omitted", omitted},
            {"weight", fig.w},
            {"classes", m.response_labels},
            {"counts", fig.counts},
            {"accuracy", pair(fig.accuracy)},
            {"log_loss", pair(fig.log_loss)},
            {"confusion", {{"linear", fig.confusion[0]}, {"cubic", fig.confusion[1]}}},
            {"members", members}};
}

json summary_json(const spline::Library& lib, const spline::Model& m, const spline::Forms& f,
                  const spline::Data* d) {
    spline::Training holder;
    std::size_t omitted = 0;
    const spline::Training* t = spline::figure_rows(m, spline::used_vars(f), d, holder, omitted);
    if (!t) return {{"rows", 0}, {"terms", f.linear.size()}};
    // A model with a family gets deviances in place of the figures further down, so GCV, R2, ANOVA
    // and importance do not appear in its summary.
    if (!m.family.empty()) {
        const spline::GlmFigures g = spline::glm_figures(m, f, *t);
        return {{"rows", g.n},
                {"terms", f.linear.size()},
                {"family", m.family},
                {"deviance", {{"linear", g.deviance_linear}, {"cubic", g.deviance_cubic}}},
                {"null_deviance", g.null_deviance}};
    }
    // Both forms are predicted on the same rows, 1 for linear and 2 for cubic, so their figures
    // can be compared.
    const spline::Figures fig =
        spline::figures(m, f, *t, lib.predict(m, t->x, 1), lib.predict(m, t->x, 2));
    const bool logit = m.settings.logistic > 0;
    auto pair = [](double a, double b) { return json{{"linear", number_or_null(a)}, {"cubic", number_or_null(b)}}; };
    auto names = [&](const std::vector<int>& vars) {
        json a = json::array();
        for (int v : vars) a.push_back(m.predictors[v - 1].name);
        return a;
    };
    json anova = json::array();
    // The group figures in fig are read by position, so groups(f) must list the groups in the
    // order spline::figures used for them.
    const auto gs = spline::groups(f);
    for (std::size_t k = 0; k < gs.size(); ++k) {
        anova.push_back({{"variables", names(gs[k].vars)},
                         {"sd_linear", number_or_null(fig.sd_linear[k])},
                         {"sd_cubic", number_or_null(fig.sd_cubic[k])},
                         {"gcv_without", number_or_null(fig.gcv_without[k])},
                         {"terms_linear", gs[k].linear.size()},
                         {"terms_cubic", gs[k].cubic.size()}});
    }
    json importance = json::array();
    for (const auto& i : fig.importance) {
        importance.push_back({{"variable", m.predictors[i.var - 1].name}, {"rss", i.rss},
                              {"gcv", i.gcv}, {"terms", i.terms}});
    }
    // Figures that do not apply stay in the object as null: charge when nxv is 0; deviance,
    // accuracy and auc for a model that is not logistic. A reader can therefore count on the keys
    // being there.
    return {{"rows", fig.n},
            {"omitted", omitted},
            {"weight", fig.w},
            {"terms", f.linear.size()},
            {"effective_parameters", fig.params},
            {"charge_per_term", f.charge},
            {"gcv", number_or_null(fig.gcv)},
            {"charge", m.settings.nxv != 0 ? number_or_null(fig.charge) : json(nullptr)},
            {"r2", pair(fig.r2_linear, fig.r2_cubic)},
            {"rmse", pair(fig.rmse_linear, fig.rmse_cubic)},
            {"deviance", logit ? pair(fig.dev_linear, fig.dev_cubic) : json(nullptr)},
            {"accuracy", logit ? pair(fig.acc_linear, fig.acc_cubic) : json(nullptr)},
            {"auc", logit ? pair(fig.auc_linear, fig.auc_cubic) : json(nullptr)},
            {"anova", anova},
            {"importance", importance}};
}

// Keeps null as null, which the report and summary calls take to mean that no data was given.
const spline::Data* data_of(const spline_data* d) { return d ? &d->d : nullptr; }

// Calls that read one model's terms refuse a model of several classes.
void one_model(const spline_model* m, const char* what) {
    if (spline::several(m->m)) {
        fail(SPLINE_E_ARGUMENT, std::string("a model of several classes has no ") + what +
                                    " of its own: take one class's model (spline_model_class)");
    }
}

// The output buffers are the caller's and carry no length of their own, so n must equal the data's
// row count before anything is written. Data of 10 rows with n = 8 is refused.
void check_rows(const spline_data* d, size_t n) {
    if (d->d.rows() != n) {
        fail(SPLINE_E_ARGUMENT, "the output holds " + std::to_string(n) + " rows, the data " +
                                    std::to_string(d->d.rows()));
    }
}

}  // namespace

extern "C" {

const char* spline_version(void) { return NUMLIB_VERSION; }

// Points into this thread's string, which the next guarded call on the thread changes. Copy the
// text before making another call.
const char* spline_last_error(void) { return last_error.c_str(); }

// For text made by copy_out. Handles come from new and need their own free calls. Passing NULL
// does nothing.
void spline_free(void* p) { std::free(p); }

// out is checked before it is written through, then set to null before the allocation, so a failed
// call leaves null and not an old pointer. The other calls that return a handle or text follow the
// same order.
int spline_data_new(spline_data** out) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(out, "out");
        *out = nullptr;
        *out = new spline_data;
    });
}

int spline_data_add_numbers(spline_data* d, const char* name, const double* values, size_t n) {
    return guard(SPLINE_E_DATA, [&] {
        need(d, "data");
        need(name, "name");
        // A NULL array is accepted for an empty column, since there is nothing to read.
        if (n > 0) need(values, "values");
        spline::Column c;
        c.name = name;
        c.kind = spline::Column::Kind::numbers;
        // Copies the values, so the caller may change or release the array afterwards; the R glue
        // passes R's own vector straight in.
        c.numbers.assign(values, values + n);
        d->d.add(std::move(c));
    });
}

namespace {

// Shared by labels and text, which differ just in the kind they record. A NULL entry becomes a
// missing cell, while "" is stored as an empty string.
int add_cells(spline_data* d, const char* name, const char* const* values, size_t n,
              spline::Column::Kind kind) {
    return guard(SPLINE_E_DATA, [&] {
        need(d, "data");
        need(name, "name");
        if (n > 0) need(values, "values");
        spline::Column c;
        c.name = name;
        c.kind = kind;
        c.cells.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (values[i]) {
                c.cells.emplace_back(values[i]);
            } else {
                c.cells.emplace_back(std::nullopt);
            }
        }
        d->d.add(std::move(c));
    });
}

}  // namespace

int spline_data_add_labels(spline_data* d, const char* name, const char* const* values, size_t n) {
    return add_cells(d, name, values, n, spline::Column::Kind::labels);
}

int spline_data_add_text(spline_data* d, const char* name, const char* const* cells, size_t n) {
    return add_cells(d, name, cells, n, spline::Column::Kind::text);
}

// Sets the name that messages use for the rows and, optionally, a line number for each. With lines
// NULL, n is ignored and earlier line numbers are dropped.
int spline_data_set_source(spline_data* d, const char* name, const long long* lines, size_t n) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(d, "data");
        need(name, "name");
        d->d.source = name;
        d->d.lines.clear();
        if (lines) {
            // Compared with the rows held at this moment, so when line numbers are given the
            // columns must be added first.
            if (n != d->d.rows()) fail(SPLINE_E_ARGUMENT, "the line numbers do not match the rows");
            d->d.lines.assign(lines, lines + n);
        }
    });
}

namespace {

// Copies the markers and checks each for NULL. The whole list is built before the data is touched,
// so a NULL among them leaves the old markers in place. With n = 0 the array itself may be NULL,
// as in the R glue's call.
std::vector<std::string> markers_of(const char* const* markers, size_t n) {
    if (n > 0) need(markers, "markers");
    std::vector<std::string> m;
    for (size_t i = 0; i < n; ++i) {
        need(markers[i], "a marker");
        m.emplace_back(markers[i]);
    }
    return m;
}

}  // namespace

int spline_data_set_na_values(spline_data* d, const char* const* markers, size_t n) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(d, "data");
        d->d.missing.add(markers_of(markers, n), false);
    });
}

int spline_data_add_na_values(spline_data* d, const char* const* markers, size_t n) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(d, "data");
        d->d.missing.add(markers_of(markers, n), true);
    });
}

int spline_data_rows(const spline_data* d, size_t* rows) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(d, "data");
        need(rows, "rows");
        *rows = d->d.rows();
    });
}

void spline_data_free(spline_data* d) { delete d; }

// Parses the settings, fits and wraps the result in a new handle that the caller owns. The
// settings are read outside the inner try, so their errors keep SPLINE_E_SETTINGS.
int spline_fit(const spline_data* d, const char* settings_json, spline_model** out) {
    return guard(SPLINE_E_DATA, [&] {
        need(out, "out");
        *out = nullptr;
        need(d, "data");
        const spline::FitRequest r = fit_request(settings_json);
        spline::FitResult fr;
        try {
            fr = spline::fit(d->d, r);
        } catch (const spline::Error& e) {
            const std::string what = e.what();
            // The core throws one type for bad data and for a failed fit, so the start of the text
            // tells them apart: rfind at position 0 is a "begins with" test. The wording "the fit
            // failed" is thus part of the contract, and changing it in the core would change the
            // code callers see.
            fail(what.rfind("the fit failed", 0) == 0 ? SPLINE_E_FIT : SPLINE_E_DATA, what);
        }
        *out = make_model(std::move(fr.model), std::move(fr.messages), std::move(fr.omitted));
    });
}

int spline_model_load(const char* path, spline_model** out) {
    return guard(SPLINE_E_MODEL, [&] {
        need(out, "out");
        *out = nullptr;
        need(path, "path");
        std::string text;
        // Reading has its own try so that a file that cannot be read gives SPLINE_E_IO, while
        // unusable contents fall through to guard's SPLINE_E_MODEL.
        try {
            text = spline::read_file(path);
        } catch (const spline::Error& e) {
            fail(SPLINE_E_IO, e.what());
        }
        spline::Model m = spline::model_from_json(text, path);
        // Set before make_model, which uses the source to name the model in messages; with no
        // source it says "the model".
        m.source = path;
        *out = make_model(std::move(m));
    });
}

int spline_model_read(const char* json_text, spline_model** out) {
    return guard(SPLINE_E_MODEL, [&] {
        need(out, "out");
        *out = nullptr;
        need(json_text, "json_text");
        *out = make_model(spline::model_from_json(json_text, "the model text"));
    });
}

int spline_model_save(const spline_model* m, const char* path) {
    return guard(SPLINE_E_IO, [&] {
        need(m, "model");
        need(path, "path");
        spline::save_model(m->m, path);
    });
}

int spline_model_write(const spline_model* m, char** json_text) {
    return guard(SPLINE_E_INTERNAL, [&] {
        need(json_text, "json_text");
        *json_text = nullptr;
        need(m, "model");
        *json_text = copy_out(spline::to_json(m->m));
    });
}

int spline_model_strip(const spline_model* m, spline_model** out) {
    return guard(SPLINE_E_INTERNAL, [&] {
        need(out, "out");
        *out = nullptr;
        need(m, "model");
        // Works on a copy, since handles are never changed: m keeps its training rows and the new
        // handle has none.
        spline::Model c = m->m;
        c.training.reset();
        *out = make_model(std::move(c), m->messages, m->omitted);
    });
}

// Gives a copy of the model with rows from d as its training rows, replacing those it had. Just
// the variables its terms use are passed on to pick the rows; for several classes these come from
// the forms of the classes together.
int spline_model_with_data(const spline_model* m, const spline_data* d, spline_model** out) {
    return guard(SPLINE_E_DATA, [&] {
        need(out, "out");
        *out = nullptr;
        need(m, "model");
        need(d, "data");
        std::size_t omitted = 0;
        spline::Model c = m->m;
        c.training = spline::data_rows(c, spline::several(c) ? spline::class_vars(m->classes)
                                                             : spline::used_vars(m->f),
                                       d->d, omitted);
        *out = make_model(std::move(c), m->messages, m->omitted);
    });
}

// Takes one name per predictor, in the model's predictor order, and returns a renamed copy. Names
// must be non-empty strings without repeats: ["a", "b", "a"] fails at the third entry. A failure
// part way discards the copy and leaves m as it was.
int spline_model_rename(const spline_model* m, const char* names_json, spline_model** out) {
    return guard(SPLINE_E_SETTINGS, [&] {
        need(out, "out");
        *out = nullptr;
        need(m, "model");
        need(names_json, "names_json");
        json j;
        try {
            j = json::parse(names_json);
        } catch (const json::parse_error& e) {
            fail(SPLINE_E_SETTINGS, std::string("names: not JSON: ") + e.what());
        }
        const std::size_t p = m->m.predictors.size();
        if (!j.is_array() || j.size() != p) {
            fail(SPLINE_E_SETTINGS, "names: not an array of " + std::to_string(p) + " names");
        }
        spline::Model c = m->m;
        std::set<std::string> seen;
        for (std::size_t k = 0; k < p; ++k) {
            if (!j[k].is_string() || j[k].get<std::string>().empty()) {
                fail(SPLINE_E_SETTINGS, "names: entry " + std::to_string(k) + " is not a name");
            }
            c.predictors[k].name = j[k].get<std::string>();
            if (!seen.insert(c.predictors[k].name).second) {
                fail(SPLINE_E_SETTINGS, "names: '" + c.predictors[k].name + "' repeats");
            }
        }
        // Runs after the last rename, on the complete set of new names, and before make_model
        // reads the formulas' forms from the copy.
        spline::share_classes(c);
        *out = make_model(std::move(c), m->messages, m->omitted);
    });
}

void spline_model_free(spline_model* m) { delete m; }

int spline_model_info(const spline_model* m, char** json_out) {
    return guard(SPLINE_E_INTERNAL, [&] {
        need(json_out, "json");
        *json_out = nullptr;
        need(m, "model");
        *json_out = copy_out(info_json(*m).dump());
    });
}

int spline_model_messages(const spline_model* m, char** json_out) {
    return guard(SPLINE_E_INTERNAL, [&] {
        need(json_out, "json");
        *json_out = nullptr;
        need(m, "model");
        *json_out = copy_out(messages_json(m->messages).dump());
    });
}

// Predicts one value per row into out. "link" returns the model's raw value. "response" applies
// the family's mean or, for a logistic model, the probability; "label" gives 1 or 0. Values are
// collected in a vector first, so out is untouched when an option, a check or the prediction
// fails. messages may be NULL, and then no notes are gathered.
int spline_predict_messages(const spline_model* m, const spline_data* d, const char* options_json,
                            double* out, size_t n, char** messages) {
    // Done before guard so that messages is null even when an early check fails, and the caller
    // can pass it to spline_free in either case.
    if (messages) *messages = nullptr;
    return guard(SPLINE_E_DATA, [&] {
        need(m, "model");
        need(d, "data");
        if (n > 0) need(out, "out");
        const json j = parse_object(options_json, "options");
        const Keys k(j, "options", {"form", "type"});
        const int form = form_option(k);
        const std::string type =
            k.choice("type", "response", {"response", "link", "probability", "label"});
        const bool logit = m->m.settings.logistic > 0;
        if (!logit && (type == "probability" || type == "label")) {
            k.bad("type", "is '" + type + "', which needs a logistic model");
        }
        check_rows(d, n);
        std::vector<spline::Message> notes;
        if (spline::several(m->m)) {
            // One value per row can hold a label but not a probability for each class. Since the
            // default type is "response", a caller with such a model must ask for "label"
            // explicitly.
            if (type != "label") {
                k.bad("type", "is '" + type + "'; a model of several classes predicts the label here, and "
                              "each class's probability through spline_predict_classes");
            }
            const std::vector<double> p = spline::class_values(spline::Library(1), m->m, m->classes, d->d, form,
                                                               false, messages ? &notes : nullptr);
            const std::vector<double> best = spline::most_probable(p, m->m.members.size());
            std::copy(best.begin(), best.end(), out);
            if (messages) *messages = copy_out(messages_json(notes).dump());
            return;
        }
        std::vector<double> v =
            spline::predict_rows(spline::Library(1), m->m, m->f, d->d, form, messages ? &notes : nullptr);
        if (!m->m.family.empty()) {
            const spline::Family fam = spline::family_of(m->m.family);
            for (double& e : v) {
                // Missing predictions stay NaN here and in the loop below. For a label this
                // matters: NaN >= 0.5 is false, so an unguarded row would come out as class 0.
                if (type != "link" && !std::isnan(e)) e = spline::mean_of(fam, e);
            }
        }
        for (double& e : v) {
            if (!logit || std::isnan(e) || type == "link") continue;
            const double p = spline::logistic(e);
            // The cut is inclusive: a raw value of 0 has probability 0.5 and gets label 1.
            e = type == "label" ? (p >= 0.5 ? 1.0 : 0.0) : p;
        }
        std::copy(v.begin(), v.end(), out);
        if (messages) *messages = copy_out(messages_json(notes).dump());
    });
}

int spline_predict_interval(const spline_model* m, const spline_data* d, const char* options_json,
                            double* fit, double* se, double* lower, double* upper, size_t n) {
    return guard(SPLINE_E_DATA, [&] {
        need(m, "model");
        need(d, "data");
        // The four arrays are all required and hold n values each; for no rows they may be NULL.
        if (n > 0) {
            need(fit, "fit");
            need(se, "se");
            need(lower, "lower");
            need(upper, "upper");
        }
        const json j = parse_object(options_json, "options");
        const Keys k(j, "options", {"form", "level"});
        const int form = form_option(k);
        const double level = k.real("level", 0.95);
        // Written as a negated test of both ends, so 0 and 1 themselves are refused.
        if (!(level > 0 && level < 1)) k.bad("level", "must lie strictly between 0 and 1");
        one_model(m, "prediction intervals");
        // The spread is there only if the fit was asked for it, so it cannot be made up at
        // prediction time; the model has to be fitted again with "intervals" set.
        if (!m->m.spread) fail(SPLINE_E_ARGUMENT, "the model was fitted without intervals (setting 'intervals')");
        check_rows(d, n);
        spline::Intervals iv;
        // The results come back through iv; the returned predictions are not needed.
        spline::predict_rows(spline::Library(1), m->m, m->f, d->d, form, nullptr, nullptr, level, &iv);
        std::copy(iv.fit.begin(), iv.fit.end(), fit);
        std::copy(iv.se.begin(), iv.se.end(), se);
        std::copy(iv.lower.begin(), iv.lower.end(), lower);
        std::copy(iv.upper.begin(), iv.upper.end(), upper);
    });
}

int spline_predict(const spline_model* m, const spline_data* d, const char* options_json, double* out,
                   size_t n) {
    return spline_predict_messages(m, d, options_json, out, n, nullptr);
}

// Writes each term's basis value for each row, without coefficients, row by row: with k = 3, row 2
// and term 1 land at out[2 * 3 + 1] = out[7]. The R glue turns this into R's column order. k must
// equal the number of terms in the chosen form, and the constant has no column.
int spline_basis(const spline_model* m, const spline_data* d, const char* options_json, double* out,
                 size_t n, size_t k) {
    return guard(SPLINE_E_DATA, [&] {
        need(m, "model");
        need(d, "data");
        const json j = parse_object(options_json, "options");
        const Keys keys(j, "options", {"form"});
        const int form = form_option(keys);
        one_model(m, "basis");
        check_rows(d, n);
        const spline::Forms& f = m->f;
        const std::size_t terms = form == 1 ? f.linear.size() : f.cubic.size();
        if (k != terms) {
            fail(SPLINE_E_ARGUMENT, "the output holds " + std::to_string(k) + " columns, the form " +
                                        std::to_string(terms) + " terms");
        }
        if (n > 0 && k > 0) need(out, "out");
        const auto x = spline::predictor_columns(m->m, d->d);
        const std::vector<int> vars = spline::used_vars(f);
        // A table of a single row, refilled for each data row, with one column per predictor; that
        // is why basis_user is given row index 0.
        std::vector<std::vector<double>> row(x.size(), std::vector<double>(1));
        for (std::size_t i = 0; i < n; ++i) {
            bool complete = true;
            // Looks at the used predictors alone: a gap in one of them makes the entire output row
            // NaN, while a gap in an unused predictor costs nothing.
            for (int v : vars) complete = complete && !std::isnan(x[v - 1][i]);
            for (std::size_t c = 0; c < x.size(); ++c) row[c][0] = std::isnan(x[c][i]) ? 0.0 : x[c][i];
            for (std::size_t t = 0; t < k; ++t) {
                out[i * k + t] = !complete ? std::numeric_limits<double>::quiet_NaN()
                                 : form == 1 ? spline::basis_user(f, f.linear[t], row, 0)
                                             : spline::basis_user(f, f.cubic[t], row, 0);
            }
        }
    });
}

// With data, reports on those rows. Without it, gives the report of the fit itself, which also
// takes the note on rows left out.
int spline_report(const spline_model* m, const spline_data* d, char** text) {
    return guard(SPLINE_E_DATA, [&] {
        need(text, "text");
        *text = nullptr;
        need(m, "model");
        const spline::Library lib(1);
        *text = copy_out(d ? spline::report_text(lib, m->m, data_of(d))
                           : spline::fit_report(lib, m->m, m->omitted));
    });
}

int spline_summary(const spline_model* m, const spline_data* d, char** json_out) {
    return guard(SPLINE_E_DATA, [&] {
        need(json_out, "json");
        *json_out = nullptr;
        need(m, "model");
        *json_out = copy_out(summary_json(spline::Library(1), *m, data_of(d)).dump());
    });
}

// Averages the model over data rows while one or two predictors run through a grid, for both
// forms, and returns the result as JSON. Rows come from d when given, otherwise from the training
// rows the model kept; a stripped model therefore needs data.
int spline_partial_dependence(const spline_model* m, const spline_data* d, const char* options_json,
                              char** json_out) {
    return guard(SPLINE_E_DATA, [&] {
        need(json_out, "json");
        *json_out = nullptr;
        need(m, "model");
        const json j = parse_object(options_json, "options");
        const Keys k(j, "options", {"variables", "points", "rows", "threads"});
        one_model(m, "partial dependence");
        const std::vector<std::string> names = k.names("variables");
        if (names.empty() || names.size() > 2) k.bad("variables", "must name one or two predictors");
        const int points = static_cast<int>(k.integer("points", 50, 2, 1000));
        const auto rows_limit = static_cast<std::size_t>(k.integer("rows", 500, 0, kIntHi));
        const int threads = static_cast<int>(k.integer("threads", 1, 1, 256));
        const spline::Model& mm = m->m;
        spline::Training holder;
        const spline::Training* t = nullptr;
        if (d) {
            // Partial dependence needs the predictors only: a response is not asked for.
            holder.x = spline::predictor_columns(mm, d->d);
            // Unit weights and zero responses fill out the Training structure to the length of the
            // data, so each row counts the same.
            holder.w.assign(d->d.rows(), 1.0);
            holder.y.assign(d->d.rows(), 0.0);
            t = &holder;
        } else if (mm.training && mm.training->rows() > 0) {
            t = &*mm.training;
        }
        if (!t) fail(SPLINE_E_DATA, "the model keeps no training rows: give data");
        std::vector<int> vars;
        for (const std::string& nm : names) {
            // Numbers count from 1, which leaves 0 free to mean "not found".
            int v = 0;
            for (std::size_t q = 0; q < mm.predictors.size(); ++q) {
                if (mm.predictors[q].name == nm) v = static_cast<int>(q) + 1;
            }
            if (v == 0) k.bad("variables", "names '" + nm + "', which is no predictor of the model");
            vars.push_back(v);
        }
        const std::vector<std::size_t> complete = spline::complete_rows(*t);
        if (complete.empty()) fail(SPLINE_E_DATA, "no data row has every predictor");
        std::vector<std::size_t> rows;
        // sample_rows picks positions within complete, not data rows, so each is mapped back: with
        // complete = {0, 2, 5}, position 1 is data row 2.
        for (std::size_t r : spline::sample_rows(complete.size(), rows_limit)) rows.push_back(complete[r]);
        std::vector<spline::Grid> grids;
        for (int v : vars) grids.push_back(spline::grid(m->f, *t, v, points));
        std::vector<std::vector<double>> at(vars.size());
        if (vars.size() == 1) {
            at[0] = grids[0].values;
        } else {
            // Two predictors need each pair of grid values, with the second running fastest: grids
            // {1, 2} and {10, 20} give at[0] = 1, 1, 2, 2 and at[1] = 10, 20, 10, 20. Readers of
            // the flat results depend on this order. The number of points is the product, so 50
            // each makes up to 2500.
            for (double a : grids[0].values) {
                for (double b : grids[1].values) {
                    at[0].push_back(a);
                    at[1].push_back(b);
                }
            }
        }
        const spline::Library lib(1);
        const spline::PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
            return spline::model_values(lib, mm, m->f, x, form);
        };
        const bool prob = mm.settings.logistic > 0;
        json g = json::array(), cat = json::array(), labels = json::array();
        for (std::size_t h = 0; h < vars.size(); ++h) {
            g.push_back(grids[h].values);
            cat.push_back(grids[h].categorical);
            const spline::Predictor& p = mm.predictors[vars[h] - 1];
            json l = json::array();
            if (grids[h].categorical) {
                for (double v : grids[h].values) l.push_back(spline::value_text(p, static_cast<float>(v)));
            }
            // Pushed for a numeric predictor as well, as an empty list, so labels lines up with
            // grid and variables by position.
            labels.push_back(l);
        }
        json r = {{"variables", names},
                  {"grid", g},
                  {"categorical", cat},
                  {"labels", labels},
                  {"probability", prob},
                  {"linear", spline::partial_dependence(*t, rows, vars, at, predict, 1, prob, threads)},
                  {"cubic", spline::partial_dependence(*t, rows, vars, at, predict, 2, prob, threads)}};
        *json_out = copy_out(r.dump());
    });
}

// Returns the model as source text in the chosen language. The name option is checked for each
// language but goes to the C and Python exports only; SQL does not receive it.
int spline_export(const spline_model* m, const char* options_json, char** text) {
    return guard(SPLINE_E_SETTINGS, [&] {
        need(text, "text");
        *text = nullptr;
        need(m, "model");
        const json j = parse_object(options_json, "options");
        const Keys k(j, "options", {"lang", "form", "name", "type"});
        const std::string lang = k.choice("lang", "c", {"c", "sql", "python"});
        const int form = form_option(k);
        const std::string name = k.text("name", "model");
        const bool link = k.choice("type", "response", {"response", "link"}) == "link";
        one_model(m, "code export");
        *text = copy_out(lang == "c"     ? spline::export_c(m->m, m->f, form, name, link)
                         : lang == "sql" ? spline::export_sql(m->m, m->f, form, link)
                                         : spline::export_python(m->m, m->f, form, name, link));
    });
}

int spline_export_c(const spline_model* m, char** text) { return spline_export(m, nullptr, text); }


// The count to pass as k to spline_predict_classes: the number of members for several classes, 2
// for a logistic model, and 0 for a model without classes.
int spline_model_classes(const spline_model* m, size_t* k) {
    return guard(SPLINE_E_INTERNAL, [&] {
        need(k, "k");
        *k = 0;
        need(m, "model");
        *k = spline::several(m->m) ? m->m.members.size() : m->m.settings.logistic > 0 ? 2 : 0;
    });
}

// Takes class k, counted from 0, as a model of its own, for the calls that refuse several classes.
// For 3 classes k may be 0 to 2. The result is a separate handle, to be freed by itself.
int spline_model_class(const spline_model* m, size_t k, spline_model** out) {
    return guard(SPLINE_E_ARGUMENT, [&] {
        need(out, "out");
        *out = nullptr;
        need(m, "model");
        if (!spline::several(m->m)) fail(SPLINE_E_ARGUMENT, "the model is not one of several classes");
        if (k >= m->m.members.size()) {
            fail(SPLINE_E_ARGUMENT, "class " + std::to_string(k) + " of a model of " +
                                        std::to_string(m->m.members.size()) + " classes");
        }
        *out = make_model(spline::class_model(m->m, k));
    });
}

int spline_predict_classes(const spline_model* m, const spline_data* d, const char* options_json,
                           double* out, size_t n, size_t k) {
    return spline_predict_classes_messages(m, d, options_json, out, n, k, nullptr);
}

// Fills out with n rows of k values, row by row, as probabilities or raw link values. k must match
// what spline_model_classes reports, which guards the caller's buffer against a wrong width.
int spline_predict_classes_messages(const spline_model* m, const spline_data* d, const char* options_json,
                                    double* out, size_t n, size_t k, char** messages) {
    if (messages) *messages = nullptr;
    return guard(SPLINE_E_DATA, [&] {
        need(m, "model");
        need(d, "data");
        const json j = parse_object(options_json, "options");
        const Keys keys(j, "options", {"form", "type"});
        const int form = form_option(keys);
        const std::string type = keys.choice("type", "probability", {"probability", "link"});
        const spline::Model& mm = m->m;
        const std::size_t classes = spline::several(mm) ? mm.members.size() : mm.settings.logistic > 0 ? 2 : 0;
        if (classes == 0) fail(SPLINE_E_ARGUMENT, "a model of one response has no classes");
        check_rows(d, n);
        if (k != classes) {
            fail(SPLINE_E_ARGUMENT, "the output holds " + std::to_string(k) + " columns, the model " +
                                        std::to_string(classes) + " classes");
        }
        if (n > 0) need(out, "out");
        // A logistic model of two classes has its terms in f and an empty classes list, while
        // class_values expects a list of forms; this wraps f as a list of one.
        const std::vector<spline::Forms> one{m->f};
        std::vector<spline::Message> notes;
        const std::vector<double> v = spline::class_values(spline::Library(1), mm,
                                                           spline::several(mm) ? m->classes : one, d->d, form,
                                                           type == "link", messages ? &notes : nullptr);
        std::copy(v.begin(), v.end(), out);
        if (messages) *messages = copy_out(messages_json(notes).dump());
    });
}

}  // extern "C"
