#include "plot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <thread>

#include "error.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

// Text as SVG character data; control characters, which XML does not allow, become U+FFFD.
std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            o += "\uFFFD";
            continue;
        }
        switch (c) {
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '&': o += "&amp;"; break;
            case '"': o += "&quot;"; break;
            default: o += c;
        }
    }
    return o;
}

std::string f2(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// One axis: data range onto a pixel range.
struct Axis {
    double lo, hi, p0, p1;
    double at(double v) const {
        return hi == lo ? (p0 + p1) / 2 : p0 + (v - lo) / (hi - lo) * (p1 - p0);
    }
};

// Widens a range to its outer ticks (and a flat range to a unit one).
void pad(double& lo, double& hi) {
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    const auto t = ticks(lo, hi);
    if (t.size() >= 2) {
        const double step = t[1] - t[0];
        lo = std::floor(lo / step + 1e-9) * step;
        hi = std::ceil(hi / step - 1e-9) * step;
    }
}

double tick_step(const std::vector<double>& t) { return t.size() >= 2 ? t[1] - t[0] : 1.0; }

// A value that is not a number (no colour span, or a prediction that is not finite) is grey.
std::string rgb(const double (*stops)[3], int n, double u) {
    if (std::isnan(u)) return "#bdbdbd";
    u = std::clamp(u, 0.0, 1.0) * (n - 1);
    const int k = std::min(static_cast<int>(u), n - 2);
    const double a = u - k;
    char b[16];
    auto mix = [&](int c) {
        return static_cast<int>(stops[k][c] + a * (stops[k + 1][c] - stops[k][c]) + 0.5);
    };
    std::snprintf(b, sizeof b, "#%02x%02x%02x", mix(0), mix(1), mix(2));
    return b;
}

// Sequential scale from pale yellow through green to dark blue, u in 0..1.
std::string sequential(double u) {
    static const double stops[][3] = {
        {255, 255, 204}, {161, 218, 180}, {65, 182, 196}, {44, 127, 184}, {37, 52, 148}};
    return rgb(stops, 5, u);
}

// Diverging scale, blue below the middle (u = 0.5), near white at it, red above.
std::string diverging(double u) {
    static const double stops[][3] = {{33, 102, 172},  {103, 169, 207}, {209, 229, 240},
                                      {247, 247, 247}, {253, 219, 199}, {239, 138, 98},
                                      {178, 24, 43}};
    return rgb(stops, 7, u);
}

// Labelled categories at each end of a bar chart that cannot label them all.
constexpr std::size_t max_end_bars = 10;
// The most categories drawn as lines against an ordinal variable; more make a heat map.
constexpr std::size_t max_lines = 12;

// How near a data row must lie to a map cell, as a share of each ordinal range.
constexpr double reach = 0.1;

const char* const far_fill = "#bdbdbd";
const char* const linear_colour = "#1f5fa8";
const char* const cubic_colour = "#d9541e";

class Svg {
public:
    Svg(int w, int h) : w_(w), h_(h) {}
    void line(double x1, double y1, double x2, double y2, const std::string& style) {
        s_ << "<line x1=\"" << f2(x1) << "\" y1=\"" << f2(y1) << "\" x2=\"" << f2(x2) << "\" y2=\""
           << f2(y2) << "\" style=\"" << style << "\"/>\n";
    }
    void rect(double x, double y, double w, double h, const std::string& fill,
              const std::string& extra = "") {
        s_ << "<rect x=\"" << f2(x) << "\" y=\"" << f2(y) << "\" width=\"" << f2(w)
           << "\" height=\"" << f2(h) << "\" fill=\"" << fill << "\" " << extra << "/>\n";
    }
    void text(double x, double y, const std::string& t, const std::string& anchor = "middle",
              int size = 12, double rotate = 0, const std::string& fill = "") {
        s_ << "<text x=\"" << f2(x) << "\" y=\"" << f2(y) << "\" font-size=\"" << size
           << "\" text-anchor=\"" << anchor << "\"";
        if (!fill.empty()) s_ << " fill=\"" << fill << "\"";
        if (rotate != 0)
            s_ << " transform=\"rotate(" << rotate << " " << f2(x) << " " << f2(y) << ")\"";
        s_ << ">" << esc(t) << "</text>\n";
    }
    void path(const std::vector<std::pair<double, double>>& pts, const std::string& style,
              const std::string& extra = "") {
        if (pts.empty()) return;
        s_ << "<path d=\"";
        for (std::size_t k = 0; k < pts.size(); ++k) {
            s_ << (k ? " L" : "M") << f2(pts[k].first) << " " << f2(pts[k].second);
        }
        s_ << "\" style=\"fill:none;" << style << "\"" << (extra.empty() ? "" : " " + extra)
           << "/>\n";
    }
    // The region between a line through pts and the level y = base.
    void area(const std::vector<std::pair<double, double>>& pts, double base,
              const std::string& fill, const std::string& extra = "") {
        if (pts.empty()) return;
        s_ << "<path d=\"M" << f2(pts.front().first) << " " << f2(base);
        for (const auto& p : pts) s_ << " L" << f2(p.first) << " " << f2(p.second);
        s_ << " L" << f2(pts.back().first) << " " << f2(base) << " Z\" fill=\"" << fill << "\" "
           << extra << "/>\n";
    }
    // A rectangle that clips what names it with clip-path="url(#id)".
    void clip(const std::string& id, double x, double y, double w, double h) {
        s_ << "<clipPath id=\"" << id << "\"><rect x=\"" << f2(x) << "\" y=\"" << f2(y)
           << "\" width=\"" << f2(w) << "\" height=\"" << f2(h) << "\"/></clipPath>\n";
    }
    void height(int h) { h_ = h; }
    void save(const std::string& path) const {
        std::ostringstream o;
        o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w_ << "\" height=\"" << h_
          << "\" viewBox=\"0 0 " << w_ << " " << h_ << "\" font-family=\"sans-serif\">\n"
          << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
          << s_.str() << "</svg>\n";
        write_output(path, o.str());
    }

private:
    int w_, h_;
    std::ostringstream s_;
};

// A predictor's axis: grid points over the data range of an ordinal one, the training
// values of a categorical one.
struct VarAxis {
    int var;
    bool cat;
    std::vector<double> values;
    double lo, hi;  // data range
    Axis pixels(double p0, double p1) const {
        return cat ? Axis{-0.5, values.size() - 0.5, p0, p1} : Axis{lo, hi, p0, p1};
    }
};

VarAxis var_axis(const Forms& f, const Training& t, int v, int points) {
    Grid g = grid(f, t, v, points);
    return {v, g.categorical, std::move(g.values), g.lo, g.hi};
}

// Rough width in pixels of a text at a font size.
double text_width(const std::string& s, int size) {
    return 0.6 * size * static_cast<double>(s.size());
}

// A text cut to at most n bytes: its start and end with an ellipsis between them (labels
// that share a start, or an end, stay apart), never inside a UTF-8 character.
std::string shorten(const std::string& t, std::size_t n) {
    if (t.size() <= n) return t;
    auto inside = [&](std::size_t k) {
        return k < t.size() && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80;
    };
    const std::size_t keep = n > 3 ? n - 3 : 0;
    std::size_t head = keep - keep / 2, tail = t.size() - keep / 2;
    while (head > 0 && inside(head)) --head;
    while (inside(tail)) ++tail;
    return t.substr(0, head) + "\u2026" + t.substr(tail);
}

// The most bytes of a category's label.
constexpr std::size_t label_bytes = 24;

// A label slanted at 40 degrees that ends at its tick at x = at, cut so that it does not
// leave the picture on the left.
std::string slant_fit(const std::string& t, double at) {
    const double room = (at - 5) / std::cos(40 * std::numbers::pi / 180);
    return shorten(t, static_cast<std::size_t>(std::max(1.0, room / text_width("0", 11))));
}

// What a plot shows, in words.
struct Labels {
    std::string title, note, value;  // value: the quantity on the value axis or colour bar
};

// A data column's values as tick marks on an axis, one per pixel position.
void rug(Svg& s, const Axis& a, const std::vector<double>& col, bool vertical, double base) {
    std::set<long> seen;
    for (double v : col) {
        const double p = a.at(v);
        if (!std::isfinite(p) || !seen.insert(std::lround(p * 2)).second) continue;
        if (vertical) {
            s.line(base, p, base + 6, p, "stroke:#555;stroke-opacity:0.5");
        } else {
            s.line(p, base, p, base - 6, "stroke:#555;stroke-opacity:0.5");
        }
    }
}

double axis_offset(const Axis& a, const VarAxis* va) {
    return va && va->cat ? 0 : tick_offset(ticks(a.lo, a.hi));
}

// An axis title with the offset its tick labels leave out, e.g. "t − 1.7e+09".
std::string with_offset(const std::string& name, double offset) {
    if (offset == 0) return name;
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", std::fabs(offset));
    return name + (offset > 0 ? " \u2212 " : " + ") + b;
}

// The labelled positions of an axis: round ticks of an ordinal range, every category of
// a categorical one (every k-th when they would crowd into less than min_room pixels).
struct Mark {
    double at;
    std::string text;
};

std::vector<Mark> marks(const Axis& a, const VarAxis* va, const Model& m, double min_room) {
    std::vector<Mark> out;
    if (!va || !va->cat) {
        const auto t = ticks(a.lo, a.hi);
        const double offset = tick_offset(t);
        for (double v : t) out.push_back({a.at(v), tick_text(v - offset, tick_step(t))});
        return out;
    }
    const std::size_t n = va->values.size();
    const double room = std::fabs(a.p1 - a.p0) / static_cast<double>(std::max<std::size_t>(n, 1));
    const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil(min_room / room)));
    const Predictor& p = m.predictors[va->var - 1];
    for (std::size_t k = 0; k < n; k += every) {
        out.push_back({a.at(static_cast<double>(k)),
                       shorten(value_text(p, static_cast<float>(va->values[k])), label_bytes)});
    }
    return out;
}

