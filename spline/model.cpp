/*
 * Carries a fitted model between memory, its JSON file, the terms it stands for, its predictions
 * and its printed formula. Before a fit, set_units picks the shift and scale of each ordinal
 * column and of the response; save_model and load_model then move the model through to_json and
 * model_from_json, which checks the fields against each other as it reads. read_forms decodes the
 * flat number arrays rmodel and imodel into the linear and cubic terms of a Forms. The evaluators
 * and the formula printers work from those terms, so read_forms has to come first, while
 * predictor_columns supplies the evaluators with rows.
 */
#include "model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "error.h"
#include "io.h"
#include "numlib_version.h"

namespace spline {

using nlohmann::json;

namespace {

// model_from_json compares this word exactly, so a changed word makes it refuse each file saved
// with the old one.
const char* kFormat = "zarn36-model";
// Version 2 is the first that may hold units and response_labels; model_from_json refuses both in
// a version 1 file.
const int kVersion = 2;
const int kImputeVersion = 3;  // predictors with a value for missing cells
const int kClassesVersion = 4;  // models of several classes and their class models

// Non-finite reals (a logistic constant of an all-0 response is -inf) travel as text.
json real(double v) {
    // JSON has no number for NaN or the infinities, so these three words stand in for them and
    // real_of turns them back.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Reverses real: a plain number or one of its three words. Any other string falls through to the
// error, and what must already name the file and the field, since nothing is added to it here.
double real_of(const json& j, const std::string& what) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    throw Error(what + " is not a number");
}

// model_from_json accepts exactly these two words, so the two places have to change together.
const char* role_name(Role r) { return r == Role::categorical ? "categorical" : "ordinal"; }

}  // namespace

// Picks the shift and scale under which a column loses little in single precision. The default
// units come back unchanged for an empty or constant column and for a span that is infinite or
// NaN; the test is written as !(span > 0) so that NaN is caught too.
Units choose_units(const std::vector<double>& col) {
    Units u;
    if (col.empty()) return u;
    const auto [lo_it, hi_it] = std::minmax_element(col.begin(), col.end());
    const double lo = *lo_it, hi = *hi_it, span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) return u;
    // A float holds 24 significant bits. When the values are more than 128 times as large as their
    // span, over 7 of those bits go to the part all values share, so the shift takes that part
    // away.
    if (std::max(std::fabs(lo), std::fabs(hi)) > 128 * span) {
        // The midpoint to a multiple of 10^e, e = floor(log10(span)), halves away from 0.
        const int e = static_cast<int>(std::floor(std::log10(span)));
        // From 10000 to 10050 the span is 50 and 10050 exceeds 128 * 50 = 6400; e is 1, the
        // midpoint 10025 becomes 1002.5 tens, rounds to 1003 and gives a shift of 10030. For
        // negative e the code multiplies and then divides by 10^|e|, because a power such as 100
        // is exact in a double and 0.01 is not.
        const double mid = (lo + hi) / 2;
        const double ten = std::pow(10.0, std::abs(e));
        u.shift = e >= 0 ? std::round(mid / ten) * ten : std::round(mid * ten) / ten;
    }
    // Spans between 2^-20 and 2^20 keep the scale they have; beyond that squares and cubes of
    // distances would grow or shrink quickly in single precision.
    if (span > 0x1p20 || span < 0x1p-20) {
        int ex = 0;
        std::frexp(span, &ex);  // span = m 2^ex, 0.5 <= m < 1
        // The scale is the power of two that brings the span into [1, 2), so scaling changes the
        // exponent and not the digits. A span of 3000000 has ex = 22, the scale is 2^21 = 2097152
        // and the scaled span about 1.43.
        u.scale = std::ldexp(1.0, ex - 1);
    }
    return u;
}

// Needs m.predictors and m.settings filled in, and t.x in the order of the predictors. Categorical
// columns keep the default units because their values are matched by exact equality, and the
// response of a logistic model keeps them too, which model_from_json insists on.
void set_units(Model& m, const Training& t) {
    m.x_units.assign(m.predictors.size(), Units{});
    for (std::size_t j = 0; j < m.predictors.size(); ++j) {
        if (m.predictors[j].role == Role::ordinal) m.x_units[j] = choose_units(t.x[j]);
    }
    m.y_units = m.settings.logistic > 0 ? Units{} : choose_units(t.y);
}

