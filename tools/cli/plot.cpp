#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "error.h"
#include "report.h"

namespace cli {

namespace {

std::string esc(const std::string& s) {
    std::string o;
    for (char c : s) {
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

std::string tick_text(double v) {
    if (std::fabs(v) < 1e-12) v = 0;
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// One axis: data range onto a pixel range.
struct Axis {
    double lo, hi, p0, p1;
    double at(double v) const { return hi == lo ? (p0 + p1) / 2 : p0 + (v - lo) / (hi - lo) * (p1 - p0); }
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

// Sequential colour scale from pale yellow through green to dark blue.
std::string colour(double u) {
    static const double stops[][3] = {
        {255, 255, 204}, {161, 218, 180}, {65, 182, 196}, {44, 127, 184}, {37, 52, 148}};
    u = std::clamp(u, 0.0, 1.0) * 4;
    const int k = std::min(static_cast<int>(u), 3);
    const double a = u - k;
    char b[16];
    std::snprintf(b, sizeof b, "#%02x%02x%02x",
                  static_cast<int>(stops[k][0] + a * (stops[k + 1][0] - stops[k][0]) + 0.5),
                  static_cast<int>(stops[k][1] + a * (stops[k + 1][1] - stops[k][1]) + 0.5),
                  static_cast<int>(stops[k][2] + a * (stops[k + 1][2] - stops[k][2]) + 0.5));
    return b;
}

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
              int size = 12, double rotate = 0) {
        s_ << "<text x=\"" << f2(x) << "\" y=\"" << f2(y) << "\" font-size=\"" << size
           << "\" text-anchor=\"" << anchor << "\"";
        if (rotate != 0) s_ << " transform=\"rotate(" << rotate << " " << f2(x) << " " << f2(y) << ")\"";
        s_ << ">" << esc(t) << "</text>\n";
    }
    void path(const std::vector<std::pair<double, double>>& pts, const std::string& style) {
        if (pts.empty()) return;
        s_ << "<path d=\"";
        for (std::size_t k = 0; k < pts.size(); ++k) {
            s_ << (k ? " L" : "M") << f2(pts[k].first) << " " << f2(pts[k].second);
        }
        s_ << "\" style=\"fill:none;" << style << "\"/>\n";
    }
    void raw(const std::string& r) { s_ << r; }
    void save(const std::string& path) const {
        std::ofstream o(path);
        o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w_ << "\" height=\"" << h_
          << "\" viewBox=\"0 0 " << w_ << " " << h_ << "\" font-family=\"sans-serif\">\n"
          << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
          << s_.str() << "</svg>\n";
        if (!o) throw Error(path + ": cannot write");
    }

private:
    int w_, h_;
    std::ostringstream s_;
};

// A predictor's axis: a numeric range for an ordinal one, its training values for a
// categorical one.
struct VarAxis {
    int var;
    bool cat;
    std::vector<double> values;  // categories, or grid points
    double lo, hi;               // training range
};

VarAxis var_axis(const Forms& f, const Training& t, int v, int points) {
    VarAxis a{v, !f.levels[v - 1].empty(), {}, 0, 0};
    const auto& col = t.x[v - 1];
    a.lo = *std::min_element(col.begin(), col.end());
    a.hi = *std::max_element(col.begin(), col.end());
    if (a.cat) {
        for (float c : f.levels[v - 1]) a.values.push_back(c);
    } else {
        for (int k = 0; k < points; ++k) a.values.push_back(a.lo + (a.hi - a.lo) * k / (points - 1));
    }
    return a;
}

// The group's contribution in one form at rows where only its variables are set.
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

void x_axis(Svg& s, const Axis& ax, double y, const VarAxis& va, const Model& m) {
    s.line(ax.p0, y, ax.p1, y, "stroke:black");
    if (va.cat) {
        const Predictor& p = m.predictors[va.var - 1];
        for (std::size_t k = 0; k < va.values.size(); ++k) {
            const double px = ax.at(static_cast<double>(k));
            s.line(px, y, px, y + 5, "stroke:black");
            s.text(px, y + 18, value_text(p, static_cast<float>(va.values[k])));
        }
    } else {
        for (double t : ticks(ax.lo, ax.hi)) {
            const double px = ax.at(t);
            s.line(px, y, px, y + 5, "stroke:black");
            s.text(px, y + 18, tick_text(t));
        }
    }
}

void y_axis(Svg& s, const Axis& ay, double x, const VarAxis* va, const Model& m) {
    s.line(x, ay.p0, x, ay.p1, "stroke:black");
    if (va && va->cat) {
        const Predictor& p = m.predictors[va->var - 1];
        for (std::size_t k = 0; k < va->values.size(); ++k) {
            const double py = ay.at(static_cast<double>(k));
            s.line(x - 5, py, x, py, "stroke:black");
            s.text(x - 8, py + 4, value_text(p, static_cast<float>(va->values[k])), "end");
        }
        return;
    }
    for (double t : ticks(ay.lo, ay.hi)) {
        const double py = ay.at(t);
        s.line(x - 5, py, x, py, "stroke:black");
        s.text(x - 8, py + 4, tick_text(t), "end");
    }
}

std::string file_name(const Model& m, std::size_t k, const Group& g) {
    std::string s = "group" + std::to_string(k + 1);
    for (int v : g.vars) {
        s += "_";
        for (char c : m.predictors[v - 1].name) {
            s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
        }
    }
    return s + ".svg";
}

void curve(const Model& m, const Forms& f, const Training& t, const Group& g,
           const std::string& path) {
    const VarAxis va = var_axis(f, t, g.vars[0], 241);
    std::vector<std::vector<double>> x(f.p, std::vector<double>(va.values.size(), 0.0));
    x[va.var - 1] = va.values;
    const auto yl = contribution(f, g, true, x), yc = contribution(f, g, false, x);
    double lo = 0, hi = 0;
    for (double v : yl) lo = std::min(lo, v), hi = std::max(hi, v);
    for (double v : yc) lo = std::min(lo, v), hi = std::max(hi, v);
    const double margin = 0.04 * (hi - lo);
    lo -= margin;
    hi += margin;
    pad(lo, hi);

    Svg s(640, 430);
    const double L = 80, R = 610, T = 62, B = 370;
    Axis ax = va.cat ? Axis{-0.5, va.values.size() - 0.5, L, R} : Axis{va.lo, va.hi, L, R};
    const Axis ay{lo, hi, B, T};
    const std::string& name = m.predictors[va.var - 1].name;
    s.text(320, 26, "Effect of " + name + " on " + m.response, "middle", 16);
    for (double tk : ticks(lo, hi)) s.line(L, ay.at(tk), R, ay.at(tk), "stroke:#e4e4e4");
    if (lo < 0 && hi > 0) s.line(L, ay.at(0), R, ay.at(0), "stroke:#999;stroke-dasharray:4 3");
    if (va.cat) {
        for (std::size_t k = 0; k < va.values.size(); ++k) {
            const double c = ax.at(static_cast<double>(k));
            const double w = std::min(40.0, (R - L) / va.values.size() / 2.5);
            s.line(c - w, ay.at(yl[k]), c, ay.at(yl[k]), "stroke:#1f5fa8;stroke-width:3");
            s.line(c, ay.at(yc[k]), c + w, ay.at(yc[k]), "stroke:#d9541e;stroke-width:3");
        }
    } else {
        std::vector<std::pair<double, double>> pl, pc;
        for (std::size_t k = 0; k < va.values.size(); ++k) {
            pl.emplace_back(ax.at(va.values[k]), ay.at(yl[k]));
            pc.emplace_back(ax.at(va.values[k]), ay.at(yc[k]));
        }
        s.path(pl, "stroke:#1f5fa8;stroke-width:2");
        s.path(pc, "stroke:#d9541e;stroke-width:2;stroke-dasharray:7 4");
        // Training values along the axis.
        std::set<double> seen(t.x[va.var - 1].begin(), t.x[va.var - 1].end());
        for (double v : seen) s.line(ax.at(v), B, ax.at(v), B - 6, "stroke:#888;stroke-opacity:0.5");
    }
    x_axis(s, ax, B, va, m);
    y_axis(s, ay, L, nullptr, m);
    s.text((L + R) / 2, B + 42, name);
    s.text(22, (T + B) / 2, "contribution to " + m.response, "middle", 12, -90);
    // Legend, above the plot area; bars of a categorical variable are solid.
    const std::string cubic_style =
        va.cat ? "stroke:#d9541e;stroke-width:3" : "stroke:#d9541e;stroke-width:2;stroke-dasharray:7 4";
    s.line(L + 140, T - 14, L + 170, T - 14, "stroke:#1f5fa8;stroke-width:2");
    s.text(L + 176, T - 10, va.cat ? "piecewise linear (left)" : "piecewise linear", "start");
    s.line(L + 330, T - 14, L + 360, T - 14, cubic_style);
    s.text(L + 366, T - 10, va.cat ? "piecewise cubic (right)" : "piecewise cubic", "start");
    s.save(path);
}

void grid(const Model& m, const Forms& f, const Training& t, const Group& g,
          const std::string& path) {
    const int points = 61;
    const VarAxis va = var_axis(f, t, g.vars[0], points), vb = var_axis(f, t, g.vars[1], points);
    const std::size_t na = va.values.size(), nb = vb.values.size();
    std::vector<std::vector<double>> x(f.p, std::vector<double>(na * nb, 0.0));
    for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < nb; ++j) {
            x[va.var - 1][i * nb + j] = va.values[i];
            x[vb.var - 1][i * nb + j] = vb.values[j];
        }
    }
    const auto zl = contribution(f, g, true, x), zc = contribution(f, g, false, x);
    double lo = zl[0], hi = zl[0];
    for (double v : zl) lo = std::min(lo, v), hi = std::max(hi, v);
    for (double v : zc) lo = std::min(lo, v), hi = std::max(hi, v);
    if (!(hi > lo)) hi = lo + 1;

    const std::string& an = m.predictors[va.var - 1].name;
    const std::string& bn = m.predictors[vb.var - 1].name;
    Svg s(960, 470);
    s.text(480, 28, "Joint effect of " + an + " and " + bn + " on " + m.response, "middle", 16);
    const double T = 60, B = 380, W = 320;
    const double lefts[2] = {90, 510};
    const char* titles[2] = {"piecewise linear", "piecewise cubic"};
    for (int panel = 0; panel < 2; ++panel) {
        const auto& z = panel == 0 ? zl : zc;
        const double L = lefts[panel], R = L + W;
        const Axis ax = va.cat ? Axis{-0.5, na - 0.5, L, R} : Axis{va.lo, va.hi, L, R};
        const Axis ay = vb.cat ? Axis{-0.5, nb - 0.5, B, T} : Axis{vb.lo, vb.hi, B, T};
        // Cell edges halfway between grid points.
        auto edges = [](const VarAxis& v, const Axis& a, std::size_t k) {
            const std::size_t n = v.values.size();
            if (v.cat) return std::make_pair(a.at(k - 0.5), a.at(k + 0.5));
            const double step = n > 1 ? (v.hi - v.lo) / (n - 1) : 1;
            const double c = v.values[k];
            return std::make_pair(a.at(std::max(v.lo, c - step / 2)), a.at(std::min(v.hi, c + step / 2)));
        };
        for (std::size_t i = 0; i < na; ++i) {
            const auto [x0, x1] = edges(va, ax, static_cast<double>(i));
            for (std::size_t j = 0; j < nb; ++j) {
                const auto [y0, y1] = edges(vb, ay, static_cast<double>(j));
                s.rect(std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0) + 0.3,
                       std::fabs(y1 - y0) + 0.3, colour((z[i * nb + j] - lo) / (hi - lo)),
                       "shape-rendering=\"crispEdges\"");
            }
        }
        s.rect(L, T, W, B - T, "none", "stroke=\"black\"");
        x_axis(s, ax, B, va, m);
        y_axis(s, ay, L, &vb, m);
        s.text((L + R) / 2, B + 42, an);
        s.text(L - 55, (T + B) / 2, bn, "middle", 12, -90);
        s.text((L + R) / 2, T - 8, titles[panel]);
    }
    // Colour bar.
    const double cx = 865, cw = 18;
    const int steps = 64;
    for (int k = 0; k < steps; ++k) {
        const double y = B - (B - T) * (k + 1.0) / steps;
        s.rect(cx, y, cw, (B - T) / steps + 0.3, colour((k + 0.5) / steps));
    }
    s.rect(cx, T, cw, B - T, "none", "stroke=\"black\"");
    const Axis ac{lo, hi, B, T};
    for (double tk : ticks(lo, hi)) {
        s.line(cx + cw, ac.at(tk), cx + cw + 5, ac.at(tk), "stroke:black");
        s.text(cx + cw + 8, ac.at(tk) + 4, tick_text(tk), "start");
    }
    s.text(cx + cw / 2, B + 24, "contribution", "middle", 11);
    s.save(path);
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

std::vector<std::string> write_plots(const Model& m, const Forms& f, const Training& t,
                                     const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> out;
    if (t.rows() == 0) return out;
    const auto gs = groups(f);
    for (std::size_t k = 0; k < gs.size(); ++k) {
        const Group& g = gs[k];
        if (g.vars.size() != 1 && g.vars.size() != 2) continue;
        const std::string path = (std::filesystem::path(dir) / file_name(m, k, g)).string();
        if (g.vars.size() == 1) {
            curve(m, f, t, g, path);
        } else {
            grid(m, f, t, g, path);
        }
        out.push_back(path);
    }
    return out;
}

}  // namespace cli