double widest(const std::vector<Mark>& ms, int size) {
    double w = 0;
    for (const Mark& k : ms) w = std::max(w, text_width(k.text, size));
    return w;
}

// Distance along the axis between labels slanted at 40 degrees that keeps 11-pixel text
// lines apart.
constexpr double slant_room = 18;

// Labels that do not fit side by side are drawn at a slant, thinned to slant_room apart;
// returns the depth the labels take below the axis.
double x_axis(Svg& s, const Axis& ax, double y, const VarAxis& va, const Model& m) {
    s.line(ax.p0, y, ax.p1, y, "stroke:black");
    auto ms = marks(ax, &va, m, 12);
    auto spacing = [&] {
        return ms.size() > 1 ? std::fabs(ms[1].at - ms[0].at) : std::fabs(ax.p1 - ax.p0);
    };
    const bool slant = va.cat && widest(ms, 11) > spacing() - 4;
    if (slant && spacing() < slant_room) ms = marks(ax, &va, m, slant_room);
    if (slant) {
        for (Mark& k : ms) k.text = slant_fit(k.text, k.at);
    }
    const double wide = widest(ms, 11);
    for (const Mark& k : ms) {
        s.line(k.at, y, k.at, y + 5, "stroke:black");
        if (slant) {
            s.text(k.at + 3, y + 14, k.text, "end", 11, -40);
        } else {
            s.text(k.at, y + 18, k.text, "middle", va.cat ? 11 : 12);
        }
    }
    return slant ? 14 + 0.64 * wide : 22;
}

// Ticks, and their labels when labelled; returns the width the labels take left of it.
double y_axis(Svg& s, const Axis& ay, double x, const VarAxis* va, const Model& m,
              bool labelled = true) {
    s.line(x, ay.p0, x, ay.p1, "stroke:black");
    const auto ms = marks(ay, va, m, 14);
    const int size = va && va->cat ? 11 : 12;
    for (const Mark& k : ms) {
        s.line(x - 5, k.at, x, k.at, "stroke:black");
        if (labelled) s.text(x - 8, k.at + 4, k.text, "end", size);
    }
    return labelled ? widest(ms, size) + 8 : 0;
}

// groupK_VAR[_VAR2].svg, or var_VAR.svg for a variable without a group of its own.
std::string file_name(const Model& m, const std::string& prefix, const std::vector<int>& vars) {
    std::string s = prefix;
    for (int v : vars) {
        s += "_";
        for (char c : m.predictors[v - 1].name) {
            s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
        }
    }
    return s + ".svg";
}