namespace {

// Takes its argument by value because the sort reorders it.
std::size_t distinct(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

// Distinct values of a column before and after its rounding to the library's precision.
std::pair<std::size_t, std::size_t> rounding(const std::vector<double>& col, const Units& u) {
    // Each value goes through the column's units and then through a float, as it does on its way
    // into the terms. Under default units 0, 1 and 1.00000001 are three values before and two
    // after, since floats just above 1 lie about 0.00000012 apart.
    std::vector<double> r(col.size());
    for (std::size_t i = 0; i < col.size(); ++i) r[i] = static_cast<float>(u.to_model(col[i]));
    return {distinct(col), distinct(r)};
}

}  // namespace

// Reports the columns in which different values merge once rounded. It indexes m.x_units by
// predictor, so set_units has to run first; categorical predictors and a logistic response are
// left out, just as set_units leaves them unscaled.
std::vector<std::string> precision_warnings(const Model& m, const Training& t) {
    std::vector<std::string> out;
    auto check = [&](const std::string& name, const std::vector<double>& col, const Units& u) {
        const auto [before, after] = rounding(col, u);
        if (after < before) {
            out.push_back(name + ": " + std::to_string(before) + " distinct values become " +
                          std::to_string(after) + " in single precision");
        }
    };
    for (std::size_t j = 0; j < m.predictors.size(); ++j) {
        if (m.predictors[j].role == Role::ordinal) check(m.predictors[j].name, t.x[j], m.x_units[j]);
    }
    if (m.settings.logistic <= 0) check(m.response + " (the response)", t.y, m.y_units);
    return out;
}

namespace {

// The order, shift and then scale, is the one Fields::units reads back.
json units_json(const Units& u) { return json::array({u.shift, u.scale}); }

// The keys are the ones read_settings asks for by name in model_from_json; there each of them is
// required, so a key dropped here makes the file unreadable.
json settings_json(const Settings& s) {
    return {{"nk", s.nk},   {"mi", s.mi},     {"speed", s.speed}, {"logistic", s.logistic},
            {"df", s.df},   {"nxv", s.nxv},   {"seed", s.seed},   {"fv", s.fv},
            {"ic", s.ic},   {"ms", s.ms}};
}

// Sends each value through real, so that an infinite constant survives the trip through the file.
json reals_json(const std::vector<double>& v) {
    json a = json::array();
    for (double e : v) a.push_back(real(e));
    return a;
}

// The integer record is held as doubles; the cast writes 16 rather than 16.0 and drops any
// fraction.
json ints_json(const std::vector<double>& v) {
    json a = json::array();
    for (double e : v) a.push_back(static_cast<long long>(e));
    return a;
}

}  // namespace

// Gives each class's model the fields it shares with the whole, leaving its own settings, status
// and record alone. With labels a, b and c the second member gets the pair "not b" and "b" and all
// three as its classes, the pattern model_from_json checks when such a model is read by itself. It
// needs one response label per member, and has to run again after a shared field of m changes.
void share_classes(Model& m) {
    for (std::size_t k = 0; k < m.members.size(); ++k) {
        Model& c = m.members[k];
        c.source = m.source;
        c.response = m.response;
        c.weights = m.weights;
        c.response_labels = {"not " + m.response_labels[k], m.response_labels[k]};
        c.classes = m.response_labels;
        c.predictors = m.predictors;
        c.y_units = m.y_units;
        c.x_units = m.x_units;
        c.training.reset();
        c.members.clear();
    }
}

// Returns the lowest version able to hold the model, testing for the newest features first. A
// model with shifted units and a value for missing cells is therefore version 3, not 2, and a
// version 3 or 4 file carries units even when they are all the default.
int file_version(const Model& m) {
    if (several(m) || !m.classes.empty()) return kClassesVersion;
    if (!m.family.empty() || m.spread) return kImputeVersion;
    for (const Predictor& p : m.predictors) {
        if (p.missing) return kImputeVersion;
    }
    bool plain = m.y_units.identity() && m.response_labels.empty();
    for (const Units& u : m.x_units) plain = plain && u.identity();
    return plain ? 1 : kVersion;
}

// Builds the whole document as a json value first and then writes its top-level fields one by one
// in a fixed order, so that the layout does not depend on how the library sorts its keys.
std::string to_json(const Model& m) {
    json j;
    const int version = file_version(m);
    const bool plain = version == 1;
    j["format"] = kFormat;
    j["version"] = version;
    // Informative: model_from_json does not look at this field.
    j["writer"] = "numlibs " NUMLIB_VERSION;
    j["response"] = m.response;
    if (!m.response_labels.empty()) j["response_labels"] = m.response_labels;
    // Null stands for a model without weights; the reader takes null and an absent field alike.
    j["weights"] = m.weights.empty() ? json(nullptr) : json(m.weights);
    json preds = json::array();
    for (const Predictor& p : m.predictors) {
        json q = {{"name", p.name}, {"role", role_name(p.role)}, {"lx", p.lx}};
        if (!p.labels.empty()) q["labels"] = p.labels;
        if (p.missing) q["missing"] = *p.missing;
        preds.push_back(q);
    }
    j["predictors"] = preds;
    json xu = json::array();
    for (std::size_t k = 0; k < m.predictors.size(); ++k) {
        // A model whose x_units were not filled in writes the default pair, since the reader wants
        // exactly one pair per predictor.
        xu.push_back(units_json(k < m.x_units.size() ? m.x_units[k] : Units{}));
    }
    // Left out of a version 1 file, where the reader refuses it; file_version has already
    // established that all units are the default then.
    if (!plain) j["units"] = {{"response", units_json(m.y_units)}, {"predictors", xu}};
    if (!m.classes.empty()) j["classes"] = m.classes;
    j["settings"] = settings_json(m.settings);
    if (!m.family.empty()) {
        j["family"] = {{"name", m.family}, {"linear", m.glm_linear}, {"cubic", m.glm_cubic}};
    }
    if (m.spread) {
        const Spread& sp = *m.spread;
        j["spread"] = {{"units", units_json(sp.units)}, {"rmodel", reals_json(sp.rmodel)},
                       {"imodel", ints_json(sp.imodel)},
                       {"cov_linear", sp.cov_linear}, {"cov_cubic", sp.cov_cubic},
                       {"variance", sp.variance}, {"floor", sp.floor}};
    }
    if (several(m)) {
        // Each class's settings and record; the fields they share are the model's own.
        json members = json::array();
        for (const Model& c : m.members) {
            members.push_back({{"settings", settings_json(c.settings)}, {"status", c.status},
                               {"rmodel", reals_json(c.rmodel)}, {"imodel", ints_json(c.imodel)}});
        }
        j["members"] = members;
    } else {
        j["status"] = m.status;
        j["rmodel"] = reals_json(m.rmodel);
        j["imodel"] = ints_json(m.imodel);
    }
    if (m.training) {
        json t;
        json x = json::array();
        for (const auto& col : m.training->x) x.push_back(col);
        t["x"] = x;
        t["y"] = m.training->y;
        t["w"] = m.training->w;
        j["training"] = t;
    }
    // One line per field, each value compact: the long arrays stay one line each.
    // A model of several classes: one line per class.
    static const char* order[] = {"format",   "version",  "writer",   "response", "response_labels",
                                  "weights",  "predictors", "units",  "classes", "settings", "family",
                                  "spread",   "status",   "rmodel",   "imodel",   "members", "training"};
    // Just the keys named in order reach the text, so a field newly added to j has to be named
    // there as well. The training copy must stay last, because drop_training recognizes it by its
    // place at the end.
    std::string out = "{";
    const char* sep = "\n";
    for (const char* key : order) {
        // Optional fields such as spread or family were not set for this model and leave no trace
        // in the file.
        if (!j.contains(key)) continue;
        out += sep + json(key).dump() + ": ";
        if (std::string(key) == "members") {
            out += "[";
            for (std::size_t k = 0; k < j[key].size(); ++k) out += (k ? ",\n" : "\n") + j[key][k].dump();
            out += "\n]";
        } else {
            out += j[key].dump();
        }
        sep = ",\n";
    }
    return out + "\n}\n";
}

namespace {

// Typed reads of the model file's fields; a wrong or missing field is named.
class Fields {
public:
    // Keeps the path so that each error can begin with the file's name.
    explicit Fields(const std::string& path) : path_(path) {}

    [[noreturn]] void bad(const std::string& field, const std::string& why) const {
        throw Error(path_ + ": field '" + field + "' " + why);
    }
    // key is what is looked up in j, field the full name used in the message: key lx with field
    // predictors[2].lx. The result refers into j, so j has to outlive it.
    const json& at(const json& j, const std::string& key, const std::string& field) const {
        if (!j.is_object() || !j.contains(key)) bad(field, "is missing");
        return j.at(key);
    }
    std::string text(const json& j, const std::string& field) const {
        if (!j.is_string()) bad(field, "is not a string");
        return j.get<std::string>();
    }
    double number(const json& j, const std::string& field) const {
        if (!j.is_number()) bad(field, "is not a number");
        return j.get<double>();
    }
    // Goes through double, so 3.0 passes as 3 while 3.5 is refused. The range is tested before the
    // cast, since converting a double too large for an int is undefined.
    int integer(const json& j, const std::string& field) const {
        const double d = number(j, field);
        if (d != std::trunc(d) || std::fabs(d) > 2147483647.0) bad(field, "is not a 32-bit integer");
        return static_cast<int>(d);
    }
    const json& array(const json& j, const std::string& field) const {
        if (!j.is_array()) bad(field, "is not an array");
        return j;
    }
    std::vector<std::string> texts(const json& j, const std::string& field) const {
        std::vector<std::string> out;
        // out.size() is the index of the element being read, so a wrong third entry is reported as
        // field[2].
        for (const json& e : array(j, field)) out.push_back(text(e, field + "[" + std::to_string(out.size()) + "]"));
        return out;
    }
    std::vector<double> numbers(const json& j, const std::string& field) const {
        std::vector<double> out;
        for (const json& e : array(j, field)) out.push_back(number(e, field + "[" + std::to_string(out.size()) + "]"));
        return out;
    }
    // The scale must be above zero because coefficients are divided by it when a formula is
    // printed, and a negative one would turn hinges around.
    Units units(const json& j, const std::string& field) const {
        const std::vector<double> v = numbers(j, field);
        if (v.size() != 2) bad(field, "is not a pair [shift, scale]");
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[1] > 0)) {
            bad(field, "needs a finite shift and a positive scale");
        }
        return {v[0], v[1]};
    }

private:
    std::string path_;
};

}  // namespace

