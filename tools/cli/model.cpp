/*
 * Converts a fitted model between memory and a JSON file, and unpacks its two flat numeric arrays
 * into terms that can be evaluated or printed. Loading checks the JSON shape and value ranges; the
 * packed layout is checked later, when read_forms runs a Reader over rmodel and imodel. The
 * resulting Forms holds a linear and a cubic list of terms, which the eval, term_value and formula
 * functions consume. Predictor numbers are 1-based throughout, so column v of the data is x[v-1],
 * and predictor_columns builds x in that same order from a table. Failures are reported as Error
 * with the path or caller's label in front.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "error.h"

namespace cli {

using nlohmann::json;

namespace {

const char* kFormat = "zarn36-model";
const int kVersion = 1;

// Non-finite reals (a logistic constant of an all-0 response is -inf) travel as text.
json real(double v) {
    // The JSON library would write a NaN or infinity as null, which real_of rejects, so these
    // three values become strings that real_of maps back.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Accepts a plain number or one of the three strings that real() writes; anything else, null
// included, raises an error that begins with the caller's description.
double real_of(const json& j, const std::string& what) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    throw Error(what + ": not a number");
}

// These two spellings are part of the file format: model_from_json accepts exactly them, so both
// places have to change together.
const char* role_name(Role r) { return r == Role::categorical ? "categorical" : "ordinal"; }

}  // namespace

std::string to_json(const Model& m) {
    json j;
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["response"] = m.response;
    // Unweighted models store an explicit null; the loader takes null and a missing key alike as
    // no weights.
    j["weights"] = m.weights.empty() ? json(nullptr) : json(m.weights);
    json preds = json::array();
    for (const Predictor& p : m.predictors) {
        json q = {{"name", p.name}, {"role", role_name(p.role)}, {"lx", p.lx}};
        if (!p.labels.empty()) q["labels"] = p.labels;
        preds.push_back(q);
    }
    j["predictors"] = preds;
    const Settings& s = m.settings;
    j["settings"] = {{"nk", s.nk},   {"mi", s.mi},     {"speed", s.speed}, {"logistic", s.logistic},
                     {"df", s.df},   {"nxv", s.nxv},   {"seed", s.seed},   {"fv", s.fv},
                     {"ic", s.ic},   {"ms", s.ms}};
    j["status"] = m.status;
    json r = json::array();
    for (double v : m.rmodel) r.push_back(real(v));
    j["rmodel"] = r;
    json ints = json::array();
    // The integers are held as doubles in memory, so the cast makes them print without a decimal
    // point.
    for (double v : m.imodel) ints.push_back(static_cast<long long>(v));
    j["imodel"] = ints;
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
    static const char* order[] = {"format", "version",  "response", "weights", "predictors",
                                  "settings", "status", "rmodel", "imodel", "training"};
    // The JSON object sorts its keys by name, so the text is assembled by hand to follow the order
    // list. A new top-level field must be added to that list as well, or it is silently left out
    // of the file.
    std::string out = "{";
    const char* sep = "\n";
    for (const char* key : order) {
        if (!j.contains(key)) continue;
        out += sep + json(key).dump() + ": " + j[key].dump();
        sep = ",\n";
    }
    return out + "\n}\n";
}

Model model_from_json(const std::string& text, const std::string& path) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser reports a byte offset; turn it into line and column.
        std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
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
    Model m;
    // Looks up a required top-level key and names it in the error. It also covers a document whose
    // root is not an object, such as a bare array.
    auto field = [&](const char* name) -> const json& {
        if (!j.is_object() || !j.contains(name)) {
            throw Error(path + ": not a model file (no \"" + std::string(name) + "\")");
        }
        return j.at(name);
    };
    try {
        if (field("format") != kFormat) throw Error(path + ": not a model file (format)");
        // The version is tested before the other fields are read, so a file of another version
        // gets this message instead of a complaint about some field.
        if (field("version") != kVersion) {
            throw Error(path + ": model file version " + field("version").dump() +
                        " is not supported");
        }
        m.response = field("response").get<std::string>();
        if (j.contains("weights") && j["weights"].is_string()) m.weights = j["weights"];
        for (const json& q : field("predictors")) {
            Predictor p;
            p.name = q.at("name").get<std::string>();
            const std::string role = q.at("role").get<std::string>();
            // Needed before the conversion below, which would otherwise turn any unknown role into
            // ordinal.
            if (role != "ordinal" && role != "categorical") {
                throw Error(path + ": predictor " + p.name + ": unknown role '" + role + "'");
            }
            p.role = role == "categorical" ? Role::categorical : Role::ordinal;
            p.lx = q.at("lx").get<int>();
            if (q.contains("labels")) p.labels = q["labels"].get<std::vector<std::string>>();
            m.predictors.push_back(p);
        }
        const json& s = field("settings");
        Settings& t = m.settings;
        t.nk = s.at("nk");
        t.mi = s.at("mi");
        t.speed = s.at("speed");
        t.logistic = s.at("logistic");
        t.df = s.at("df");
        t.nxv = s.at("nxv");
        t.seed = s.at("seed");
        t.fv = s.at("fv");
        t.ic = s.at("ic");
        t.ms = s.at("ms");
        // Status is optional and falls back to 0, unlike the fields fetched through field().
        m.status = j.value("status", 0);
        int k = 0;
        for (const json& v : field("rmodel")) {
            m.rmodel.push_back(real_of(v, path + ": rmodel entry " + std::to_string(++k)));
        }
        for (const json& v : field("imodel")) {
            const double d = v.get<double>();
            // Reader casts these doubles to integers and uses them as array positions, so
            // fractions and values beyond plus or minus 2147483647 are refused here.
            if (d != std::trunc(d) || std::fabs(d) > 2147483647.0) {
                throw Error(path + ": imodel holds a value that is not a 32-bit integer");
            }
            m.imodel.push_back(d);
        }
        if (j.contains("training")) {
            const json& tr = j["training"];
            Training t;
            for (const json& col : tr.at("x")) t.x.push_back(col.get<std::vector<double>>());
            t.y = tr.at("y").get<std::vector<double>>();
            t.w = tr.at("w").get<std::vector<double>>();
            // There must be one column per predictor, and each column and the weights must be as
            // long as y, so later code can index them all by the same row number.
            bool ok = t.x.size() == m.predictors.size() && t.w.size() == t.y.size();
            for (const auto& col : t.x) ok = ok && col.size() == t.y.size();
            if (!ok) throw Error(path + ": training data of unequal lengths");
            m.training = std::move(t);
        }
    } catch (const json::exception& e) {
        // Wrong types and missing nested keys surface as library exceptions; they are rethrown
        // with the path so callers deal with one error type.
        throw Error(path + ": not a valid model file: " + e.what());
    }
    return m;
}

Model load_model(const std::string& path) {
    // Binary mode keeps line endings untouched, so the parser's byte offset counts the same bytes
    // as the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot open the model file");
    std::ostringstream s;
    s << in.rdbuf();
    return model_from_json(s.str(), path);
}

void save_model(const Model& m, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw Error(path + ": cannot write the model file");
    out << to_json(m);
    if (!out) throw Error(path + ": cannot write the model file");
}

// ---- the record as terms ----

namespace {

// Whole numbers stored in single precision decode as the truncation of value + 0.1.
int decode(float v) {
    // The 0.1 absorbs small rounding errors below a whole number: 2.99 becomes 3.09 and decodes as
    // 3. NaN and out-of-range values fail the negated test and give -1, which the callers' lower
    // bounds reject.
    const double d = static_cast<double>(v) + 0.1;
    if (!(d > -2147483648.0 && d < 2147483647.0)) return -1;
    return static_cast<int>(d);
}
// The sign of a stored variable number is a flag, so it is dropped before decoding. Without this,
// -3 would become -2.9 and truncate to -2.
int decode_var(float v) { return decode(std::fabs(v)); }

// Unpacks one model record into Forms, checking positions as it goes. Positions are 1-based. The
// order inside read() matters: rlen_ and ctab_ must be set before R and C are used, and the
// category lists must be filled before terms are read, because is_cat and category depend on them.
// It keeps a reference to the model, which must outlive it.
class Reader {
public:
    Reader(const Model& m, const std::string& what) : m_(m), what_(what) {}

    Forms read() {
        const auto& im = m_.imodel;
        // I() does no bounds check of its own, so the 15 header entries must exist before the
        // first one is read.
        if (im.size() < 15) bad("the integer part is shorter than its header");
        f_.p = static_cast<int>(m_.predictors.size());
        const std::int64_t nk = I(5), mi = I(6);
        if (I(4) != f_.p) bad("the record is for " + std::to_string(I(4)) + " predictors, not " +
                              std::to_string(f_.p));
        // Bounding both sizes first keeps the 64-bit products below far from overflow.
        if (nk < 0 || mi < 0 || nk > 100000 || mi > 1000) bad("nk or mi out of range");
        f_.nk = static_cast<int>(nk);
        // Table starts that follow from nk and mi alone, for header positions 7 to 15. With nk = 2
        // and mi = 1 they are 16, 26, 30, 42, 1, 2, 12, 13 and 25. The stored header has to agree
        // exactly, since the readers use these starts as table limits.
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
        // Last position of the variable table, which has nk * mi entries. For nk = 2 and mi = 1
        // this is 43, so that table covers 42 and 43.
        ilen_ = 21 + nk * (8 + 3 * mi);
        if (I(2) != ilen_ || static_cast<std::int64_t>(im.size()) < ilen_) {
            bad("the integer part has the wrong length");
        }
        rlen_ = I(1);
        ctab_ = I(15);
        // The category table opens with 2p + 1 entries, so the real part must reach at least ctab_
        // + 2p. The array itself may be longer than the recorded length, but not shorter.
        if (rlen_ < ctab_ + 2 * f_.p || static_cast<std::int64_t>(m_.rmodel.size()) < rlen_) {
            bad("the real part has the wrong length");
        }
        read_ctab();
        f_.lin0 = R(1);
        f_.cub0 = R(I(13));
        // Position 6 is the fifth field of the first linear row, which exists only when nk is
        // above 0.
        f_.charge = nk > 0 ? R(2 + 4) : 0.0f;
        read_linear();
        read_cubic();
        return f_;
    }

private:
    [[noreturn]] void bad(const std::string& why) const {
        throw Error(what_ + ": bad model record: " + why);
    }
    std::int64_t I(std::int64_t k) const { return static_cast<std::int64_t>(m_.imodel[k - 1]); }
    // Checks against the recorded length rather than the array size, and narrows to single
    // precision, the precision in which terms are later evaluated.
    float R(std::int64_t k) const {
        if (k < 1 || k > rlen_) bad("a position outside the real part");
        return static_cast<float>(m_.rmodel[k - 1]);
    }
    // Position k counted from the start of the category table; ctab_len() is the largest valid k.
    float C(std::int64_t k) const { return R(ctab_ + k - 1); }
    std::int64_t ctab_len() const { return rlen_ - ctab_ + 1; }

    // Entries 2v and 2v + 1 give the first and last position of predictor v's sorted values, and a
    // first position of 0 marks a predictor without categories. With p = 3 the pointers end at
    // entry 7, so lists may start at 8.
    void read_ctab() {
        f_.levels.assign(f_.p, {});
        for (int v = 1; v <= f_.p; ++v) {
            if (C(2 * v) == 0.0f) continue;
            const int first = decode(C(2 * v)), last = decode(C(2 * v + 1));
            // Requiring last >= first guarantees a categorical predictor at least one level, which
            // is_cat relies on to tell the two kinds apart.
            if (first < 2 * f_.p + 2 || last < first || last > ctab_len()) {
                bad("category list of predictor " + std::to_string(v));
            }
            for (int k = first; k <= last; ++k) f_.levels[v - 1].push_back(C(k));
            // code() finds values by binary search, which gives wrong answers on an unsorted list.
            if (!std::is_sorted(f_.levels[v - 1].begin(), f_.levels[v - 1].end())) {
                bad("category list of predictor " + std::to_string(v) + " is not sorted");
            }
        }
    }

    // Reads one flag per level of v from entries s + 1 onwards; entry s itself is not read. With
    // levels 1, 3, 7 and flags 0, 1, 1, values becomes 3, 7 while ind keeps all three flags. The
    // complement is only recorded here, and is applied by indicator().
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

    bool is_cat(int v) const { return !f_.levels[v - 1].empty(); }

    void read_linear() {
        // Field `field` of linear row m. Rows are five wide and start at position 2, after the
        // constant, so field 1 of row 2 is at position 7.
        auto tb = [&](int field, int m) { return R(2 + 5 * (m - 1) + field - 1); };
        for (int m = 1; m <= f_.nk; ++m) {
            // A row with a zero coefficient yields no term of its own, but other rows can still
            // pass through it as a parent.
            if (tb(1, m) == 0.0f) continue;
            LinearTerm t;
            t.row = m;
            t.coef = tb(1, m);
            // Collects the row's own factor, then its parent's, and so on until parent 0. If row 3
            // has parent 1 and row 1 has parent 0, the chain holds the factors of rows 3 and 1 in
            // that order.
            for (int r = m; r > 0;) {
                const int v = decode_var(tb(2, r));
                if (v < 1 || v > f_.p) bad("term " + std::to_string(m) + " names no predictor");
                Factor fa;
                if (is_cat(v)) {
                    // For a categorical factor the third field is a subset position and a negative
                    // variable number means the complement; for a hinge the same field is the knot
                    // and the sign means mirrored.
                    fa.categorical = true;
                    fa.cat = category(v, tb(2, r) < 0.0f, decode(tb(3, r)));
                } else {
                    fa.hinge = {v, tb(2, r) < 0.0f, tb(3, r)};
                }
                t.chain.push_back(fa);
                const int parent = decode(tb(4, r));
                // A parent must come strictly before its row, which is what makes this walk end.
                if (parent < 0 || parent >= r) bad("parent of row " + std::to_string(r));
                r = parent;
            }
            f_.linear.push_back(t);
        }
    }

    // Walks the family tables with the evaluator's cursors, every read inside its table.
    void read_cubic() {
        const std::int64_t fam = I(7), fcat = I(8), fsub = I(9), fvar = I(10);
        const std::int64_t cub = I(14);
        const std::int64_t cub_len = ctab_ - cub;
        // Reads one integer after checking it against the half-open range of its table, so a bad
        // count or pointer cannot stray into the neighbouring table.
        auto in = [&](std::int64_t pos, std::int64_t lo, std::int64_t hi, const char* what) {
            if (pos < lo || pos >= hi) bad(std::string("the ") + what + " table overruns");
            return I(pos);
        };
        auto cubv = [&](std::int64_t k) {
            if (k < 1 || k > cub_len) bad("a position outside the cubic coefficients");
            return R(cub + k - 1);
        };
        // e counts subfamilies and k points at the next unread cubic coefficient. Both run on
        // across families, so families must be handled in stored order and none that has
        // subfamilies may be skipped.
        std::int64_t e = 1, k = 1;
        for (std::int64_t g = 1;; ++g) {
            const std::int64_t at = fam + 5 * (g - 1);
            const std::int64_t ncat = in(at, fam, fcat, "family");
            // A negative category count is the end marker; without one the loop runs into the
            // table limit and reports an error.
            if (ncat < 0) break;
            const std::int64_t first = in(at + 1, fam, fcat, "family");
            const std::int64_t nsub = in(at + 2, fam, fcat, "family");
            std::vector<Category> cats;
            for (std::int64_t r = first; r < first + ncat; ++r) {
                const std::int64_t pos = fcat + 2 * (r - 1);
                const std::int64_t sv = in(pos, fcat, fsub, "categorical factor");
                const std::int64_t s = in(pos + 1, fcat, fsub, "categorical factor");
                const std::int64_t v = sv < 0 ? -sv : sv;
                if (v < 1 || v > f_.p || !is_cat(static_cast<int>(v))) {
                    bad("a categorical factor names no categorical predictor");
                }
                cats.push_back(category(static_cast<int>(v), sv < 0, static_cast<int>(s)));
            }
            if (ncat == 0 && nsub <= 0) continue;
            // A negative third field marks a family made of categories only, and its absolute
            // value is the position of the single coefficient. It does not move e or k.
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
                // These limits also keep 5 * l * nt small enough for the position arithmetic
                // below.
                if (l < 1 || nt < 1 || l > 1000 || nt > f_.nk) bad("a subfamily size");
                std::vector<int> vars;
                for (std::int64_t h = 0; h < l; ++h) {
                    const std::int64_t v = in(fvar + vpos - 1 + h, fvar, ilen_ + 1, "variable");
                    if (v < 1 || v > f_.p || is_cat(static_cast<int>(v))) {
                        bad("a cubic factor names no ordinal predictor");
                    }
                    vars.push_back(static_cast<int>(v));
                }
                // A subfamily stores 5 * l columns of nt numbers, then nt coefficients. With k =
                // 1, l = 2 and nt = 3, b is 30, the coefficients are at 31 to 33 and the next
                // subfamily starts at 34.
                const std::int64_t b = k + 5 * l * nt - 1;
                auto block = [&](std::int64_t j, std::int64_t col) {
                    return cubv(k + (col - 1) * nt + (j - 1));
                };
                for (std::int64_t j = 1; j <= nt; ++j) {
                    CubicTerm t;
                    t.coef = cubv(b + j);
                    t.cats = cats;
                    for (std::int64_t h = 1; h <= l; ++h) {
                        // Columns are grouped by parameter, each group holding l columns, so
                        // factor h takes column h of every group. The second group is passed
                        // before the first.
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

    const Model& m_;
    std::string what_;
    Forms f_;
    std::int64_t ilen_ = 0, rlen_ = 0, ctab_ = 0;
};

// Category code of a value: its 1-based rank among the training values, 0 if absent.
int code(const Forms& f, int v, float x) {
    const auto& lv = f.levels[v - 1];
    const auto it = std::lower_bound(lv.begin(), lv.end(), x);
    return (it != lv.end() && *it == x) ? static_cast<int>(it - lv.begin()) + 1 : 0;
}

float indicator(const Forms& f, const Category& c, float x) {
    const int k = code(f, c.var, x);
    // A value absent from training is in no subset, so it gives 0, and therefore 1 for a
    // complement.
    float u = k == 0 ? 0.0f : c.ind[k - 1];
    if (c.complement) u = (u == 0.0f) ? 1.0f : 0.0f;
    return u;
}

// Multiplies the factors of a chain for row i, stopping at the first zero. A hinge with knot 2
// gives 3 at x = 5, and its mirrored form gives 0 there.
float linear_product(const Forms& f, const LinearTerm& t,
                     const std::vector<std::vector<double>>& x, std::size_t i) {
    float prod = 1.0f;
    for (const Factor& fa : t.chain) {
        const float xv = static_cast<float>(x[fa.var() - 1][i]);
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

// Smoothed hinge: 0 up to a, a cubic between a and b, then the straight line from t. The sign s
// flips the comparisons when b lies left of a. With a = 1, t = 2, b = 3, x = 5 gives 3; with a =
// 3, t = 2, b = 1, x = 0 gives 2.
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
        if (prod == 0.0f) break;
        // The categories act as a gate: a zero stops the term, and once all pass, the indicators
        // are not multiplied into the product of the cubic factors.
        prod = indicator(f, c, static_cast<float>(x[c.var - 1][i]));
    }
    if (prod == 0.0f || t.factors.empty()) return prod;
    float u = 1.0f;
    for (const CubicFactor& h : t.factors) {
        u *= cue(static_cast<float>(x[h.var - 1][i]), h.a, h.t, h.b, h.q, h.c);
        if (u == 0.0f) break;
    }
    return u;
}

// The same predictor can occur in several factors of one term, for example with different knots,
// so duplicates are removed.
std::vector<int> sorted_unique(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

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

Forms read_forms(const Model& m, const std::string& what) { return Reader(m, what).read(); }

// The row count comes from the first column, so the other columns must be at least as long; with
// no columns the result is empty. The sum runs in double and is rounded to single precision only
// at the end.
std::vector<double> eval_linear(const Forms& f, const std::vector<std::vector<double>>& x) {
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double total = f.lin0;
        for (const LinearTerm& t : f.linear) total += t.coef * linear_product(f, t, x, i);
        out[i] = static_cast<float>(total);
    }
    return out;
}

std::vector<double> eval_cubic(const Forms& f, const std::vector<std::vector<double>>& x) {
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Unlike the linear sum, this one is accumulated in single precision, so the order of the
        // terms can affect the last digits.
        float total = f.cub0;
        for (const CubicTerm& t : f.cubic) {
            const float u = cubic_product(f, t, x, i);
            // A term with categories only adds its whole coefficient when the gate is open,
            // whatever nonzero value the indicator has.
            if (t.factors.empty()) {
                if (u != 0.0f) total += t.coef;
            } else {
                total += t.coef * u;
            }
        }
        out[i] = total;
    }
    return out;
}

double term_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    return static_cast<double>(t.coef) * linear_product(f, t, x, i);
}

double basis_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                   std::size_t i) {
    return linear_product(f, t, x, i);
}

double term_value(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i) {
    return static_cast<double>(t.coef) * cubic_product(f, t, x, i);
}

// ---- text ----

std::string num(double v) {
    // Six significant digits, for display only: 1234567 prints as 1.23457e+06, so the text cannot
    // be used to restore a model.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string value_text(const Predictor& p, float v) {
    if (!p.labels.empty()) {
        // Labels are numbered from 1, so value 2 shows the second label. Zero, fractions and
        // numbers past the last label fall through to plain numeric text.
        const int k = static_cast<int>(v);
        if (k >= 1 && k <= static_cast<int>(p.labels.size()) && static_cast<float>(k) == v) {
            return p.labels[k - 1];
        }
    }
    return num(v);
}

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

// Negative numbers already bring their own sign from num(), so only the plus is added.
std::string signed_num(double v) { return (v >= 0 ? "+" : "") + num(v); }

std::string hinge_text(const Model& m, const Hinge& h) {
    const std::string& name = m.predictors[h.var - 1].name;
    return h.mirrored ? "max(0, " + num(h.knot) + " - " + name + ")"
                      : "max(0, " + name + " - " + num(h.knot) + ")";
}

}  // namespace

std::string formula(const Model& m, const LinearTerm& t) {
    std::string s = signed_num(t.coef);
    // Root of the chain first: the order in which the factors entered.
    for (auto it = t.chain.rbegin(); it != t.chain.rend(); ++it) {
        s += " * " + (it->categorical ? category_text(m, it->cat) : hinge_text(m, it->hinge));
    }
    return s;
}

std::string formula(const Model& m, const CubicTerm& t) {
    std::string s = signed_num(t.coef);
    for (const Category& c : t.cats) s += " * " + category_text(m, c);
    for (const CubicFactor& f : t.factors) {
        const std::string& name = m.predictors[f.var - 1].name;
        // The same test as in cue(), so the printed cl or cr matches the direction in which the
        // term is evaluated.
        const bool left = f.b < f.a;
        s += std::string(" * ") + (left ? "cl(" : "cr(") + name + "; " + num(f.a) + ", " +
             num(f.t) + ", " + num(f.b) + ")";
    }
    return s;
}

// Builds the x that the evaluators expect, one column per predictor in model order whatever the
// table's column order. Extra table columns are ignored, and a missing one is an error.
std::vector<std::vector<double>> predictor_columns(const Model& m, const Table& t) {
    std::vector<std::vector<double>> x;
    for (const Predictor& p : m.predictors) {
        const int col = t.column(p.name);
        if (col < 0) {
            throw Error(t.path + ": no column '" + p.name + "' (the model needs it)");
        }
        std::map<std::string, double> number;
        // Maps labels to 1, 2, 3 and so on, the numbering value_text reverses. If a label is
        // repeated, emplace keeps the first number.
        for (std::size_t k = 0; k < p.labels.size(); ++k) number.emplace(p.labels[k], k + 1.0);
        std::vector<double> v(t.rows.size());
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            if (p.labels.empty()) {
                v[i] = t.single(i, col);
            } else {
                const auto it = number.find(t.rows[i][col]);
                // An unknown label becomes 0, which no label uses, so scoring goes on instead of
                // failing.
                v[i] = it == number.end() ? 0.0 : it->second;
            }
        }
        x.push_back(std::move(v));
    }
    return x;
}

}  // namespace cli