// The group's own contribution in one form at rows of x.
std::vector<double> contribution(const Forms& f, const Group& g, bool linear,
                                 const std::vector<std::vector<double>>& x) {
    std::vector<double> out(x[0].size(), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (linear) {
            for (int k : g.linear) out[i] += term_value(f, f.linear[k], x, i);
        } else {
            for (int k : g.cubic) out[i] += term_value(f, f.cubic[k], x, i);
        }
    }
    return out;
}

// Values of a plot over its grid in both forms.
struct Surface {
    std::vector<double> linear, cubic;
};

// Everything a plot needs beyond its grid.
struct Context {
    const Model& m;
    const Forms& f;
    const Training& t;
    const PredictFn& predict;
    const PlotOptions& o;
    std::vector<std::size_t> rows;  // the rows averaged over
    std::size_t complete;           // rows with every predictor and the weight finite
    bool probability;
};

// The grid of a plot as columns of the plotted variables' values.
Surface surface(const Context& c, const Group* g, const std::vector<int>& vars,
                const std::vector<std::vector<double>>& at) {
    if (g) {
        std::vector<std::vector<double>> x(c.f.p, std::vector<double>(at[0].size(), 0.0));
        for (std::size_t h = 0; h < vars.size(); ++h) x[vars[h] - 1] = at[h];
        return {contribution(c.f, *g, true, x), contribution(c.f, *g, false, x)};
    }
    return {partial_dependence(c.t, c.rows, vars, at, c.predict, 1, c.probability, c.o.threads),
            partial_dependence(c.t, c.rows, vars, at, c.predict, 2, c.probability, c.o.threads)};
}

Labels labels(const Context& c, const std::vector<int>& vars, bool own) {
    const std::string& y = c.m.response;
    std::string names;
    for (std::size_t h = 0; h < vars.size(); ++h) {
        names +=
            (h ? (h + 1 == vars.size() ? " and " : ", ") : "") + c.m.predictors[vars[h] - 1].name;
    }
    const bool logit = c.m.settings.logistic > 0;
    Labels l;
    if (own) {
        l.title = "Contribution of the " + names + " terms to " + y;
        l.note = vars.size() == 1
                     ? "the group's own terms: terms that also involve other variables are left out"
                     : "the group's own terms: terms in other sets of variables are left out";
        l.value = logit ? "contribution to the log-odds of " + y : "contribution to " + y;
        return l;
    }
    l.title = "Partial dependence of " + y + " on " + names;
    const std::size_t n = c.complete;
    l.note = c.rows.size() < n ? "average over " + std::to_string(c.rows.size()) + " of the " +
                                     std::to_string(n) + " data rows (evenly spaced)"
             : n == 1 ? "value at the one data row"
                      : "average over the " + std::to_string(n) + " data rows";
    // A logistic response of two labels: the probability of the second.
    const std::string event =
        c.m.response_labels.size() == 2 ? y + " = " + c.m.response_labels[1] : y;
    l.value = logit ? "average probability of " + event : "average prediction of " + y;
    return l;
}

// The font size, at most size, at which a text fits into room pixels (8 at the least).
int fit(const std::string& t, int size, double room) {
    return std::clamp(
        static_cast<int>(room / (0.6 * static_cast<double>(std::max<std::size_t>(t.size(), 1)))), 8,
        size);
}

// Title and note above the plot; a title too long for one line at 12 pixels is broken
// at the space nearest its middle.
void header(Svg& s, double mid, double room, const Labels& l) {
    const std::size_t cut = l.title.size() / 2;
    const std::size_t before = l.title.rfind(' ', cut), after = l.title.find(' ', cut);
    const std::size_t at = before == std::string::npos   ? after
                           : after == std::string::npos  ? before
                           : cut - before <= after - cut ? before
                                                         : after;
    double y = 44;
    if (fit(l.title, 16, room) >= 12 || at == std::string::npos) {
        s.text(mid, 26, l.title, "middle", fit(l.title, 16, room));
    } else {
        const std::string a = l.title.substr(0, at), b = l.title.substr(at + 1);
        const int size = std::min(fit(a, 14, room), fit(b, 14, room));
        s.text(mid, 18, a, "middle", size);
        s.text(mid, 35, b, "middle", size);
        y = 51;
    }
    s.text(mid, y, l.note, "middle", fit(l.note, 11, room), 0, "#555");
}

// Widens the range of a plot's values by a margin to round ticks; an axis of average
// probabilities stays within 0..1.
void value_range(const Context& c, const Group* g, double& lo, double& hi) {
    const double margin = 0.04 * (hi - lo);
    lo -= margin;
    hi += margin;
    pad(lo, hi);
    if (c.probability && !g) {
        lo = std::max(lo, 0.0);
        hi = std::min(hi, 1.0);
    }
}

// The runs of points between points that are not finite.
std::vector<std::vector<std::pair<double, double>>> runs(
    const std::vector<std::pair<double, double>>& pts) {
    std::vector<std::vector<std::pair<double, double>>> out(1);
    for (const auto& p : pts) {
        if (std::isfinite(p.first) && std::isfinite(p.second)) {
            out.back().push_back(p);
        } else if (!out.back().empty()) {
            out.emplace_back();
        }
    }
    return out;
}