// Reads and checks a whole model. Versions gate the optional fields, so a field that its stated
// version does not know is an error rather than ignored. Units and labels are read before the
// settings, and the checks that tie them to a logistic fit follow once the settings are known. The
// arrays are checked here for type; whether the record makes sense as a model is left to
// read_forms.
Model model_from_json(const std::string& text, const std::string& path) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser reports a byte offset; turn it into line and column.
        std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        // An error at the end of the input can point past the last byte.
        at = std::min(at, text.size());
        int line = 1, col = 1;
        for (std::size_t k = 0; k < at; ++k) {
            if (text[k] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw Error(path + ":" + std::to_string(line) + ": column " + std::to_string(col) +
                    ": the model file does not parse as JSON");
    }
    // Tested before any other field, so that a JSON file of another kind is told apart from a
    // damaged model.
    if (!j.is_object() || !j.contains("format") || j["format"] != kFormat) {
        throw Error(path + ": not a model file (no \"format\": \"" + kFormat + "\")");
    }
    const Fields F(path);
    Model m;
    const int version = F.integer(F.at(j, "version", "version"), "version");
    if (version < 1 || version > kClassesVersion) {
        throw Error(path + ": model file version " + std::to_string(version) + " is not supported");
    }
    m.response = F.text(F.at(j, "response", "response"), "response");
    // These two fields are what set version 2 apart, and file_version would not have written 1
    // with either present.
    if (version == 1 && (j.contains("units") || j.contains("response_labels"))) {
        F.bad(j.contains("units") ? "units" : "response_labels", "needs version 2");
    }
    // True for a model of several classes. The field named classes, read further down, is
    // something else: it marks the model of one class against the rest.
    const bool classes = j.contains("members");
    if (classes && version < kClassesVersion) F.bad("members", "needs version 4");
    if (j.contains("response_labels")) {
        m.response_labels = F.texts(j["response_labels"], "response_labels");
        // A set drops repeats, so equal sizes mean that all labels differ.
        const std::set<std::string> distinct(m.response_labels.begin(), m.response_labels.end());
        if (classes) {
            if (m.response_labels.size() < 3 || m.response_labels.size() > kMaxClasses ||
                distinct.size() != m.response_labels.size()) {
                F.bad("response_labels", "does not hold 3 to " + std::to_string(kMaxClasses) +
                                             " different classes");
            }
        } else if (m.response_labels.size() != 2 || distinct.size() != 2) {
            F.bad("response_labels", "does not hold two different labels");
        }
    } else if (classes) {
        F.bad("response_labels", "is missing");
    }
    if (j.contains("classes")) {
        // One class's model: the class against the rest of these.
        if (version < kClassesVersion) F.bad("classes", "needs version 4");
        m.classes = F.texts(j["classes"], "classes");
        // The pair has to be "not X" and "X", with X among the classes, as share_classes builds
        // it. The size is tested first because l[0] and l[1] exist only for a pair.
        const auto& l = m.response_labels;
        if (l.size() != 2 || l[0] != "not " + l[1] ||
            std::find(m.classes.begin(), m.classes.end(), l[1]) == m.classes.end()) {
            F.bad("classes", "does not hold the class of response_labels");
        }
    }
    if (j.contains("weights") && !j["weights"].is_null()) m.weights = F.text(j["weights"], "weights");
    const json& preds = F.array(F.at(j, "predictors", "predictors"), "predictors");
    std::set<std::string> names;
    for (std::size_t k = 0; k < preds.size(); ++k) {
        const std::string field = "predictors[" + std::to_string(k) + "]";
        const json& q = preds[k];
        Predictor p;
        p.name = F.text(F.at(q, "name", field + ".name"), field + ".name");
        // predictor_columns finds the data by name, so two predictors of one name would read the
        // same column.
        if (!names.insert(p.name).second) F.bad(field + ".name", "repeats '" + p.name + "'");
        const std::string role = F.text(F.at(q, "role", field + ".role"), field + ".role");
        if (role != "ordinal" && role != "categorical") {
            F.bad(field + ".role", "is '" + role + "', not ordinal or categorical");
        }
        p.role = role == "categorical" ? Role::categorical : Role::ordinal;
        p.lx = F.integer(F.at(q, "lx", field + ".lx"), field + ".lx");
        // The sign of lx repeats the role and its size runs from 1 to 3: a categorical predictor
        // with -1 passes, one with 2 is refused, and so is 0 for either role.
        const int want = p.role == Role::categorical ? -1 : 1;
        if (p.lx == 0 || p.lx < -3 || p.lx > 3 || (p.lx > 0 ? 1 : -1) != want) {
            F.bad(field + ".lx", "does not match the role " + role);
        }
        if (q.contains("labels")) {
            p.labels = F.texts(q["labels"], field + ".labels");
            if (p.role != Role::categorical) F.bad(field + ".labels", "belongs to an ordinal predictor");
            // A label's position is its number, so a repeated label would have two numbers.
            if (std::set<std::string>(p.labels.begin(), p.labels.end()).size() != p.labels.size()) {
                F.bad(field + ".labels", "repeats a label");
            }
        }
        if (q.contains("missing")) {
            if (version < kImputeVersion) F.bad(field + ".missing", "needs version 3");
            const double v = F.number(q["missing"], field + ".missing");
            // From 0x1.ffffffp127 on a double rounds to infinity as a float. The negated
            // comparison also refuses NaN.
            if (!(std::fabs(v) < 0x1.ffffffp127)) F.bad(field + ".missing", "is not finite in single precision");
            // With labels the column holds label numbers counted from 1, so the value for a
            // missing cell has to be a whole number from 1 to the number of labels.
            if (!p.labels.empty() && (v != std::trunc(v) || v < 1 || v > static_cast<double>(p.labels.size()))) {
                F.bad(field + ".missing", "is not the number of one of its labels");
            }
            p.missing = v;
        }
        m.predictors.push_back(p);
    }
    // A version 1 file has no units; the defaults set here then stand for all predictors.
    m.x_units.assign(m.predictors.size(), Units{});
    if (version >= 2) {
        const json& u = F.at(j, "units", "units");
        m.y_units = F.units(F.at(u, "response", "units.response"), "units.response");
        const json& xu = F.array(F.at(u, "predictors", "units.predictors"), "units.predictors");
        if (xu.size() != m.predictors.size()) F.bad("units.predictors", "does not hold one pair per predictor");
        for (std::size_t k = 0; k < xu.size(); ++k) {
            const std::string field = "units.predictors[" + std::to_string(k) + "]";
            m.x_units[k] = F.units(xu[k], field);
            // Category values are compared for exact equality with the record's lists, so they
            // must not be shifted or scaled.
            if (m.predictors[k].role == Role::categorical && !m.x_units[k].identity()) {
                F.bad(field, "is not [0, 1] for a categorical predictor");
            }
        }
    }
    // The settings and the record of a model (or of one class's, the fields under prefix).
    auto read_settings = [&](const json& from, const std::string& prefix, Settings& t) {
        const json& s = F.at(from, "settings", prefix + "settings");
        // Reads one whole-number setting and names it under prefix in errors; df and fv below are
        // reals and go through number instead.
        auto setting = [&](const char* key) {
            return F.integer(F.at(s, key, prefix + "settings." + key), prefix + "settings." + key);
        };
        t.nk = setting("nk");
        t.mi = setting("mi");
        t.speed = setting("speed");
        t.logistic = setting("logistic");
        t.nxv = setting("nxv");
        t.seed = setting("seed");
        t.ic = setting("ic");
        t.ms = setting("ms");
        t.df = F.number(F.at(s, "df", prefix + "settings.df"), prefix + "settings.df");
        t.fv = F.number(F.at(s, "fv", prefix + "settings.fv"), prefix + "settings.fv");
    };
    auto read_record = [&](const json& from, const std::string& prefix, Model& r) {
        // An absent status counts as 0. The arrays are appended to, so r must come in with an
        // empty record.
        r.status = from.contains("status") ? F.integer(from["status"], prefix + "status") : 0;
        const json& rm = F.array(F.at(from, "rmodel", prefix + "rmodel"), prefix + "rmodel");
        for (std::size_t k = 0; k < rm.size(); ++k) {
            // real_of rather than F.number, because the real part may hold the words for
            // infinities and NaN; it does not know the path, which is why the whole name is put
            // together here.
            r.rmodel.push_back(real_of(rm[k], path + ": field '" + prefix + "rmodel[" + std::to_string(k) + "]'"));
        }
        const json& im = F.array(F.at(from, "imodel", prefix + "imodel"), prefix + "imodel");
        for (std::size_t k = 0; k < im.size(); ++k) {
            r.imodel.push_back(F.integer(im[k], prefix + "imodel[" + std::to_string(k) + "]"));
        }
    };
    read_settings(j, "", m.settings);
    const Settings& t = m.settings;
    // These checks had to wait for the settings: a logistic response is not shifted or scaled, and
    // a pair or list of labels belongs to a logistic fit.
    if (t.logistic > 0 && !m.y_units.identity()) F.bad("units.response", "is not [0, 1] for a logistic model");
    if (t.logistic <= 0 && !m.response_labels.empty()) {
        F.bad("response_labels", "belongs to a model that is not logistic");
    }
    // Family and spread describe a single response, so neither can go with members.
    if (classes && (j.contains("family") || j.contains("spread"))) {
        F.bad(j.contains("family") ? "family" : "spread", "belongs to a model of one response");
    }
    if (j.contains("family")) {
        if (version < kImputeVersion) F.bad("family", "needs version 3");
        const json& fam = j["family"];
        m.family = F.text(F.at(fam, "name", "family.name"), "family.name");
        if (m.family != "poisson" && m.family != "gamma" && m.family != "binomial") {
            F.bad("family.name", "is '" + m.family + "', not poisson, gamma or binomial");
        }
        if (t.logistic > 0) F.bad("family", "belongs to a model that is not logistic");
        m.glm_linear = F.numbers(F.at(fam, "linear", "family.linear"), "family.linear");
        m.glm_cubic = F.numbers(F.at(fam, "cubic", "family.cubic"), "family.cubic");
        // Unlike the record, these coefficients may not be infinite or NaN.
        for (const auto* v : {&m.glm_linear, &m.glm_cubic}) {
            for (double c : *v) {
                if (!std::isfinite(c)) F.bad("family", "holds a coefficient that is not finite");
            }
        }
    }
    if (j.contains("spread")) {
        if (version < kImputeVersion) F.bad("spread", "needs version 3");
        if (t.logistic > 0 || !m.family.empty()) F.bad("spread", "belongs to a least-squares model");
        const json& sp = j["spread"];
        Spread s;
        s.units = F.units(F.at(sp, "units", "spread.units"), "spread.units");
        const json& rr = F.array(F.at(sp, "rmodel", "spread.rmodel"), "spread.rmodel");
        for (std::size_t k = 0; k < rr.size(); ++k) {
            s.rmodel.push_back(real_of(rr[k], path + ": field 'spread.rmodel[" + std::to_string(k) + "]'"));
        }
        const json& ri = F.array(F.at(sp, "imodel", "spread.imodel"), "spread.imodel");
        for (std::size_t k = 0; k < ri.size(); ++k) {
            s.imodel.push_back(F.integer(ri[k], "spread.imodel[" + std::to_string(k) + "]"));
        }
        s.cov_linear = F.numbers(F.at(sp, "cov_linear", "spread.cov_linear"), "spread.cov_linear");
        s.cov_cubic = F.numbers(F.at(sp, "cov_cubic", "spread.cov_cubic"), "spread.cov_cubic");
        s.variance = F.number(F.at(sp, "variance", "spread.variance"), "spread.variance");
        // Written as a negation so that NaN fails as well; zero is allowed.
        if (!(s.variance >= 0) || !std::isfinite(s.variance)) F.bad("spread.variance", "is not a variance");
        s.floor = F.number(F.at(sp, "floor", "spread.floor"), "spread.floor");
        if (!(s.floor >= 0) || !std::isfinite(s.floor)) F.bad("spread.floor", "is not a spread");
        m.spread = std::move(s);
    }
    if (classes) {
        const json& ms = F.array(j["members"], "members");
        // share_classes pairs member k with label k, so the counts have to agree.
        if (ms.size() != m.response_labels.size()) F.bad("members", "does not hold one model per class");
        for (std::size_t k = 0; k < ms.size(); ++k) {
            const std::string prefix = "members[" + std::to_string(k) + "].";
            Model c;
            read_settings(ms[k], prefix, c.settings);
            // A member tells one class from the rest, which is a logistic fit with its own
            // settings.
            if (c.settings.logistic <= 0) F.bad(prefix + "settings.logistic", "is not a logistic fit");
            read_record(ms[k], prefix, c);
            m.members.push_back(std::move(c));
        }
    } else {
        read_record(j, "", m);
    }
    if (j.contains("training")) {
        const json& tr = j["training"];
        Training d;
        const json& x = F.array(F.at(tr, "x", "training.x"), "training.x");
        for (std::size_t k = 0; k < x.size(); ++k) {
            d.x.push_back(F.numbers(x[k], "training.x[" + std::to_string(k) + "]"));
        }
        d.y = F.numbers(F.at(tr, "y", "training.y"), "training.y");
        d.w = F.numbers(F.at(tr, "w", "training.w"), "training.w");
        // One column per predictor, and all columns, the weights and the response of one length,
        // since later code walks them with a single row index.
        bool ok = d.x.size() == m.predictors.size() && d.w.size() == d.y.size();
        for (const auto& col : d.x) ok = ok && col.size() == d.y.size();
        if (!ok) F.bad("training", "holds columns of unequal lengths");
        if (classes) {
            // With several classes the response holds the class as an index from 0: for three
            // classes 0, 1 and 2 pass, while 3 and 0.5 do not. NaN fails the negated range test.
            for (double y : d.y) {
                if (!(y >= 0 && y < static_cast<double>(m.members.size())) || y != std::trunc(y)) {
                    F.bad("training.y", "holds a value that is not the index of a class");
                }
            }
        }
        m.training = std::move(d);
    }
    // Comes last because the members copy predictors, units and labels that are complete only now;
    // without members it does nothing.
    share_classes(m);
    return m;
}