// Categories of a one-variable plot, sorted by the linear form's value (largest first,
// values that are not numbers last), per category the linear form on the left and the
// cubic on the right: bars from 0 when the value axis holds 0, else level marks, since a
// bar from an arbitrary base would show a false ratio. Each category has a slot wide
// enough for its label and row count; when they do not all fit, the largest and smallest
// few keep labelled slots and the ones between are drawn as one profile in a shaded band,
// its level and row count under it. Returns the depth below the axis.
double category_bars(Svg& s, const Context& c, const VarAxis& va, const Surface& z, const Axis& ay,
                     double L, double R, bool bars) {
    const Model& m = c.m;
    const Predictor& p = m.predictors[va.var - 1];
    const std::size_t n = va.values.size();
    const double B = ay.p0, T = ay.p1;
    std::map<double, std::size_t> count;
    for (double v : c.t.x[va.var - 1]) {
        if (std::isfinite(v)) ++count[v];
    }
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double u = z.linear[a], v = z.linear[b];
        return std::isnan(v) ? !std::isnan(u) : u > v;
    });
    double count_wide = 0;
    for (double v : va.values) {
        count_wide = std::max(count_wide, text_width(std::to_string(count[v]), 9));
    }
    // Slots: every category's, or `ends` at each end around the band [mid0, mid1].
    const double need = std::max(slant_room, count_wide + 4), band = 144;
    const bool all = static_cast<double>(n) * need <= R - L;
    const std::size_t ends =
        all ? n
            : std::clamp<std::size_t>(static_cast<std::size_t>((R - L - band) / (2 * need)), 1,
                                      max_end_bars);
    const double slot = all ? (R - L) / n : std::min(48.0, (R - L - band) / (2 * ends));
    const double mid0 = L + ends * slot, mid1 = R - ends * slot;
    struct Slot {
        std::size_t k;  // category
        double at;
    };
    std::vector<Slot> slots;
    const Axis ax = va.pixels(L, R);
    for (std::size_t i = 0; i < (all ? n : 2 * ends); ++i) {
        const bool low = !all && i >= ends;
        const std::size_t rank = low ? n - 2 * ends + i : i;
        const double at = all ? ax.at(static_cast<double>(i))
                              : (low ? mid1 : L) + (static_cast<double>(i % ends) + 0.5) * slot;
        slots.push_back({order[rank], at});
    }

    const double w = std::min(40.0, slot / 2.5);
    auto mark = [&](double x0, double v, const char* fill) {
        if (!std::isfinite(ay.at(v))) return;
        if (bars) {
            s.rect(x0, std::min(ay.at(v), ay.at(0)), w - 1, std::fabs(ay.at(0) - ay.at(v)), fill,
                   "fill-opacity=\"0.8\"");
        } else {
            s.rect(x0, ay.at(v) - 2, w - 1, 4, fill);
        }
    };
    for (const Slot& sl : slots) {
        mark(sl.at - w, z.linear[sl.k], linear_colour);
        mark(sl.at + 1, z.cubic[sl.k], cubic_colour);
    }
    std::size_t band_rows = 0;
    if (!all) {
        s.rect(mid0, T, mid1 - mid0, B - T, "#000", "fill-opacity=\"0.05\"");
        std::vector<std::pair<double, double>> pl, pc;
        const std::size_t inner = n - 2 * ends;
        for (std::size_t i = 0; i < inner; ++i) {
            const std::size_t k = order[ends + i];
            const double x = mid0 + (static_cast<double>(i) + 0.5) * (mid1 - mid0) / inner;
            pl.emplace_back(x, ay.at(z.linear[k]));
            pc.emplace_back(x, ay.at(z.cubic[k]));
            band_rows += count[va.values[k]];
        }
        for (const auto& r : runs(pl)) {
            if (bars) s.area(r, ay.at(0), linear_colour, "fill-opacity=\"0.5\"");
            s.path(r, std::string("stroke:") + linear_colour + ";stroke-width:1.5");
        }
        for (const auto& r : runs(pc)) {
            s.path(r, std::string("stroke:") + cubic_colour +
                          ";stroke-width:1.5;stroke-dasharray:5 3");
        }
    }

    // Labels side by side when they fit their slots, else slanted; a slanted label is cut
    // where it would leave the picture on the left.
    s.line(L, B, R, B, "stroke:black");
    std::vector<std::string> text;
    for (const Slot& sl : slots) {
        text.push_back(shorten(value_text(p, static_cast<float>(va.values[sl.k])), label_bytes));
    }
    double wide = 0;
    for (const auto& t : text) wide = std::max(wide, text_width(t, 11));
    const bool slant = wide > slot - 4;
    if (slant) {
        wide = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            text[i] = slant_fit(text[i], slots[i].at);
            wide = std::max(wide, text_width(text[i], 11));
        }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const double x = slots[i].at;
        s.line(x, B, x, B + 5, "stroke:black");
        if (slant) {
            s.text(x + 3, B + 14, text[i], "end", 11, -40);
        } else {
            s.text(x, B + 18, text[i], "middle", 11);
        }
    }
    double depth = slant ? 14 + 0.64 * wide : 22;
    for (const Slot& sl : slots) {
        s.text(sl.at, B + depth + 12, std::to_string(count[va.values[sl.k]]), "middle", 9, 0,
               "#777");
    }
    s.text(L - 4, B + depth + 12, "rows", "end", 9, 0, "#777");
    if (!all) {
        const double mid = (mid0 + mid1) / 2;
        const std::string more = std::to_string(n - 2 * ends) + " more levels",
                          rows = std::to_string(band_rows) + " rows";
        s.text(mid, B + depth + 12, more, "middle", fit(more, 9, mid1 - mid0 - 4), 0, "#777");
        s.text(mid, B + depth + 23, rows, "middle", fit(rows, 9, mid1 - mid0 - 4), 0, "#777");
        depth += 11;
    }
    return depth + 14;
}

void curve(const Context& c, const Group* g, int var, const std::string& path) {
    const Model& m = c.m;
    const VarAxis va = var_axis(c.f, c.t, var, 241);
    const Surface z = surface(c, g, {var}, {va.values});
    double lo = g ? 0 : z.linear[0], hi = lo;
    for (const auto* v : {&z.linear, &z.cubic}) {
        for (double e : *v) lo = std::min(lo, e), hi = std::max(hi, e);
    }
    value_range(c, g, lo, hi);

    Svg s(640, 450);
    const double L = 86, R = 610, T = 76, B = 376;
    const Axis ax = va.pixels(L, R), ay{lo, hi, B, T};
    const Labels l = labels(c, {var}, g != nullptr);
    const std::string& name = m.predictors[var - 1].name;
    header(s, (L + R) / 2, 620, l);
    for (double tk : ticks(lo, hi)) s.line(L, ay.at(tk), R, ay.at(tk), "stroke:#e4e4e4");
    if (lo < 0 && hi > 0) s.line(L, ay.at(0), R, ay.at(0), "stroke:#999;stroke-dasharray:4 3");
    const std::string lin_style = std::string("stroke:") + linear_colour + ";stroke-width:2";
    const std::string cub_style =
        std::string("stroke:") + cubic_colour +
        (va.cat ? ";stroke-width:2" : ";stroke-width:2;stroke-dasharray:7 4");
    double depth;
    if (va.cat) {
        depth = category_bars(s, c, va, z, ay, L, R, lo <= 0 && hi >= 0);
    } else {
        std::vector<std::pair<double, double>> pl, pc;
        for (std::size_t k = 0; k < va.values.size(); ++k) {
            pl.emplace_back(ax.at(va.values[k]), ay.at(z.linear[k]));
            pc.emplace_back(ax.at(va.values[k]), ay.at(z.cubic[k]));
        }
        s.path(pl, lin_style);
        s.path(pc, cub_style);
        rug(s, ax, c.t.x[var - 1], false, B);
        depth = x_axis(s, ax, B, va, m);
    }
    const double wide = y_axis(s, ay, L, nullptr, m);
    const std::string xname = with_offset(name, axis_offset(ax, &va)),
                      yname = with_offset(l.value, axis_offset(ay, nullptr));
    s.text((L + R) / 2, B + depth + 18, xname, "middle", fit(xname, 12, R - L));
    s.height(static_cast<int>(std::ceil(std::max(450.0, B + depth + 44))));
    s.text(std::max(14.0, L - wide - 10), (T + B) / 2, yname, "middle", fit(yname, 12, B - T + 40),
           -90);
    // Legend above the plot area.
    const double ly = T - 12;
    if (va.cat) {
        s.rect(R - 330, ly - 9, 14, 10, linear_colour);
        s.text(R - 312, ly, "piecewise linear (left)", "start", 11);
        s.rect(R - 160, ly - 9, 14, 10, cubic_colour);
        s.text(R - 142, ly, "piecewise cubic (right)", "start", 11);
    } else {
        s.line(R - 290, ly - 4, R - 262, ly - 4, lin_style);
        s.text(R - 256, ly, "piecewise linear", "start", 11);
        s.line(R - 140, ly - 4, R - 112, ly - 4, cub_style);
        s.text(R - 106, ly, "piecewise cubic", "start", 11);
    }
    s.save(path);
}

void heat_map(const Context& c, const Group* g, int va_var, int vb_var, const std::string& path) {
    const Model& m = c.m;
    const int points = 41;
    const VarAxis va = var_axis(c.f, c.t, va_var, points), vb = var_axis(c.f, c.t, vb_var, points);
    const std::size_t na = va.values.size(), nb = vb.values.size();
    std::vector<std::vector<double>> at(2, std::vector<double>(na * nb));
    for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < nb; ++j) {
            at[0][i * nb + j] = va.values[i];
            at[1][i * nb + j] = vb.values[j];
        }
    }
    const Surface z = surface(c, g, {va_var, vb_var}, at);
    const auto far = far_from_data({va.values, va.cat}, {vb.values, vb.cat}, c.t.x[va_var - 1],
                                   c.t.x[vb_var - 1]);
    // The colour scale spans the cells near data (all cells when none is).
    const bool any_near = std::find(far.begin(), far.end(), false) != far.end();
    double lo = INFINITY, hi = -INFINITY;
    for (const auto* v : {&z.linear, &z.cubic}) {
        for (std::size_t k = 0; k < v->size(); ++k) {
            if (any_near && far[k]) continue;
            lo = std::min(lo, (*v)[k]), hi = std::max(hi, (*v)[k]);
        }
    }
    const bool centred = g != nullptr;
    if (centred) {
        const double a = std::max({std::fabs(lo), std::fabs(hi), 1e-300});
        lo = -a, hi = a;
    } else if (!(hi > lo)) {
        lo -= 0.5, hi += 0.5;
    }
    auto colour = [&](double v) {
        const double u = (v - lo) / (hi - lo);
        return centred ? diverging(u) : sequential(u);
    };

    const std::string& an = m.predictors[va_var - 1].name;
    const std::string& bn = m.predictors[vb_var - 1].name;
    const Labels l = labels(c, {va_var, vb_var}, g != nullptr);
    // Panels share the value axis of the second variable: only the first one labels it.
    const double T = 80, B = 400, W = 320;
    const double wide = widest(marks(vb.pixels(B, T), &vb, m, 14), vb.cat ? 11 : 12) + 8;
    const double left = std::max(80.0, wide + 36), gap = 40;
    const double lefts[2] = {left, left + W + gap};
    // Colour bar right of the panels, its labels right of it.
    const double cx = lefts[1] + W + 24, cw = 16;
    const Axis ac{lo, hi, B, T};
    const auto ct = ticks(lo, hi);
    const double c_offset = tick_offset(ct);
    std::vector<Mark> cm;
    for (double tk : ct) cm.push_back({ac.at(tk), tick_text(tk - c_offset, tick_step(ct))});
    const double bar_label = cx + cw + 8 + widest(cm, 11) + 14;
    const int width = static_cast<int>(std::ceil(std::max(bar_label + 16, cx + 100)));
    Svg s(width, 500);
    header(s, (lefts[0] + lefts[1] + W) / 2, width - 20, l);
    const char* titles[2] = {"piecewise linear", "piecewise cubic"};
    for (int panel = 0; panel < 2; ++panel) {
        const auto& v = panel == 0 ? z.linear : z.cubic;
        const double L = lefts[panel], R = L + W;
        const Axis ax = va.pixels(L, R), ay = vb.pixels(B, T);
        // Cells meet halfway between grid points; each reaches a little under its right
        // and upper neighbour so that no background shows through the seams.
        auto edges = [](const VarAxis& va, const Axis& a, std::size_t k) {
            const std::size_t n = va.values.size();
            if (va.cat) return std::make_pair(a.at(k - 0.5), a.at(k + 0.5));
            const double half = n > 1 ? (va.hi - va.lo) / (n - 1) / 2 : 0.5;
            const double x = va.values[k];
            return std::make_pair(a.at(std::max(va.lo, x - half)), a.at(std::min(va.hi, x + half)));
        };
        for (std::size_t i = 0; i < na; ++i) {
            const auto [x0, x1] = edges(va, ax, i);
            for (std::size_t j = 0; j < nb; ++j) {
                const auto [y0, y1] = edges(vb, ay, j);
                const std::size_t k = i * nb + j;
                const bool last_x = i + 1 == na, top_y = j + 1 == nb;
                s.rect(std::min(x0, x1), std::min(y0, y1) - (top_y ? 0 : 0.6),
                       std::fabs(x1 - x0) + (last_x ? 0 : 0.6),
                       std::fabs(y1 - y0) + (top_y ? 0 : 0.6), far[k] ? far_fill : colour(v[k]));
            }
        }
        s.rect(L, T, W, B - T, "none", "stroke=\"black\"");
        if (!va.cat) rug(s, ax, c.t.x[va_var - 1], false, B);
        if (!vb.cat) rug(s, ay, c.t.x[vb_var - 1], true, L);
        const double depth = x_axis(s, ax, B, va, m);
        y_axis(s, ay, L, &vb, m, panel == 0);
        const std::string xname = with_offset(an, axis_offset(ax, &va)),
                          yname = with_offset(bn, axis_offset(ay, &vb));
        s.text((L + R) / 2, B + depth + 18, xname, "middle", fit(xname, 12, W));
        s.height(static_cast<int>(std::ceil(std::max(500.0, B + depth + 70))));
        if (panel == 0)
            s.text(L - wide - 12, (T + B) / 2, yname, "middle", fit(yname, 12, B - T), -90);
        s.text((L + R) / 2, T - 8, titles[panel]);
    }
    const int steps = 64;
    for (int k = 0; k < steps; ++k) {
        const double y = B - (B - T) * (k + 1.0) / steps, u = (k + 0.5) / steps;
        s.rect(cx, y, cw, (B - T) / steps + 0.6, centred ? diverging(u) : sequential(u));
    }
    s.rect(cx, T, cw, B - T, "none", "stroke=\"black\"");
    for (const Mark& k : cm) {
        s.line(cx + cw, k.at, cx + cw + 5, k.at, "stroke:black");
        s.text(cx + cw + 8, k.at + 4, k.text, "start", 11);
    }
    const std::string bar_name = with_offset(l.value, c_offset);
    s.text(bar_label, (T + B) / 2, bar_name, "middle", fit(bar_name, 12, B - T + 60), 90);
    if (any_near && std::find(far.begin(), far.end(), true) != far.end()) {
        s.rect(cx, B + 20, 12, 12, far_fill);
        s.text(cx + 16, B + 30, "no data near", "start", 11);
    }
    s.save(path);
}