namespace {

// The text without its last field when that field is the training copy on a line of its own.
void drop_training(std::string& text) {
    // Has to match byte for byte what to_json puts before its last field. A raw newline cannot
    // stand inside a JSON string, so a label or name cannot imitate it.
    const std::string key = ",\n\"training\": ";
    const std::size_t at = text.rfind(key);
    if (at == std::string::npos) return;
    const std::size_t end = text.find('\n', at + key.size());
    if (end == std::string::npos) return;
    // Cuts only if nothing but the closing brace follows the training line. A file laid out in
    // another way is left whole, and its training copy is then parsed like any other field.
    const std::string rest = text.substr(end);
    if (rest != "\n}\n" && rest != "\n}") return;
    // Removes the comma along with the field, so the field before it becomes the last and the text
    // still parses.
    text.erase(at, end - at);
}

}  // namespace

// Without training the copy is cut from the text before parsing, which spares the work on what can
// be the largest field. Such a model has no training ranges, and value_of then prints its numbers
// by another rule.
Model load_model(const std::string& path, bool training) {
    std::string text = read_file(path);
    if (!training) drop_training(text);
    Model m = model_from_json(text, path);
    m.source = path;
    // model_from_json ran share_classes before the source was known, so the members are given it
    // here.
    for (Model& c : m.members) c.source = path;
    return m;
}

// The text is complete before the file is touched, and write_file keeps any earlier file when
// writing fails.
void save_model(const Model& m, const std::string& path) { write_file(path, to_json(m)); }

// ---- the record as terms ----

namespace {

// Whole numbers stored in single precision decode as the truncation of value + 0.1.
int decode(float v) {
    // The 0.1 lifts a value stored slightly low: 2.9999998 becomes 3.0999998 and decodes as 3. NaN
    // and anything beyond the int range give -1, which the callers' range tests then refuse.
    const double d = static_cast<double>(v) + 0.1;
    if (!(d > -2147483648.0 && d < 2147483647.0)) return -1;
    return static_cast<int>(d);
}
// The sign of a stored variable is a flag of its own. It has to go before decode, which would turn
// -3 into -2.9 and then into -2.
int decode_var(float v) { return decode(std::fabs(v)); }

// Decodes one model record into a Forms. Positions in both arrays count from 1, as the record's
// own header does, and the header is checked against nk and mi before a table is followed. A
// Reader keeps a reference to the model and adds to f_ as it goes, so it serves for one read()
// while the model is alive.
class Reader {
public:
    Reader(const Model& m, const std::string& what) : m_(m), what_(what) {}