// Colours of the lines of a category plot, in the order of the categories' effects.
const char* const level_colours[max_lines] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                              "#66a61e", "#e6ab02", "#a6761d", "#666666",
                                              "#1f78b4", "#b2182b", "#17becf", "#000000"};

// Positions for labels of height h wanted at y (in any order), kept in top..bottom and h
// apart, each as near its wish as the others allow.
std::vector<double> spread(const std::vector<double>& y, double h, double top, double bottom) {
    std::vector<std::size_t> order(y.size());
    for (std::size_t k = 0; k < y.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return y[a] < y[b]; });
    std::vector<double> at(y.size());
    double prev = top - h;
    for (std::size_t k : order) prev = at[k] = std::max(std::clamp(y[k], top, bottom), prev + h);
    double next = bottom + h;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        next = at[*it] = std::min(at[*it], next - h);
    return at;
}

// One line per category of a categorical variable against an ordinal one, a panel per
// form (linear left, cubic right) on one value axis. A line is faint where no data row
// of its category lies near (as the heat map's grey cells) and named at its right end;
// the axis spans the values near data.
void lines(const Context& c, const Group* g, int va_var, int vb_var, const std::string& path) {
    const Model& m = c.m;
    const bool a_cat = !c.f.levels[va_var - 1].empty();
    const int cv = a_cat ? va_var : vb_var, nv = a_cat ? vb_var : va_var;
    const VarAxis vc = var_axis(c.f, c.t, cv, 0), vn = var_axis(c.f, c.t, nv, 121);
    const std::size_t nc = vc.values.size(), np = vn.values.size();
    std::vector<std::vector<double>> at(2, std::vector<double>(nc * np));
    for (std::size_t i = 0; i < nc; ++i) {
        for (std::size_t j = 0; j < np; ++j) {
            at[0][i * np + j] = vc.values[i];
            at[1][i * np + j] = vn.values[j];
        }
    }
    const Surface z = surface(c, g, {cv, nv}, at);
    const auto far =
        far_from_data({vc.values, true}, {vn.values, false}, c.t.x[cv - 1], c.t.x[nv - 1]);
    const bool any_near = std::find(far.begin(), far.end(), false) != far.end();
    auto counts = [&](std::size_t k) {
        return std::isfinite(z.linear[k]) && (!any_near || !far[k]);
    };
    // Categories by their mean value (linear form, points near data), largest first.
    std::vector<double> mean(nc, NAN);
    for (std::size_t i = 0; i < nc; ++i) {
        double sum = 0;
        std::size_t used = 0;
        for (std::size_t j = 0; j < np; ++j) {
            if (counts(i * np + j)) sum += z.linear[i * np + j], ++used;
        }
        if (used) mean[i] = sum / static_cast<double>(used);
    }
    std::vector<std::size_t> order(nc);
    for (std::size_t k = 0; k < nc; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::isnan(mean[b]) ? !std::isnan(mean[a]) : mean[a] > mean[b];
    });
    double lo = g ? 0 : INFINITY, hi = g ? 0 : -INFINITY;
    for (const auto* v : {&z.linear, &z.cubic}) {
        for (std::size_t k = 0; k < v->size(); ++k) {
            if (!std::isfinite((*v)[k]) || (any_near && far[k])) continue;
            lo = std::min(lo, (*v)[k]), hi = std::max(hi, (*v)[k]);
        }
    }
    if (!(lo <= hi)) lo = hi = 0;
    value_range(c, g, lo, hi);

    const Labels l = labels(c, {va_var, vb_var}, g != nullptr);
    const Predictor& pc = m.predictors[cv - 1];
    std::vector<std::string> names;
    double name_wide = 0;
    for (std::size_t i = 0; i < nc; ++i) {
        names.push_back(shorten(value_text(pc, static_cast<float>(vc.values[i])), label_bytes));
        name_wide = std::max(name_wide, text_width(names.back(), 11));
    }
    const bool faint = any_near && std::find(far.begin(), far.end(), true) != far.end();
    const std::string faint_text = "faint: no data of that level near";
    const double T = 80, B = 380, W = 300, gap = 30;
    const Axis ay0{lo, hi, B, T};
    const double wide = widest(marks(ay0, nullptr, m, 14), 12) + 8;
    const double left = std::max(80.0, wide + 36);
    const double lefts[2] = {left, left + W + gap}, right = lefts[1] + W;
    const double label_x = right + 36;
    const int width = static_cast<int>(std::ceil(label_x + std::max(name_wide, 40.0) + 16));
    Svg s(width, 0);
    header(s, (lefts[0] + right) / 2, width - 20, l);
    const char* titles[2] = {"piecewise linear", "piecewise cubic"};
    const auto yt = ticks(lo, hi);
    double depth = 22;
    std::vector<double> ends(nc, (T + B) / 2);
    for (int panel = 0; panel < 2; ++panel) {
        const auto& v = panel == 0 ? z.linear : z.cubic;
        const double L = lefts[panel], R = L + W;
        const Axis ax = vn.pixels(L, R), ay{lo, hi, B, T};
        for (double tk : yt) s.line(L, ay.at(tk), R, ay.at(tk), "stroke:#e4e4e4");
        if (lo < 0 && hi > 0) s.line(L, ay.at(0), R, ay.at(0), "stroke:#999;stroke-dasharray:4 3");
        const std::string id = "panel" + std::to_string(panel + 1);
        s.clip(id, L, T, W, B - T);
        const std::string clip = "clip-path=\"url(#" + id + ")\"";
        // Faint runs first, so that the lines near data lie on top.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t r = nc; r-- > 0;) {
                const std::size_t i = order[r];
                const std::string colour = level_colours[r];
                const std::string style =
                    pass == 0 ? "stroke:" + colour + ";stroke-width:1.5;stroke-opacity:0.35"
                              : "stroke:" + colour + ";stroke-width:2";
                std::vector<std::pair<double, double>> run;
                auto point = [&](std::size_t j) {
                    return std::make_pair(ax.at(vn.values[j]), ay.at(v[i * np + j]));
                };
                auto near = [&](std::size_t j) { return !any_near || !far[i * np + j]; };
                // A step between grid points is near data when both of its ends are.
                for (std::size_t j = 1; j < np; ++j) {
                    const bool drawn = std::isfinite(point(j - 1).second) &&
                                       std::isfinite(point(j).second) &&
                                       (near(j - 1) && near(j)) == (pass == 1);
                    if (drawn) {
                        if (run.empty()) run.push_back(point(j - 1));
                        run.push_back(point(j));
                    } else {
                        s.path(run, style, clip);
                        run.clear();
                    }
                }
                s.path(run, style, clip);
                if (panel == 1 && pass == 1) {
                    for (std::size_t j = np; j-- > 0;) {
                        if (!std::isfinite(point(j).second)) continue;
                        ends[i] = std::clamp(point(j).second, T, B);
                        break;
                    }
                }
            }
        }
        rug(s, ax, c.t.x[nv - 1], false, B);
        depth = x_axis(s, ax, B, vn, m);
        const double lw = y_axis(s, ay, L, nullptr, m, panel == 0);
        const std::string xname = with_offset(m.predictors[nv - 1].name, axis_offset(ax, &vn));
        s.text((L + R) / 2, B + depth + 18, xname, "middle", fit(xname, 12, W));
        if (panel == 0) {
            const std::string yname = with_offset(l.value, axis_offset(ay, nullptr));
            s.text(L - lw - 12, (T + B) / 2, yname, "middle", fit(yname, 12, B - T + 40), -90);
        }
        s.text((L + R) / 2, T - 8, titles[panel]);
    }
    // Names at the lines' right ends, spread apart, each with a lead in its colour.
    const auto name_at = spread(ends, 13, T, B);
    for (std::size_t r = 0; r < nc; ++r) {
        const std::size_t i = order[r];
        s.line(right + 3, ends[i], right + 32, name_at[i],
               std::string("stroke:") + level_colours[r] + ";stroke-width:2");
        s.text(label_x, name_at[i] + 4, names[i], "start", 11);
    }
    if (faint) {
        const double mid = (lefts[0] + right) / 2, y = B + depth + 42;
        const double half = (text_width(faint_text, 11) + 24) / 2;
        s.line(mid - half, y - 4, mid - half + 20, y - 4,
               "stroke:#555;stroke-width:1.5;stroke-opacity:0.35");
        s.text(mid - half + 24, y, faint_text, "start", 11);
    }
    s.height(static_cast<int>(std::ceil(B + depth + (faint ? 58 : 40))));
    s.save(path);
}

// A map of a pair of variables, or one line per category when one of them is a category
// of at most max_lines levels and the other is ordinal.
void pair_plot(const Context& c, const Group* g, int va_var, int vb_var, const std::string& path) {
    const std::size_t na = c.f.levels[va_var - 1].size(), nb = c.f.levels[vb_var - 1].size();
    if ((na == 0) != (nb == 0) && std::max(na, nb) <= max_lines) {
        lines(c, g, va_var, vb_var, path);
    } else {
        heat_map(c, g, va_var, vb_var, path);
    }
}

}  // namespace

std::vector<double> ticks(double lo, double hi, int target) {
    std::vector<double> out;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
    const double raw = (hi - lo) / target;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    // The step whose tick count comes closest to the target.
    double step = mag;
    for (double k : {1.0, 2.0, 5.0, 10.0}) {
        const double s = k * mag;
        if (std::fabs((hi - lo) / s - target) < std::fabs((hi - lo) / step - target)) step = s;
    }
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return out;
}

double tick_offset(const std::vector<double>& t) {
    if (t.size() < 2) return 0;
    const double step = t[1] - t[0];
    if (std::max(std::fabs(t.front()), std::fabs(t.back())) / step < 1e4) return 0;
    // A multiple of the power of ten above the ticks' span.
    const double p = std::pow(10.0, std::ceil(std::log10(t.back() - t.front() + step)));
    return std::floor(t.front() / p) * p;
}

std::string tick_text(double v, double step) {
    step = std::fabs(step);
    if (!(step > 0) || !std::isfinite(step)) step = std::fabs(v) > 0 ? std::fabs(v) : 1;
    if (std::fabs(v) < step * 1e-6) v = 0;
    const double big = std::max(std::fabs(v), step);
    char b[48];
    if (big < 1e7 && step >= 1e-4) {
        const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
        std::snprintf(b, sizeof b, "%.*f", decimals, v);
    } else {
        const int digits =
            std::clamp(static_cast<int>(std::ceil(std::log10(big / step) - 1e-9)) + 1, 1, 17);
        std::snprintf(b, sizeof b, "%.*g", digits, v);
    }
    return b;
}