    Forms read() {
        const auto& im = m_.imodel;
        // I() does not test its position, so the fifteen header entries have to exist before the
        // first call.
        if (im.size() < 15) bad("the integer part is shorter than its header");
        f_.p = static_cast<int>(m_.predictors.size());
        f_.y = m_.y_units;
        f_.x = m_.x_units;
        // Predictors without stored units get the default ones, so that f_.x can be indexed by
        // predictor.
        f_.x.resize(m_.predictors.size());
        // The ranges of the training copy decide how many digits value_of prints. Without rows
        // there is no smallest element to take, and lo and hi stay empty.
        if (m_.training && m_.training->rows() > 0) {
            for (const auto& col : m_.training->x) {
                const auto [lo, hi] = std::minmax_element(col.begin(), col.end());
                f_.lo.push_back(*lo);
                f_.hi.push_back(*hi);
            }
            const auto [lo, hi] = std::minmax_element(m_.training->y.begin(), m_.training->y.end());
            f_.y_span = *hi - *lo;
        }
        const std::int64_t nk = I(5), mi = I(6);
        if (I(4) != f_.p) bad("the record is for " + std::to_string(I(4)) + " predictors, not " +
                              std::to_string(f_.p));
        // Bounds both numbers before the table sizes are computed from them.
        if (nk < 0 || mi < 0 || nk > 100000 || mi > 1000) bad("nk or mi out of range");
        // The settings the report prints must be the ones the record was fitted with.
        if (nk != m_.settings.nk || mi != m_.settings.mi) {
            bad("settings.nk " + std::to_string(m_.settings.nk) + " and settings.mi " +
                std::to_string(m_.settings.mi) + " disagree with the record's nk " +
                std::to_string(nk) + " and mi " + std::to_string(mi));
        }
        f_.nk = static_cast<int>(nk);
        // Where each table must start, given nk and mi. For nk = 20 and mi = 2, positions 7 to 10
        // hold 16, 116, 196 and 262 in the integer part, and positions 13 to 15 hold 102, 103 and
        // 323 in the real part.
        const std::int64_t expect[] = {16,
                                       16 + 5 * nk,
                                       16 + 5 * nk + 2 * nk * mi,
                                       16 + 5 * nk + 2 * nk * mi + 3 * nk + 6,
                                       1,
                                       2,
                                       5 * nk + 2,
                                       5 * nk + 3,
                                       5 * nk + 3 + nk * (5 * mi + 1)};
        for (int k = 7; k <= 15; ++k) {
            if (I(k) != expect[k - 7]) bad("header position " + std::to_string(k) + " is wrong");
        }
        // For nk = 20 and mi = 2 this is 301, which leaves positions 262 to 301 for the variable
        // table, nk * mi = 40 entries. The array may be longer than stated but not shorter.
        ilen_ = 21 + nk * (8 + 3 * mi);
        if (I(2) != ilen_ || static_cast<std::int64_t>(im.size()) < ilen_) {
            bad("the integer part has the wrong length");
        }
        rlen_ = I(1);
        ctab_ = I(15);
        // read_ctab reads a pair of numbers for each of the p predictors, the last at ctab_ + 2p,
        // so the real part has to reach at least that far.
        if (rlen_ < ctab_ + 2 * f_.p || static_cast<std::int64_t>(m_.rmodel.size()) < rlen_) {
            bad("the real part has the wrong length");
        }
        // The category lists come first: is_cat and category depend on them, and both forms use
        // these to tell a categorical factor from a numeric one.
        read_ctab();
        f_.lin0 = R(1);
        f_.cub0 = R(I(13));
        // The fifth field of the first row of the linear table; with nk = 0 there is no such row
        // to read.
        f_.charge = nk > 0 ? R(2 + 4) : 0.0f;
        read_linear();
        read_cubic();
        // Each list holds one number more than its form has terms, so a form of 4 terms needs 5.
        if (!m_.family.empty() && (m_.glm_linear.size() != f_.linear.size() + 1 ||
                                   m_.glm_cubic.size() != f_.cubic.size() + 1)) {
            bad("the family's coefficients do not match the terms of the forms");
        }
        if (m_.spread) {
            const Spread& sp = *m_.spread;
            // The tables are square with one row more than the form has terms: 4 terms make 5 by
            // 5, or 25 numbers.
            const std::size_t pl = f_.linear.size() + 1, pc = f_.cubic.size() + 1;
            if (sp.cov_linear.size() != pl * pl || sp.cov_cubic.size() != pc * pc) {
                bad("the interval tables do not match the terms of the forms");
            }
            // The spread's record is read as a model of its own, on a copy with the same
            // predictors and nk, and the terms are thrown away: what counts is that a bad record
            // fails here and not at prediction. Clearing s.spread keeps the inner read from doing
            // the same again without end.
            Model s = m_;
            s.spread.reset();
            s.training.reset();
            s.rmodel = sp.rmodel;
            s.imodel = sp.imodel;
            s.y_units = sp.units;
            s.settings.mi = 1;  // the spread model is additive
            Reader(s, what_ + " (the spread model)").read();
        }
        return f_;
    }

private:
    [[noreturn]] void bad(const std::string& why) const {
        throw Error(what_ + ": bad model record: " + why);
    }
    // Position k counted from 1, not tested: callers stay within the header or go through the
    // check in read_cubic.
    std::int64_t I(std::int64_t k) const { return static_cast<std::int64_t>(m_.imodel[k - 1]); }
    // Each read of the real part passes this test, so a damaged position ends in an error. The
    // value is narrowed to float because the terms are evaluated in single precision.
    float R(std::int64_t k) const {
        if (k < 1 || k > rlen_) bad("a position outside the real part");
        return static_cast<float>(m_.rmodel[k - 1]);
    }
    // Position k, counted from 1, within the category table at the end of the real part.
    float C(std::int64_t k) const { return R(ctab_ + k - 1); }
    std::int64_t ctab_len() const { return rlen_ - ctab_ + 1; }

    // Entries 2v and 2v + 1 of the table give the first and last position of predictor v's
    // category list, and a first entry of 0 marks a predictor without one. With 3 predictors the
    // pairs fill positions 2 to 7, so a list can start at 8 = 2p + 2 at the earliest, and one of
    // four values there ends at 11.
    void read_ctab() {
        f_.levels.assign(f_.p, {});
        for (int v = 1; v <= f_.p; ++v) {
            if (C(2 * v) == 0.0f) continue;
            const int first = decode(C(2 * v)), last = decode(C(2 * v + 1));
            if (first < 2 * f_.p + 2 || last < first || last > ctab_len()) {
                bad("category list of predictor " + std::to_string(v));
            }
            for (int k = first; k <= last; ++k) f_.levels[v - 1].push_back(C(k));
            // code() searches the list by halving, which needs ascending order.
            if (!std::is_sorted(f_.levels[v - 1].begin(), f_.levels[v - 1].end())) {
                bad("category list of predictor " + std::to_string(v) + " is not sorted");
            }
            const Predictor& p = m_.predictors[v - 1];
            const std::string field = "field 'predictors[" + std::to_string(v - 1) + "]";
            if (p.role != Role::categorical) {
                throw Error(what_ + ": " + field + ".role' is ordinal but the record has " +
                            p.name + " categorical");
            }
            // Without labels the categories are plain numbers and may take any value.
            if (p.labels.empty()) continue;
            // With labels each category is a label number, so it has to be whole and between 1 and
            // the number of labels, or value_text would have no name for it.
            for (float c : f_.levels[v - 1]) {
                if (c != std::trunc(c) || c < 1 || c > static_cast<float>(p.labels.size())) {
                    throw Error(what_ + ": " + field + ".labels' holds " +
                                std::to_string(p.labels.size()) +
                                " labels, which do not cover the record's category " + num(c) +
                                " of " + p.name);
                }
            }
        }
    }

    // Builds a factor that tests membership in a subset of v's categories. The flags for the
    // subset follow position s: the flag of the k-th category is at s + k, so s itself is not
    // read. ind keeps one flag per category for indicator(), while values keeps the categories
    // whose flag is set, for category_text.
    Category category(int v, bool complement, int s) const {
        Category c;
        c.var = v;
        c.complement = complement;
        const auto& lv = f_.levels[v - 1];
        if (s < 1 || s + static_cast<std::int64_t>(lv.size()) > ctab_len()) {
            bad("subset position of predictor " + std::to_string(v));
        }
        for (std::size_t k = 1; k <= lv.size(); ++k) {
            const float u = C(s + static_cast<std::int64_t>(k));
            c.ind.push_back(u);
            if (u != 0.0f) c.values.push_back(lv[k - 1]);
        }
        return c;
    }

    // Goes by the record's list and not by the predictor's role, so it holds after read_ctab and
    // not before.
    bool is_cat(int v) const { return !f_.levels[v - 1].empty(); }

    void read_linear() {
        // The linear table has five numbers per row: the coefficient, the signed variable, the
        // knot or subset position, the parent row, and a fifth not used here. Field 3 of row 2 is
        // R(2 + 5 + 2) = R(9).
        auto tb = [&](int field, int m) { return R(2 + 5 * (m - 1) + field - 1); };
        for (int m = 1; m <= f_.nk; ++m) {
            if (tb(2, m) == 0.0f) continue;
            ++f_.forward;
            // The second of a mirrored pair: same variable, knot and parent as the row
            // before, the other sign.
            const bool mirror = m > 1 && tb(2, m) == -tb(2, m - 1) && tb(3, m) == tb(3, m - 1) &&
                                tb(4, m) == tb(4, m - 1);
            // A mirrored pair entered in one step and counts once: rows for variables 2, -2 and 3,
            // the first two with the same knot and parent, give forward = 3 and iterations = 2.
            if (!mirror) ++f_.iterations;
        }
        for (int m = 1; m <= f_.nk; ++m) {
            // A row with coefficient 0 is not a term of the model, but it can still be the parent
            // of one, and chain() follows it there.
            if (tb(1, m) == 0.0f) continue;
            LinearTerm t;
            if (!chain(m, t)) bad(why_);
            f_.linear.push_back(t);
        }
        // Every row of the forward pass as a term of coefficient 1; rows the model does not
        // use are not checked by the library, so a bad one only leaves the list empty.
        try {
            // Expects the used rows to come first: an empty row among them names no variable,
            // chain() fails and the whole list is dropped. Errors thrown from inside category() or
            // R() end the same way.
            for (int m = 1; m <= f_.forward; ++m) {
                LinearTerm t;
                if (!chain(m, t)) throw Error(why_);
                t.coef = 1;
                f_.forward_terms.push_back(t);
            }
        } catch (const Error&) {
            f_.forward_terms.clear();
        }
    }

    // The chain of row m up its parents; false (with why_) when it is not well formed.
    bool chain(int m, LinearTerm& t) {
        auto tb = [&](int field, int k) { return R(2 + 5 * (k - 1) + field - 1); };
        t.row = m;
        t.coef = tb(1, m);
        // Collects the factors from row m up to its root, so t.chain[0] is the row's own factor:
        // row 5 with parent 2, whose parent is 0, gives the factors of rows 5 and 2.
        for (int r = m; r > 0;) {
            const int v = decode_var(tb(2, r));
            if (v < 1 || v > f_.p) {
                why_ = "term " + std::to_string(m) + " names no predictor";
                return false;
            }
            Factor fa;
            // The same two fields are read in two ways. For a categorical variable the sign means
            // the complement and field 3 is a subset position; otherwise the sign means the
            // mirrored hinge and field 3 is its knot.
            if (is_cat(v)) {
                fa.categorical = true;
                fa.cat = category(v, tb(2, r) < 0.0f, decode(tb(3, r)));
            } else {
                fa.hinge = {v, tb(2, r) < 0.0f, tb(3, r)};
            }
            t.chain.push_back(fa);
            const int parent = decode(tb(4, r));
            // A parent has to come earlier in the table, which is what makes this loop end;
            // decode's -1 for an unreadable number is refused here too.
            if (parent < 0 || parent >= r) {
                why_ = "parent of row " + std::to_string(r);
                return false;
            }
            r = parent;
        }
        return true;
    }

    // Walks the family tables with the evaluator's cursors, every read inside its table.
    void read_cubic() {
        const std::int64_t fam = I(7), fcat = I(8), fsub = I(9), fvar = I(10);
        const std::int64_t cub = I(14);
        const std::int64_t cub_len = ctab_ - cub;
        // Reads the integer part after testing that pos lies in [lo, hi), so that no cursor runs
        // from one table into the next.
        auto in = [&](std::int64_t pos, std::int64_t lo, std::int64_t hi, const char* what) {
            if (pos < lo || pos >= hi) bad(std::string("the ") + what + " table overruns");
            return I(pos);
        };
        // k counts from 1 at the start of the cubic coefficients, which end where the category
        // table begins.
        auto cubv = [&](std::int64_t k) {
            if (k < 1 || k > cub_len) bad("a position outside the cubic coefficients");
            return R(cub + k - 1);
        };
        // e numbers the subfamilies and k marks the next unread coefficient. Both run on across
        // families, so a family has to be walked completely before the next one can be found.
        std::int64_t e = 1, k = 1;
        for (std::int64_t g = 1;; ++g) {
            const std::int64_t at = fam + 5 * (g - 1);
            // A family has five entries, three of them read here: its number of categorical
            // factors, the first of these, and its number of subfamilies. A negative first entry
            // ends the table; if there is none, the check in in() stops the loop.
            const std::int64_t ncat = in(at, fam, fcat, "family");
            if (ncat < 0) break;
            const std::int64_t first = in(at + 1, fam, fcat, "family");
            const std::int64_t nsub = in(at + 2, fam, fcat, "family");
            std::vector<Category> cats;
            for (std::int64_t r = first; r < first + ncat; ++r) {
                const std::int64_t pos = fcat + 2 * (r - 1);
                // A signed variable and a subset position per factor; a negative variable means
                // the complement, as in the linear table.
                const std::int64_t sv = in(pos, fcat, fsub, "categorical factor");
                const std::int64_t s = in(pos + 1, fcat, fsub, "categorical factor");
                const std::int64_t v = sv < 0 ? -sv : sv;
                if (v < 1 || v > f_.p || !is_cat(static_cast<int>(v))) {
                    bad("a categorical factor names no categorical predictor");
                }
                cats.push_back(category(static_cast<int>(v), sv < 0, static_cast<int>(s)));
            }
            // Without categorical factors and without subfamilies the family adds no term.
            if (ncat == 0 && nsub <= 0) continue;
            // A negative count marks a term made of categories alone, and its absolute value is
            // the position of the coefficient. It does not move e or k.
            if (nsub < 0) {
                CubicTerm t;
                t.coef = cubv(-nsub);
                t.cats = cats;
                f_.cubic.push_back(t);
                continue;
            }
            for (std::int64_t rep = 0; rep < nsub; ++rep, ++e) {
                const std::int64_t pos = fsub + 3 * (e - 1);
                const std::int64_t l = in(pos, fsub, fvar, "subfamily");
                const std::int64_t vpos = in(pos + 1, fsub, fvar, "subfamily");
                const std::int64_t nt = in(pos + 2, fsub, fvar, "subfamily");
                // The sizes are bounded before they are multiplied into positions.
                if (l < 1 || nt < 1 || l > 1000 || nt > f_.nk) bad("a subfamily size");
                std::vector<int> vars;
                for (std::int64_t h = 0; h < l; ++h) {
                    // vpos counts from 1 within the variable table, whose last entry is at ilen_.
                    const std::int64_t v = in(fvar + vpos - 1 + h, fvar, ilen_ + 1, "variable");
                    if (v < 1 || v > f_.p || is_cat(static_cast<int>(v))) {
                        bad("a cubic factor names no ordinal predictor");
                    }
                    vars.push_back(static_cast<int>(v));
                }
                // A subfamily stores 5 * l * nt factor numbers and then nt coefficients. With l =
                // 2, nt = 3 and k = 1 the numbers fill 1 to 30, b is 30, the coefficients are at
                // 31 to 33 and the next subfamily starts at 34.
                const std::int64_t b = k + 5 * l * nt - 1;
                // The block is stored by columns of nt numbers, one per term: with nt = 3, term 2
                // in column 3 is at k + 7.
                auto block = [&](std::int64_t j, std::int64_t col) {
                    return cubv(k + (col - 1) * nt + (j - 1));
                };
                for (std::int64_t j = 1; j <= nt; ++j) {
                    CubicTerm t;
                    t.coef = cubv(b + j);
                    t.cats = cats;
                    for (std::int64_t h = 1; h <= l; ++h) {
                        // The five numbers of factor h lie l columns apart. The second group of
                        // columns is passed before the first, so the order here must stay in step
                        // with the fields of CubicFactor.
                        t.factors.push_back({vars[h - 1], block(j, l + h), block(j, h),
                                             block(j, 2 * l + h), block(j, 3 * l + h),
                                             block(j, 4 * l + h)});
                    }
                    f_.cubic.push_back(t);
                }
                k = b + nt + 1;
            }
        }
    }