std::vector<bool> far_from_data(const GridAxis& a, const GridAxis& b, const std::vector<double>& xa,
                                const std::vector<double>& xb) {
    const std::size_t na = a.points.size(), nb = b.points.size();
    // Position of a value on an axis: a category's index, or the value scaled to 0..1
    // over the grid; cell: the nearest grid point, or none for an unknown category.
    struct Scaled {
        const GridAxis& g;
        double lo, span;
        explicit Scaled(const GridAxis& g)
            : g(g),
              lo(g.points.empty() ? 0 : g.points.front()),
              span(g.points.size() > 1 ? g.points.back() - g.points.front() : 0) {}
        double pos(double v) const { return span > 0 ? (v - lo) / span : 0; }
        long cell(double v) const {
            if (g.categorical) {
                const auto it = std::find(g.points.begin(), g.points.end(), v);
                return it == g.points.end() ? -1 : it - g.points.begin();
            }
            const double c = std::round(pos(v) * static_cast<double>(g.points.size() - 1));
            return static_cast<long>(std::clamp(c, 0.0, static_cast<double>(g.points.size() - 1)));
        }
        // Cells on either side within reach.
        long window() const {
            return g.categorical || g.points.size() < 2
                       ? 0
                       : static_cast<long>(
                             std::ceil(reach * static_cast<double>(g.points.size() - 1))) +
                             1;
        }
    };
    const Scaled sa(a), sb(b);
    std::vector<bool> far(na * nb, true);
    if (na == 0 || nb == 0) return far;
    // Distinct data positions, bucketed by cell.
    std::vector<std::vector<std::pair<double, double>>> bucket(na * nb);
    for (std::size_t r = 0; r < std::min(xa.size(), xb.size()); ++r) {
        if (!std::isfinite(xa[r]) || !std::isfinite(xb[r])) continue;
        const long i = sa.cell(xa[r]), j = sb.cell(xb[r]);
        if (i < 0 || j < 0) continue;
        bucket[i * nb + j].emplace_back(a.categorical ? 0 : sa.pos(xa[r]),
                                        b.categorical ? 0 : sb.pos(xb[r]));
    }
    for (auto& v : bucket) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    const long wa = sa.window(), wb = sb.window();
    for (long i = 0; i < static_cast<long>(na); ++i) {
        const double ca = a.categorical ? 0 : sa.pos(a.points[i]);
        for (long j = 0; j < static_cast<long>(nb); ++j) {
            const double cb = b.categorical ? 0 : sb.pos(b.points[j]);
            bool near = false;
            for (long di = -wa; di <= wa && !near; ++di) {
                for (long dj = -wb; dj <= wb && !near; ++dj) {
                    const long ii = i + di, jj = j + dj;
                    if (ii < 0 || jj < 0 || ii >= static_cast<long>(na) ||
                        jj >= static_cast<long>(nb))
                        continue;
                    for (const auto& [pa, pb] : bucket[ii * nb + jj]) {
                        if (std::hypot(pa - ca, pb - cb) <= reach) {
                            near = true;
                            break;
                        }
                    }
                }
            }
            far[i * nb + j] = !near;
        }
    }
    return far;
}

std::vector<std::string> write_plots(const Model& m, const Forms& f, const Training& t,
                                     const PredictFn& predict, const std::string& dir,
                                     const PlotOptions& o, std::ostream& notes) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> out;
    const std::vector<std::size_t> complete = complete_rows(t);
    const auto gs = groups(f);
    if (gs.empty() || complete.empty()) {
        notes << "note: no plots: "
              << (gs.empty() ? "the model is a constant" : "no data row has every predictor")
              << "\n";
        return out;
    }
    std::vector<std::size_t> rows;
    for (std::size_t k : sample_rows(complete.size(), o.rows)) rows.push_back(complete[k]);
    const Context c{m, f, t, predict, o, rows, complete.size(), m.settings.logistic > 0};
    // Names made of the variables' names; a name that two plots would share gets the
    // variables' numbers added.
    std::set<std::string> names;
    auto path = [&](const std::string& prefix, const std::vector<int>& vars) {
        std::string name = file_name(m, prefix, vars);
        if (!names.insert(name).second) {
            name.resize(name.size() - 4);
            for (int v : vars) name += "_" + std::to_string(v);
            names.insert(name += ".svg");
        }
        return (std::filesystem::path(dir) / name).string();
    };
    // Pairs shown by a two-variable group's own plot; variables with a group of their own.
    std::set<std::pair<int, int>> shown;
    std::set<int> alone, used;
    for (const Group& g : gs) {
        if (g.vars.size() == 2) shown.emplace(g.vars[0], g.vars[1]);
        if (g.vars.size() == 1) alone.insert(g.vars[0]);
        used.insert(g.vars.begin(), g.vars.end());
    }
    for (std::size_t k = 0; k < gs.size(); ++k) {
        const Group& g = gs[k];
        const Group* own = o.contributions ? &g : nullptr;
        const std::string group = "group" + std::to_string(k + 1);
        if (g.vars.size() == 1) {
            out.push_back(path(group, g.vars));
            curve(c, own, g.vars[0], out.back());
        } else if (g.vars.size() == 2) {
            out.push_back(path(group, g.vars));
            pair_plot(c, own, g.vars[0], g.vars[1], out.back());
        } else if (o.contributions) {
            std::string names;
            for (int v : g.vars) names += " " + m.predictors[v - 1].name;
            notes << "note: group " << k + 1 << " (" << names.substr(1)
                  << ") is not drawn: its own "
                  << "contribution depends on " << g.vars.size() << " variables; the partial "
                  << "dependence plots (without --contributions) show its pairs\n";
        } else {
            for (std::size_t a = 0; a < g.vars.size(); ++a) {
                for (std::size_t b = a + 1; b < g.vars.size(); ++b) {
                    if (!shown.emplace(g.vars[a], g.vars[b]).second) continue;
                    out.push_back(path(group, {g.vars[a], g.vars[b]}));
                    pair_plot(c, nullptr, g.vars[a], g.vars[b], out.back());
                }
            }
        }
    }
    // The average effect of a variable that enters only through interactions.
    if (!o.contributions) {
        for (int v : used) {
            if (alone.count(v)) continue;
            out.push_back(path("var", {v}));
            curve(c, nullptr, v, out.back());
        }
    }
    return out;
}

}  // namespace cli