    // A reference and not a copy: the model has to outlive the Reader.
    const Model& m_;
    std::string what_;
    Forms f_;
    // Lengths of the integer and real parts and the start of the category table; R() and C()
    // depend on them, so read() sets them before the first real is read.
    std::int64_t ilen_ = 0, rlen_ = 0, ctab_ = 0;
    // Set by chain() when it returns false; the caller decides whether that is fatal.
    std::string why_;
};

// Category code of a value: its 1-based rank among the training values, 0 if absent.
int code(const Forms& f, int v, float x) {
    const auto& lv = f.levels[v - 1];
    // The match is exact, which works because both sides are floats holding the same category
    // numbers.
    const auto it = std::lower_bound(lv.begin(), lv.end(), x);
    return (it != lv.end() && *it == x) ? static_cast<int>(it - lv.begin()) + 1 : 0;
}

// An unseen category is outside the subset and therefore inside its complement. With categories 1,
// 2, 3 and flags 1, 0, 1 a value of 2 gives 0, or 1 under the complement, and a value of 9 gives
// the same.
float indicator(const Forms& f, const Category& c, float x) {
    const int k = code(f, c.var, x);
    float u = k == 0 ? 0.0f : c.ind[k - 1];
    if (c.complement) u = (u == 0.0f) ? 1.0f : 0.0f;
    return u;
}

// Multiplies the factors of one term at row i, in single precision and without the coefficient. A
// factor of 0 ends it at once, so the product is 0 even if another factor is NaN; without such a
// zero, a NaN distance passes the test u < 0 and makes the product NaN.
float linear_product(const Forms& f, const LinearTerm& t,
                     const std::vector<std::vector<double>>& x, std::size_t i) {
    float prod = 1.0f;
    for (const Factor& fa : t.chain) {
        const float xv = f.in(fa.var(), x[fa.var() - 1][i]);
        float u;
        if (fa.categorical) {
            u = indicator(f, fa.cat, xv);
        } else {
            const float d = xv - fa.hinge.knot;
            u = fa.hinge.mirrored ? -d : d;
            if (u < 0.0f) u = 0.0f;
        }
        if (u == 0.0f) return 0.0f;
        prod *= u;
    }
    return prod;
}

// A hinge with its corner rounded off: 0 up to a, a cubic between a and b, and the straight line
// through t beyond b. b < a means the mirrored shape, and s flips the comparisons for it. With a =
// 0, t = 1, b = 2, q = 0.25 and c = 0, x = 1 gives 0.25, and both pieces give 1 at x = 2.
float cue(float x, float a, float t, float b, float q, float c) {
    const float s = (b < a) ? -1.0f : 1.0f;
    if (s * a >= s * x) return 0.0f;
    if (s * x < s * b) {
        const float d = x - a;
        return d * d * q + d * d * d * c;
    }
    return s * x - s * t;
}

float cubic_product(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                    std::size_t i) {
    float prod = 1.0f;
    for (const Category& c : t.cats) {
        // The categories act as a gate: one that gives 0 makes the whole term 0, and when there
        // are numeric factors a nonzero prod is not multiplied into the result.
        if (prod == 0.0f) break;
        prod = indicator(f, c, f.in(c.var, x[c.var - 1][i]));
    }
    if (prod == 0.0f || t.factors.empty()) return prod;
    float u = 1.0f;
    for (const CubicFactor& h : t.factors) {
        u *= cue(f.in(h.var, x[h.var - 1][i]), h.a, h.t, h.b, h.q, h.c);
        if (u == 0.0f) break;
    }
    return u;
}

std::vector<int> sorted_unique(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

// A predictor can occur more than once in a chain, and it is listed once here.
std::vector<int> LinearTerm::vars() const {
    std::vector<int> v;
    for (const Factor& f : chain) v.push_back(f.var());
    return sorted_unique(v);
}

std::vector<int> CubicTerm::vars() const {
    std::vector<int> v;
    for (const Category& c : cats) v.push_back(c.var);
    for (const CubicFactor& f : factors) v.push_back(f.var);
    return sorted_unique(v);
}

// Throws Error naming what if the record does not fit the model's predictors and settings.
Forms read_forms(const Model& m, const std::string& what) { return Reader(m, what).read(); }

// Evaluates the form at each row of x, one column per predictor in the model's order, and returns
// it in the response's units with no link function applied. The row count comes from the first
// column, so the others must be as long.
std::vector<double> eval_linear(const Forms& f, const std::vector<std::vector<double>>& x) {
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is kept in double and rounded to float at the end, whereas eval_cubic adds in
        // float throughout; changing either would move the last digits of the predictions.
        double total = f.lin0;
        for (const LinearTerm& t : f.linear) total += t.coef * linear_product(f, t, x, i);
        out[i] = f.y.to_user(static_cast<float>(total));
    }
    return out;
}

std::vector<double> eval_cubic(const Forms& f, const std::vector<std::vector<double>>& x) {
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        float total = f.cub0;
        for (const CubicTerm& t : f.cubic) {
            const float u = cubic_product(f, t, x, i);
            // A term of categories alone adds its coefficient as it is when its gate is open.
            if (t.factors.empty()) {
                if (u != 0.0f) total += t.coef;
            } else {
                total += t.coef * u;
            }
        }
        out[i] = f.y.to_user(total);
    }
    return out;
}

double term_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    // A term's share of the prediction in the response's units. The scale applies but not the
    // shift, which belongs to the sum as a whole and must not be added once per term.
    return f.y.scale * (static_cast<double>(t.coef) * linear_product(f, t, x, i));
}

double basis_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                   std::size_t i) {
    return linear_product(f, t, x, i);
}

// The product as it would be with hinges measured in the user's units. Each numeric factor is a
// distance and takes its predictor's scale: 0.5 under a scale of 1024 becomes 512. Categorical
// factors are flags and take none.
double basis_user(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    double v = linear_product(f, t, x, i);
    for (const Factor& fa : t.chain) {
        if (!fa.categorical) v *= f.x[fa.hinge.var - 1].scale;
    }
    return v;
}

double basis_user(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    double v = cubic_product(f, t, x, i);
    // The rounded hinge is a distance like the plain one, so it takes one factor of the scale, in
    // spite of the squares and cubes inside it.
    for (const CubicFactor& c : t.factors) v *= f.x[c.var - 1].scale;
    return v;
}

double term_value(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    return f.y.scale * (static_cast<double>(t.coef) * cubic_product(f, t, x, i));
}

// ---- text ----

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// to_chars gives the fewest digits that read back as the same double. It writes no end mark, so
// the string ends at r.ptr.
std::string shortest(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string resolved(double v, double span, int digits, const Units& u) {
    // Zero and non-finite values have no usable logarithm.
    if (!std::isfinite(v) || v == 0) return num(v);
    if (!(span > 0)) {
        if (u.identity()) return num(v);
        // The digits the library's single-precision value holds.
        span = std::fabs(v - u.shift);
        // With no span known, the distance from the shift takes its place: under a shift of 1002,
        // 1002.25 is 0.25 away and gets 3 + 1 + 7 = 11 digits. A value equal to the shift leaves
        // nothing to measure and is printed in its shortest exact form.
        digits = 7;
        if (!(span > 0)) return shortest(v);
    }
    const int n = static_cast<int>(std::floor(std::log10(std::fabs(v)))) -
                  static_cast<int>(std::floor(std::log10(span))) + digits;
    char buf[64];
    // At least the 6 digits of num, and at most the 17 that identify any double.
    std::snprintf(buf, sizeof buf, "%.*g", std::clamp(n, 6, 17), v);
    return buf;
}

std::string value_text(const Predictor& p, float v) {
    if (!p.labels.empty()) {
        const int k = static_cast<int>(v);
        // The comparison with v refuses fractions, so 2.5 is not printed as the second label.
        if (k >= 1 && k <= static_cast<int>(p.labels.size()) && static_cast<float>(k) == v) {
            return p.labels[k - 1];
        }
    }
    return num(v);
}

// Gives text such as [color in {red,blue}], or with "not in" for the complement; the values listed
// are the subset's in both cases.
std::string category_text(const Model& m, const Category& c) {
    const Predictor& p = m.predictors[c.var - 1];
    std::string s = "[" + p.name + (c.complement ? " not in {" : " in {");
    for (std::size_t k = 0; k < c.values.size(); ++k) {
        if (k) s += ",";
        s += value_text(p, c.values[k]);
    }
    return s + "}]";
}

namespace {

// A negative number brings its own sign.
std::string signed_num(double v) { return (v >= 0 ? "+" : "") + num(v); }

// A value of predictor v in the user's units, printed to the resolution of its training
// range (see resolved); a value within single-precision rounding of 0 prints as 0.
std::string value_of(const Forms& f, int v, float k) {
    const Units& units = f.x[v - 1];
    const double u = units.to_user(k);
    // Without a training copy, or for a column with a single value, there is no range to measure
    // against, and resolved falls back on the units.
    if (f.hi.empty() || !(f.hi[v - 1] > f.lo[v - 1])) return resolved(u, 0, 6, units);
    const double lo = f.lo[v - 1], hi = f.hi[v - 1];
    // For values of up to 1000 in size the limit is 1000 / 2^22, about 0.00024: anything smaller
    // is rounding left over from the shift.
    if (std::fabs(u) <= std::max(std::fabs(lo), std::fabs(hi)) * 0x1p-22) return "0";
    return resolved(u, hi - lo, 6, units);
}

// x - t without a double sign.
std::string minus(const std::string& x, const std::string& t) {
    return t[0] == '-' ? x + " + " + t.substr(1) : x + " - " + t;
}

bool is_linear(const Model& m, int v) { return std::abs(m.predictors[v - 1].lx) == 3; }

std::string hinge_text(const Model& m, const Forms& f, const Hinge& h) {
    const std::string& name = m.predictors[h.var - 1].name;
    const std::string t = value_of(f, h.var, h.knot);
    if (h.mirrored) return "max(0, " + minus(t, name) + ")";
    // A linear-only predictor enters as x - t above its training minimum t.
    if (is_linear(m, h.var)) return "(" + minus(name, t) + ")";
    return "max(0, " + minus(name, t) + ")";
}

}  // namespace

std::string formula(const Model& m, const Forms& f, const LinearTerm& t) {
    // The hinges are printed in the user's units, so the coefficient has to absorb the scales:
    // with a predictor scale of 1024, a response scale of 1 and a stored coefficient of 2 it
    // prints as 2 / 1024 = 0.00195312.
    double coef = f.y.scale * static_cast<double>(t.coef);
    for (const Factor& fa : t.chain) {
        if (!fa.categorical) coef /= f.x[fa.hinge.var - 1].scale;
    }
    std::string s = signed_num(coef);
    // Root of the chain first: the order in which the factors entered.
    for (auto it = t.chain.rbegin(); it != t.chain.rend(); ++it) {
        s += " * " + (it->categorical ? category_text(m, it->cat) : hinge_text(m, f, it->hinge));
    }
    return s;
}

std::string formula(const Model& m, const Forms& f, const CubicTerm& t) {
    // The same conversion as for a linear term, one division for each numeric factor.
    double coef = f.y.scale * static_cast<double>(t.coef);
    for (const CubicFactor& c : t.factors) coef /= f.x[c.var - 1].scale;
    std::string s = signed_num(coef);
    for (const Category& c : t.cats) s += " * " + category_text(m, c);
    for (const CubicFactor& c : t.factors) {
        const std::string& name = m.predictors[c.var - 1].name;
        const bool left = c.b < c.a;
        const std::string a = value_of(f, c.var, c.a), k = value_of(f, c.var, c.t),
                          b = value_of(f, c.var, c.b);
        // With the three knots equal cue() has no cubic part and returns x - t above the knot, so
        // the simpler text describes the same function.
        if (c.a == c.t && c.t == c.b) {
            // No cubic span: the factor is the plain hinge (a linear predictor's x - t).
            if (!left && is_linear(m, c.var)) {
                s += " * (" + minus(name, k) + ")";
            } else {
                s += " * max(0, " + (left ? minus(k, name) : minus(name, k)) + ")";
            }
        } else {
            // cr is the shape that rises to the right and cl its mirror image; the three numbers
            // are a, t and b of cue() in the user's units.
            s += std::string(" * ") + (left ? "cl(" : "cr(") + name + "; " + a + ", " + k + ", " +
                 b + ")";
        }
    }
    return s;
}

// Takes the predictors of both forms together, since a variable can remain in one and be absent
// from the other; the numbers count from 1.
std::vector<int> used_vars(const Forms& f) {
    std::vector<int> v;
    for (const LinearTerm& t : f.linear) {
        for (int u : t.vars()) v.push_back(u);
    }
    for (const CubicTerm& t : f.cubic) {
        for (int u : t.vars()) v.push_back(u);
    }
    return sorted_unique(v);
}

// Lays out the data as the evaluators want it: one column per predictor in the model's order, with
// labels turned into their numbers. Columns are found by name, so their order in t does not matter
// and extra ones are ignored. notes may be null, in which case unseen labels pass without a
// message.
std::vector<std::vector<double>> predictor_columns(const Model& m, const Data& t,
                                                   std::vector<std::string>* notes) {
    std::vector<std::vector<double>> x;
    for (const Predictor& p : m.predictors) {
        const int col = t.column(p.name);
        if (col < 0) {
            throw Error(t.what() + ": no column '" + p.name + "' (the model needs it)");
        }
        std::map<std::string, double> number;
        // Labels are numbered from 1, the numbering read_ctab requires of the record's categories.
        for (std::size_t k = 0; k < p.labels.size(); ++k) number.emplace(p.labels[k], k + 1.0);
        std::vector<double> v(t.rows());
        std::set<std::string> unseen;
        std::size_t unseen_rows = 0;
        for (std::size_t i = 0; i < t.rows(); ++i) {
            if (t.is_missing(i, col)) {
                // Without a value stored for missing cells the cell becomes NaN, and what follows
                // depends on the terms that use the predictor.
                v[i] = p.missing ? *p.missing : std::numeric_limits<double>::quiet_NaN();
            } else if (p.labels.empty()) {
                v[i] = t.single(i, col);
            } else {
                const std::string cell = t.text(i, col);
                const auto it = number.find(cell);
                // 0 is not the number of a label, so code() finds no match and the row counts as
                // an unseen category.
                v[i] = it == number.end() ? 0.0 : it->second;
                if (it == number.end()) {
                    unseen.insert(cell);
                    ++unseen_rows;
                }
            }
        }
        if (notes && unseen_rows > 0) {
            std::string list;
            for (const std::string& u : unseen) {
                // The set gives each label once and in sorted order. The length is tested before
                // adding, so the list can run past 60 characters by one label before it is cut.
                if (list.size() > 60) {
                    list += ", ...";
                    break;
                }
                list += (list.empty() ? "" : ", ") + u;
            }
            notes->push_back(t.what() + ": column '" + p.name + "': " + std::to_string(unseen_rows) +
                             " rows hold " + std::to_string(unseen.size()) +
                             " labels the fit never saw (" + list +
                             "); they predict as an unseen category");
        }
        x.push_back(std::move(v));
    }
    return x;
}

}  // namespace spline
