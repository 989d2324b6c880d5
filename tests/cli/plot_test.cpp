/*
 * Checks the plots from the arithmetic of ticks and averages up to the SVG files that write_plots
 * leaves on disk. The helper functions get small inputs with known answers, while the tests of
 * whole files read the drawing back, as plain text or through Svg, whose overlaps and outside
 * judge where the texts lie. Predictions reach the plotting code as a PredictFn, either evaluator
 * over a set of Forms or a call of Library::predict on a model fitted in the test. Such a fit has
 * to come before read_forms and the plots, as both need its record.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "error.h"
#include "fixture.h"
#include "fit.h"
#include "plot.h"
#include "report.h"

namespace cli {
using namespace spline;
namespace {

using test::fixture;
using test::fixture_rows;

// The returned function holds a reference, not a copy, so the Forms passed in must outlive it; a
// temporary would leave it dangling. Form 1 takes the linear terms and any other value the cubic
// ones.
PredictFn evaluator(const Forms& f) {
    return [&f](const std::vector<std::vector<double>>& x, int form) {
        return form == 1 ? eval_linear(f, x) : eval_cubic(f, x);
    };
}

// A file that cannot be opened gives an empty string rather than an error, so a check that some
// text is absent means little without another that some text is present.
std::string read(const std::string& path) {
    std::ifstream i(path);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

// The texts, rectangles and lines of an SVG file as the plots write them.
struct Svg {
    struct Text {
        double x, y, size, rotate;
        std::string anchor, fill, text;
    };
    struct Path {
        std::vector<std::pair<double, double>> pts;
        std::string style;
    };
    double width = 0, height = 0;
    std::vector<Text> texts;
    std::vector<std::array<double, 4>> rects;  // x, y, width, height
    std::vector<Path> paths;
    struct Line {
        double x1, y1, x2, y2;
        std::string style;
    };
    std::vector<Line> lines;

    // A scan for tags rather than an XML parser. It relies on double-quoted attributes, each after
    // a blank, and on no '>' inside an attribute, and it leaves entities in texts undecoded.
    // Closing tags are passed over because their kind begins with a slash.
    explicit Svg(const std::string& svg) {
        // Each element's opening tag; a text's content runs to its closing tag.
        for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
            const std::size_t end = svg.find('>', at);
            const std::string tag = svg.substr(at, end - at);
            // The blank before the name keeps x from matching the end of another name such as rx.
            // Blank, equals sign and quote are the 3 added to the name's length. A missing
            // attribute gives an empty string, on which num throws from std::stod.
            auto attr = [&](const std::string& name) {
                const std::size_t k = tag.find(" " + name + "=\"");
                if (k == std::string::npos) return std::string();
                const std::size_t v = k + name.size() + 3;
                return tag.substr(v, tag.find('"', v) - v);
            };
            auto num = [&](const std::string& name) { return std::stod(attr(name)); };
            const std::string kind = tag.substr(1, tag.find(' ') - 1);
            if (kind == "svg") {
                width = num("width"), height = num("height");
            } else if (kind == "text") {
                // Cutting 7 characters skips the word rotate and its bracket, and std::stod stops
                // after the angle, so rotate(-90 10 20) gives -90.
                const std::string turn = attr("transform");
                texts.push_back({num("x"), num("y"), num("font-size"),
                                 turn.empty() ? 0.0 : std::stod(turn.substr(7)),
                                 attr("text-anchor"), attr("fill"),
                                 svg.substr(end + 1, svg.find("</text>", end) - end - 1)});
            } else if (kind == "rect" && !attr("x").empty() && !attr("fill").empty()) {
                rects.push_back({num("x"), num("y"), num("width"), num("height")});
            } else if (kind == "path" && !attr("style").empty()) {
                Path p{{}, attr("style")};
                // Each step reads a command letter glued to x, then y: M12 34 gives the string
                // M12, cut to 12, and the number 34.
                std::istringstream d(attr("d"));
                std::string x;
                double y;
                while (d >> x >> y) p.pts.emplace_back(std::stod(x.substr(1)), y);
                paths.push_back(p);
            } else if (kind == "line") {
                lines.push_back({num("x1"), num("y1"), num("x2"), num("y2"), attr("style")});
            }
        }
    }

    // The corners of a text's box as the plots estimate it (0.6 of the font size per byte,
    // from 0.8 of it above the baseline to 0.2 below), turned by its rotation.
    static std::array<std::pair<double, double>, 4> box(const Text& t) {
        // For an unturned text of 5 bytes at size 10, w is 30; anchored in the middle it reaches
        // from -15 to 15 across and from -8 to 2 down, since y grows downwards in SVG. The corners
        // are laid out around the anchor point, turned about it, and only then moved to x, y.
        const double w = 0.6 * t.size * static_cast<double>(t.text.size());
        const double x0 = t.anchor == "start" ? 0 : t.anchor == "end" ? -w : -w / 2;
        const double a = t.rotate * std::acos(-1.0) / 180;
        std::array<std::pair<double, double>, 4> out;
        const double cx[4] = {x0, x0 + w, x0 + w, x0},
                     cy[4] = {-0.8 * t.size, -0.8 * t.size, 0.2 * t.size, 0.2 * t.size};
        for (int k = 0; k < 4; ++k) {
            out[k] = {t.x + cx[k] * std::cos(a) - cy[k] * std::sin(a),
                      t.y + cx[k] * std::sin(a) + cy[k] * std::cos(a)};
        }
        return out;
    }

    // Pairs of texts whose boxes overlap by more than half a pixel (separating axes).
    std::vector<std::string> overlaps() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const auto a = box(texts[i]), b = box(texts[j]);
                bool apart = false;
                // Two convex boxes are disjoint exactly when their projections on the normal of
                // some edge do not overlap, so the edges of both are tried until one separates
                // them.
                for (const auto* q : {&a, &b}) {
                    for (int k = 0; k < 4 && !apart; ++k) {
                        const double nx = (*q)[(k + 1) % 4].second - (*q)[k].second,
                                     ny = (*q)[k].first - (*q)[(k + 1) % 4].first;
                        // Dividing by the edge length puts the projections in pixels, which gives
                        // the 0.5 below its meaning. An empty text has edges of length 0: its
                        // projections there are NaN, std::min and std::max keep the infinities,
                        // and the text counts as apart.
                        const double len = std::hypot(nx, ny);
                        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
                        for (int s = 0; s < 2; ++s) {
                            for (const auto& c : s ? b : a) {
                                const double v = (c.first * nx + c.second * ny) / len;
                                lo[s] = std::min(lo[s], v), hi[s] = std::max(hi[s], v);
                            }
                        }
                        apart = hi[0] <= lo[1] + 0.5 || hi[1] <= lo[0] + 0.5;
                    }
                }
                if (!apart) out.push_back("'" + texts[i].text + "' and '" + texts[j].text + "'");
            }
        }
        return out;
    }

    // Texts whose box leaves the picture.
    std::vector<std::string> outside() const {
        std::vector<std::string> out;
        for (const Text& t : texts) {
            // The break names a text once, however many of its corners leave the picture.
            for (const auto& [x, y] : box(t)) {
                if (x < -0.5 || y < -0.5 || x > width + 0.5 || y > height + 0.5) {
                    out.push_back(t.text);
                    break;
                }
            }
        }
        return out;
    }
};

TEST(Plot, TicksFallOnRoundSteps) {
    struct Case {
        double lo, hi;
        std::vector<double> want;
    };
    const Case cases[] = {
        {0, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
        {30, 95, {30, 40, 50, 60, 70, 80, 90}},
        {-3, 3, {-3, -2, -1, 0, 1, 2, 3}},
        {5, 5, {}},
    };
    for (const Case& c : cases) {
        const auto got = ticks(c.lo, c.hi);
        // The count is asserted first because the loop indexes want up to the size of got. For 30
        // to 95 the last tick is 90, as 95 is no multiple of the step, and a range of no width has
        // no ticks.
        ASSERT_EQ(got.size(), c.want.size()) << c.lo << " " << c.hi;
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.want[k], 1e-12);
    }
}

TEST(Plot, TickTextTellsNeighboursApart) {
    struct Case {
        double v, step;
        const char* want;
    };
    const Case cases[] = {
        {0.6000000000000001, 0.2, "0.6"},
        {-2e-17, 0.2, "0.0"},
        {90, 10, "90"},
        {1700001000, 500, "1.700001e+09"},
        {1700001500, 500, "1.7000015e+09"},
        {2.5e-6, 5e-7, "2.5e-06"},
        {3e15, 1e15, "3e+15"},
    };
    // The step decides the digits. 0.2 asks for one decimal, which turns the rounding residue
    // -2e-17 into 0.0 without a sign, while 500 near 1.7e9 needs enough digits to keep 1700001000
    // and 1700001500 apart.
    for (const Case& c : cases) EXPECT_EQ(tick_text(c.v, c.step), c.want) << c.v << " " << c.step;
}

TEST(Plot, TicksFarFromZeroForTheirStepLoseARoundOffset) {
    struct Case {
        double lo, hi, offset;
    };
    const Case cases[] = {
        {30, 95, 0},                      // labels short as they are
        {1990, 2020, 0},                  // years
        {1.7e9, 1.70007e9, 1.7e9},        // time stamps
        {9999981, 10000012, 9999900},     // a response offset by 1e7
        {-1.70007e9, -1.7e9, -1.7001e9},  // below 0: the labels stay positive
    };
    for (const Case& c : cases) {
        const auto t = ticks(c.lo, c.hi);
        // The offset is subtracted from each label: with 9999900, the tick at 10000000 reads 100.
        // For the negative range it lies below the lowest tick, so -1.7e9 less -1.7001e9 reads
        // 100000, just within the six characters allowed.
        const double off = tick_offset(t);
        EXPECT_EQ(off, c.offset) << c.lo << " " << c.hi;
        for (double v : t) {
            EXPECT_GE(v - off, 0);
            EXPECT_LE(tick_text(v - off, t[1] - t[0]).size(), 6u) << v;
        }
    }
}

TEST(Plot, SampleRowsAreEvenlySpreadWhenTooMany) {
    EXPECT_EQ(sample_rows(4, 10), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sample_rows(4, 0), (std::vector<std::size_t>{0, 1, 2, 3}));
    // The expected rows are k * 10 / 4 rounded down: 0, 2.5, 5 and 7.5 give 0, 2, 5 and 7. A limit
    // of 0, as in the line before, means no limit.
    EXPECT_EQ(sample_rows(10, 4), (std::vector<std::size_t>{0, 2, 5, 7}));
}

// The fixture's temp group alone (-1.5 max(0, 70 - temp)) is flat above 70, while the
// model's effect of temp keeps rising there through its interaction with month.
TEST(Plot, PartialDependenceShowsWhatTheGroupPlotMisses) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    const Training t = fixture_rows(f);
    // Variables are numbered from 1, so {1} below is temp, and this holds one vector of grid
    // values per variable: the two points 72 and 80.
    const std::vector<std::vector<double>> at = {{72, 80}};
    const auto rows = sample_rows(t.rows(), 0);
    const auto pd = partial_dependence(t, rows, {1}, at, evaluator(f), 1, false);
    const auto group = groups(f)[0];
    ASSERT_EQ(group.vars, std::vector<int>{1});
    double own[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::vector<double>> x = {{at[0][k]}, {0}};
        own[k] = term_value(f, f.linear[group.linear[0]], x, 0);
    }
    EXPECT_EQ(own[0], own[1]);
    // Three rows in four have month in {6,7,8}: slope 0.75 * 2.31.
    EXPECT_NEAR((pd[1] - pd[0]) / 8, 0.75 * 2.31, 1e-4);
    // At 72 the interaction gives 2.31 * 13.8 in three rows of four and 0 in the rest, so the
    // average is about 10 + 23.91 = 33.91.
    EXPECT_NEAR(pd[0], 10 + 0.75 * 2.31 * (72 - 58.2), 1e-3);

    // Rows of weight 0 do not count: without the months of the interaction it is flat.
    Training off = t;
    // Month 5 is outside {6,7,8}, so leaving weight on its rows alone switches the interaction
    // off, and the constant 10 remains.
    for (std::size_t i = 0; i < off.rows(); ++i) off.w[i] = off.x[1][i] == 5 ? 1 : 0;
    const auto flat = partial_dependence(off, rows, {1}, at, evaluator(f), 1, false);
    EXPECT_NEAR(flat[0], 10, 1e-5);
    EXPECT_NEAR(flat[1], 10, 1e-5);
}

TEST(Plot, PartialDependenceAveragesProbabilitiesOfALogisticModel) {
    Training t;
    t.x = {{0, 0}, {0, 4}};
    t.w = {1, 1};
    t.y = {0, 1};
    // Log-odds = the second predictor.
    const PredictFn logodds = [](const std::vector<std::vector<double>>& x, int) { return x[1]; };
    // The average is taken after the conversion: log-odds 0 and 4 become 0.5 and 0.982 with mean
    // 0.741, whereas converting their mean 2 would give 0.881. With the last argument false the
    // mean log-odds itself comes back.
    const auto p = partial_dependence(t, {0, 1}, {1}, {{7}}, logodds, 1, true);
    EXPECT_NEAR(p[0], (0.5 + 1 / (1 + std::exp(-4.0))) / 2, 1e-12);
    EXPECT_NEAR(partial_dependence(t, {0, 1}, {1}, {{7}}, logodds, 1, false)[0], 2, 1e-12);
}

TEST(Plot, CellsFarFromDataAreMarked) {
    // Cells are numbered with the second axis running fastest. With its 11 values, cell (i, j) is
    // 11 i + j, so cell 11 is one step along the first axis, and category 6 at 0.5 is 11 + 5 = 16.
    const GridAxis unit{{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, false};
    const GridAxis cats{{5, 6, 7}, true};
    auto near = [](const std::vector<bool>& far) {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < far.size(); ++k) {
            if (!far[k]) out.push_back(k);
        }
        return out;
    };
    // One row at the corner reaches its two neighbours (0.1 away), not the diagonal one.
    EXPECT_EQ(near(far_from_data(unit, unit, {0}, {0})), (std::vector<std::size_t>{0, 1, 11}));
    // A row just outside the range still counts by its true distance.
    EXPECT_EQ(near(far_from_data(unit, unit, {-0.05}, {1})), (std::vector<std::size_t>{10}));
    // A categorical axis needs the same category; an unknown one reaches nothing.
    EXPECT_EQ(near(far_from_data(cats, unit, {6, 9}, {0.5, 0.5})),
              (std::vector<std::size_t>{15, 16, 17}));
    EXPECT_EQ(near(far_from_data(cats, cats, {7, 5}, {5, 5})), (std::vector<std::size_t>{0, 6}));
}

TEST(Plot, DefaultIsPartialDependenceAndContributionsAreLabelled) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    const Training t = fixture_rows(f);
    std::ostringstream notes;
    const std::string dir = testing::TempDir() + "/plots";
    const auto files = write_plots(m, f, t, evaluator(f), dir, {}, notes);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(files[0].find("group1_temp.svg"), std::string::npos);
    EXPECT_NE(files[2].find("group3_temp_month.svg"), std::string::npos);
    const std::string pd = read(files[2]);
    for (const char* part : {"Partial dependence of load on temp and month",
                             "average prediction of load", "average over the 60 data rows"}) {
        EXPECT_NE(pd.find(part), std::string::npos) << part;
    }

    PlotOptions own;
    own.contributions = true;
    const auto again = write_plots(m, f, t, evaluator(f), testing::TempDir() + "/own", own, notes);
    ASSERT_EQ(again.size(), 3u);
    const std::string map = read(again[2]);
    for (const char* part : {"Contribution of the temp and month terms to load",
                             "the group's own terms", "contribution to load"}) {
        EXPECT_NE(map.find(part), std::string::npos) << part;
    }
    // Month 5 lies outside the interaction: its own line is 0 throughout, on the zero line.
    const Svg own_lines(map);
    // The first dashed line is taken as the zero line of the left panel. Its right end x2 also
    // marks where that panel stops, which the loop uses to leave out the paths of the other form.
    const auto zero =
        std::find_if(own_lines.lines.begin(), own_lines.lines.end(),
                     [](const auto& l) { return l.style.find("dasharray") != std::string::npos; });
    ASSERT_NE(zero, own_lines.lines.end());
    int flat = 0, left = 0;
    for (const auto& p : own_lines.paths) {
        if (p.pts.front().first > zero->x2) continue;
        bool on_zero = true;
        for (const auto& pt : p.pts) on_zero = on_zero && pt.second == zero->y1;
        flat += on_zero;
        ++left;
    }
    EXPECT_EQ(left, 4) << "one line per month";
    EXPECT_EQ(flat, 1);
    EXPECT_TRUE(notes.str().empty());
}

// A fitted model of y on a categorical g of n levels (labels L0, L1, ..., each followed by
// suffix), alone or crossed with a number x over 0..1; level k's rows lie at x <= reach[k]
// (1 when not given).
struct Levels {
    // The constructor does the whole fit. predict returns a function that holds this, so a Levels
    // object must stay alive and in place while that function is in use.
    Library lib;
    Model m;
    Training t;
    Forms f;
    Levels(int n, bool crossed, const std::vector<double>& reach = {},
           const std::string& suffix = "") {
        m.response = "y";
        Predictor g{"g", Role::categorical, -1, {}, {}};
        for (int k = 0; k < n; ++k) g.labels.push_back("L" + std::to_string(k) + suffix);
        m.predictors = {g};
        if (crossed) m.predictors.push_back({"x", Role::ordinal, 1, {}, {}});
        m.settings.mi = crossed ? 2 : 1;
        t.x.resize(m.predictors.size());
        const int per = crossed ? 12 : 10;
        // 7 shares no factor with the level counts used here, so k * 7 % n gives each level an
        // effect of its own: with 12 levels, L1 gets 10 * 7 / 12 = 5.83 and L2 gets 10 * 2 / 12 =
        // 1.67.
        for (int k = 0; k < n; ++k) {
            // Effects 0..10 in an order unlike the levels'.
            const double effect = 10.0 * (k * 7 % n) / n;
            for (int i = 0; i < per; ++i) {
                // Category codes count from 1, so label Lk belongs to code k + 1.
                t.x[0].push_back(k + 1);
                const double x =
                    (k < static_cast<int>(reach.size()) ? reach[k] : 1.0) * i / (per - 1);
                if (crossed) t.x[1].push_back(x);
                // When crossed, the effect becomes the slope in x, so the levels' lines differ in
                // steepness and only a term of g and x together can follow them. Odd levels are
                // raised by 1 besides.
                t.y.push_back(crossed ? effect * x + (k % 2) : effect);
                t.w.push_back(1);
            }
        }
        lib.fit(m, t);
        f = read_forms(m, "m.json");
    }
    PredictFn predict() const {
        return [this](const std::vector<std::vector<double>>& x, int form) {
            return lib.predict(m, x, form);
        };
    }
    std::vector<std::string> plots(const std::string& dir, const PlotOptions& o = {}) {
        std::ostringstream notes;
        return write_plots(m, f, t, predict(), testing::TempDir() + "/" + dir, o, notes);
    }
};

// Gives the first path with this ending, or an empty string when there is none, which the caller
// has to test before reading.
std::string file_ending(const std::vector<std::string>& files, const std::string& end) {
    for (const auto& p : files) {
        if (p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0)
            return p;
    }
    return "";
}

// Every level is drawn at any count, the labelled ones sorted by effect (the largest and
// smallest when not all fit), and no two texts meet or leave the picture.
TEST(Plot, ManyCategoriesAreSortedLabelledApartAndAllDrawn) {
    struct Case {
        int levels;
        bool all_labelled;
        std::string suffix;  // of the labels: long ones are cut and slanted
    };
    const std::string name = "_of_a_rather_long_category_name";
    for (const Case& c : {Case{3, true, ""}, Case{12, true, ""}, Case{12, true, name},
                          Case{60, false, ""}, Case{60, false, name}, Case{500, false, ""},
                          Case{2000, false, ""}}) {
        SCOPED_TRACE(std::to_string(c.levels) + c.suffix);
        Levels lv(c.levels, false, {}, c.suffix);
        const std::string file = file_ending(
            lv.plots("levels" + std::to_string(c.levels) + c.suffix), "group1_g.svg");
        ASSERT_FALSE(file.empty());
        const Svg svg(read(file));
        EXPECT_EQ(svg.overlaps(), std::vector<std::string>{});
        EXPECT_EQ(svg.outside(), std::vector<std::string>{});
        int bars = 0, bad = 0;
        for (const auto& r : svg.rects) {
            bad += !(r[2] > 0 && r[3] >= 0 && r[0] >= 0 && r[0] + r[2] <= svg.width);
            bars += r[1] > 70 && r[2] < 40;  // the plot area's, not the legend's or the band
        }
        EXPECT_EQ(bad, 0) << "rectangles of no width or outside the picture";
        // The categories' values as the plot computes them, by label.
        std::vector<double> at;
        for (int k = 1; k <= c.levels; ++k) at.push_back(k);
        // The averages are computed again here so that the drawn order can be held against them.
        // The grid runs over the codes 1 to n, so entry k belongs to label Lk.
        const auto pd = partial_dependence(lv.t, sample_rows(lv.t.rows(), 500), {1}, {at},
                                           lv.predict(), 1, false);
        std::vector<std::pair<double, double>> labelled;  // x, value
        std::set<int> shown;
        for (const auto& t : svg.texts) {
            // Axis and legend texts are sorted out by the test for an L and a digit. std::stoi
            // stops at the first character that is no digit, so a shortened label such as L7_of_a
            // still yields 7.
            if (t.text.size() < 2 || t.text[0] != 'L' || !std::isdigit(t.text[1])) continue;
            const int k = std::stoi(t.text.substr(1));
            labelled.emplace_back(t.x, pd[k]);
            shown.insert(k);
        }
        // Equal sizes mean that no level is labelled twice. The pairs are then sorted by x, from
        // left to right, and the values must not rise along the way.
        ASSERT_EQ(shown.size(), labelled.size());
        std::sort(labelled.begin(), labelled.end());
        for (std::size_t i = 1; i < labelled.size(); ++i) {
            EXPECT_GE(labelled[i - 1].second, labelled[i].second) << i;
        }
        const std::size_t n = static_cast<std::size_t>(c.levels);
        if (c.all_labelled) {
            EXPECT_EQ(shown.size(), n);
            EXPECT_EQ(bars, 2 * c.levels);
            continue;
        }
        EXPECT_LE(shown.size(), 20u);
        EXPECT_EQ(bars, 2 * static_cast<int>(shown.size()));
        const std::string more = std::to_string(n - shown.size()) + " more levels";
        EXPECT_TRUE(std::any_of(svg.texts.begin(), svg.texts.end(),
                                [&](const Svg::Text& t) { return t.text == more; }));
        // The labelled ones are the largest and the smallest; the band holds the rest.
        const std::size_t half = shown.size() / 2;
        int between = 0;
        for (int k = 0; k < c.levels; ++k) {
            between += !shown.count(k) && pd[k] <= labelled[half - 1].second &&
                       pd[k] >= labelled[half].second;
        }
        EXPECT_EQ(between, c.levels - static_cast<int>(shown.size()));
        // The unlabelled levels are drawn as a curve with one point each, which is the longest
        // path in the picture.
        std::size_t profile = 0;
        for (const auto& p : svg.paths) profile = std::max(profile, p.pts.size());
        EXPECT_EQ(profile, n - shown.size());
    }
}

// A category of up to 12 levels crossed with a number is drawn as one line per level in
// each form, faint where the level has no data near, named at its end; more levels make
// a map (its category labels slanted and thinned apart when they crowd).
TEST(Plot, FewCategoriesCrossedWithANumberAreLines) {
    const std::string name = "_of_a_rather_long_category_name";
    // 12 and 13 levels stand on the two sides of the limit between lines and a map.
    for (const auto& [n, suffix] : std::vector<std::pair<int, std::string>>{
             {2, ""}, {12, name}, {13, ""}, {60, name}}) {
        SCOPED_TRACE(std::to_string(n) + suffix);
        Levels lv(n, true, {1, 0.5}, suffix);  // level L1 has rows at x <= 0.5 only
        std::string file;
        for (const auto& p : lv.plots("crossed" + std::to_string(n) + suffix)) {
            if (p.find("_g_x.svg") != std::string::npos || p.find("_x_g.svg") != std::string::npos)
                file = p;
        }
        ASSERT_FALSE(file.empty()) << "the fit has no interaction of g and x";
        const Svg svg(read(file));
        EXPECT_EQ(svg.overlaps(), std::vector<std::string>{});
        EXPECT_EQ(svg.outside(), std::vector<std::string>{});
        std::set<std::string> colours;
        int solid = 0, faint = 0;
        for (const auto& p : svg.paths) {
            if (p.style.find("stroke-opacity:0.35") != std::string::npos) {
                ++faint;
            } else if (p.style.find("stroke-width:2") != std::string::npos) {
                ++solid;
                colours.insert(p.style.substr(0, p.style.find(';', 12)));
            }
        }
        std::set<std::string> names;
        for (const auto& t : svg.texts) {
            if (t.text.size() > 1 && t.text[0] == 'L' && std::isdigit(t.text[1]))
                names.insert(t.text);
        }
        // A map has no level lines but a rectangle per cell. The bound asks for more than 41
        // rectangles per level, so more than 533 for 13 levels.
        if (n > 12) {
            EXPECT_EQ(solid + faint, 0);
            EXPECT_GT(svg.rects.size(), static_cast<std::size_t>(n * 41));
            continue;
        }
        EXPECT_EQ(solid, 2 * n) << "one line per level and form";
        EXPECT_EQ(colours.size(), static_cast<std::size_t>(n));
        // L1's rows end at x = 0.5, so its line is split into a solid and a faint path; the solid
        // part is already among the 2 * n counted above.
        EXPECT_EQ(faint, 2) << "L1's line beyond its data, in each form";
        EXPECT_EQ(names.size(), static_cast<std::size_t>(n));
    }
}

// The probability axis of a logistic model stays within 0..1, however near the average
// probabilities come to either end.
TEST(Plot, ProbabilityAxesStayWithinZeroAndOne) {
    const Library lib;
    Model m;
    m.response = "y";
    m.predictors = {{"x", Role::ordinal, 1, {}, {}}, {"g", Role::categorical, -1, {"a", "b"}, {}}};
    m.settings.logistic = 1;
    m.settings.mi = 2;
    Training t;
    t.x.resize(2);
    for (int i = 0; i < 400; ++i) {
        // In each half x runs from 0 to 9.95 in steps of 0.05, and integer division makes g 1 for
        // the first 200 rows and 2 after them. The flipped rows below keep x and g from separating
        // the classes perfectly.
        const double x = i % 200 / 20.0, g = 1 + i / 200;
        t.x[0].push_back(x);
        t.x[1].push_back(g);
        // Class 1 above 5 (above 3 in level b), with every 16th row flipped.
        t.y.push_back((x > (g == 1 ? 5 : 3)) != (i % 16 == 0) ? 1 : 0);
        t.w.push_back(1);
    }
    lib.fit(m, t);
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    std::ostringstream notes;
    const auto files = write_plots(m, read_forms(m, "m.json"), t, predict,
                                   testing::TempDir() + "/probability", {}, notes);
    ASSERT_FALSE(files.empty());
    for (const auto& p : files) {
        SCOPED_TRACE(p);
        std::vector<double> ticks;
        for (const auto& tx : Svg(read(p)).texts) {
            // The tick labels of the vertical axis are recognised by style: right-aligned, size 12
            // and not turned. A text in that style that does not start with a number would make
            // std::stod throw.
            if (tx.anchor == "end" && tx.size == 12 && tx.rotate == 0)
                ticks.push_back(std::stod(tx.text));
        }
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_GE(*std::min_element(ticks.begin(), ticks.end()), 0);
        EXPECT_LE(*std::max_element(ticks.begin(), ticks.end()), 1);
    }
}

TEST(Plot, RowsWithAMissingValueAreLeftOut) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    // The two gaps lie in different rows and columns. Each removes its whole row, even from the
    // plot of the other variable alone, so all three files report 60 - 2 = 58 rows.
    t.x[0][7] = NAN;
    t.x[1][8] = NAN;
    std::ostringstream notes;
    const auto files = write_plots(m, f, t, evaluator(f), testing::TempDir() + "/gaps", {}, notes);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& p : files) {
        const std::string svg = read(p);
        EXPECT_NE(svg.find("average over the 58 data rows"), std::string::npos) << p;
        EXPECT_EQ(svg.find("nan"), std::string::npos) << p;
    }
}

// Predictions that are not finite, or all equal to one huge value, leave no colour span: the
// maps draw grey cells and every plot is written.
TEST(Plot, ValuesWithoutASpanOrNotFiniteAreDrawn) {
    Model m = fixture();
    // With this shift and scale a prediction is 1e300 plus something far below its last digit, so
    // ordinary fitted values all round to the same 1e300.
    m.y_units = {1e300, 1e-300};
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(read_forms(fixture(), "m.json"));
    std::ostringstream notes;
    EXPECT_EQ(write_plots(m, f, t, evaluator(f), testing::TempDir() + "/flat", {}, notes).size(), 3u);
    const Forms g = read_forms(fixture(), "m.json");
    t.x[0][3] = 3.3e38;  // temp: a term overflows single precision
    EXPECT_EQ(write_plots(fixture(), g, t, evaluator(g), testing::TempDir() + "/nan", {}, notes).size(), 3u);
}

// XML allows no control characters: they are replaced, so the file still parses.
TEST(Plot, ControlCharactersInNamesAreReplaced) {
    Model m = fixture();
    // The literal is split after the escape because a hexadecimal escape takes in as many
    // hexadecimal digits as follow it, and a and d are such digits.
    m.response =
        "lo\x01"
        "ad";
    m.predictors[0].name =
        "te\x1b"
        "mp";
    const Forms f = read_forms(m, "m.json");
    std::ostringstream notes;
    for (const auto& p :
         write_plots(m, f, fixture_rows(f), evaluator(f), testing::TempDir() + "/ctl", {}, notes)) {
        const std::string svg = read(p);
        EXPECT_EQ(svg.find_first_of("\x01\x1b"), std::string::npos) << p;
        EXPECT_NE(svg.find("lo\uFFFD"
                           "ad"),
                  std::string::npos)
            << p;
    }
}

// Time stamps near 1.7e9 and a response near 1e7, which the host shifts before the fit.
TEST(Plot, PlotsAreInTheUsersUnits) {
    const Library lib;
    Model m;
    m.response = "y";
    m.predictors = {{"t", Role::ordinal, 1, {}, {}}, {"temp", Role::ordinal, 1, {}, {}}};
    Training t;
    t.x.resize(2);
    // t spans 37 * 399 = 14763, a tiny part of 1.7e9, and at 0.001 per unit it raises the response
    // by 14.763. temp steps through the 20 values from 10 to 29 in mixed order.
    for (int i = 0; i < 400; ++i) {
        t.x[0].push_back(1.7e9 + 37.0 * i);
        t.x[1].push_back(10 + i * 7 % 20);
        t.y.push_back(1e7 + 0.001 * (t.x[0][i] - 1.7e9) + 2 * std::max(0.0, t.x[1][i] - 20));
        t.w.push_back(1);
    }
    lib.fit(m, t);
    ASSERT_NE(m.x_units[0].shift, 0);
    ASSERT_NE(m.y_units.shift, 0);
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    const auto rows = sample_rows(t.rows(), 0);
    double mean_temp = 0;
    // temp takes each of its values 20 times. Those from 21 to 29 exceed 20 by 1 to 9, so the mean
    // is 2 * 45 / 20 = 4.5.
    for (double v : t.x[1]) mean_temp += 2 * std::max(0.0, v - 20) / 400;
    const std::vector<std::vector<double>> at = {{t.x[0].front(), t.x[0].back()}};
    for (int form : {1, 2}) {
        const auto pd = partial_dependence(t, rows, {1}, at, predict, form, false);
        EXPECT_NEAR(pd[0], 1e7 + mean_temp, 0.2) << form;
        EXPECT_NEAR(pd[1] - pd[0], 0.001 * 37 * 399, 0.2) << form;
    }
    std::ostringstream notes;
    const auto files = write_plots(m, read_forms(m, "m.json"), t, predict,
                                   testing::TempDir() + "/units", {}, notes);
    std::string all;
    for (const auto& f : files) all += read(f);
    // The axis title names the offset taken off the tick labels. U+2212 is the minus sign, so a
    // search for an ASCII hyphen would not find it.
    EXPECT_NE(all.find("t \u2212 1700000000"), std::string::npos);
}

// A fitted model of x1 x2 x3 with a three-variable group.
struct Triple : testing::Test {
    Library lib;
    Model m;
    Training t;
    void SetUp() override {
        m.response = "y";
        for (const char* n : {"x1", "x2", "x3"}) m.predictors.push_back({n, Role::ordinal, 1, {}, {}});
        m.settings.mi = 3;
        t.x.resize(3);
        // The 216 = 6 * 6 * 6 rows cover a full grid: i is split into base-6 digits by integer
        // arithmetic before the division by 5.0. Row 100 has the digits 4, 4 and 2, so the point
        // is 0.8, 0.8, 0.4 and the response 0.256.
        for (int i = 0; i < 216; ++i) {
            const double v[3] = {i % 6 / 5.0, i / 6 % 6 / 5.0, i / 36 / 5.0};
            for (int j = 0; j < 3; ++j) t.x[j].push_back(v[j]);
            t.y.push_back(v[0] * v[1] * v[2]);
            t.w.push_back(1);
        }
        lib.fit(m, t);
    }
};

TEST_F(Triple, ThreadsGiveTheSameAveragesAtAnyCount) {
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    std::vector<std::vector<double>> at(2);
    // A 41 by 41 grid over 0..1 with the second variable running fastest: k = 100 gives 2 / 40 =
    // 0.05 and 18 / 40 = 0.45.
    for (int k = 0; k < 41 * 41; ++k) {
        at[0].push_back(k / 41 / 40.0);
        at[1].push_back(k % 41 / 40.0);
    }
    const auto rows = sample_rows(t.rows(), 0);
    for (int form : {1, 2}) {
        // The run on one thread is the reference. The comparison is exact, so the averages may not
        // depend on how the work is split; sums added up in another order could differ in their
        // last bits.
        const auto one = partial_dependence(t, rows, {1, 3}, at, predict, form, false, 1);
        for (int threads : {3, 16}) {
            EXPECT_EQ(partial_dependence(t, rows, {1, 3}, at, predict, form, false, threads), one)
                << form << " " << threads;
        }
    }
    // A failing prediction on a worker reaches the caller.
    const PredictFn fails = [](const std::vector<std::vector<double>>&,
                               int) -> std::vector<double> { throw Error("no prediction"); };
    // An exception that escapes a thread's own function ends the program, so a worker's error has
    // to be caught there and thrown again in the calling thread.
    EXPECT_THROW(partial_dependence(t, rows, {1}, at, fails, 1, false, 4), Error);
}

TEST_F(Triple, GroupOfThreeIsDrawnAsPairsOrNamedAsSkipped) {
    const Forms f = read_forms(m, "m.json");
    const auto gs = groups(f);
    std::size_t k3 = gs.size();
    for (std::size_t k = 0; k < gs.size(); ++k) {
        if (gs[k].vars.size() == 3) k3 = k;
    }
    ASSERT_LT(k3, gs.size()) << "the fit has no three-variable group";
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    std::ostringstream notes;
    const auto files = write_plots(m, f, t, predict, testing::TempDir() + "/triple", {}, notes);
    EXPECT_TRUE(notes.str().empty());
    // Only the endings of the paths count, nine characters each, and the set takes a pair once
    // even if more than one group has a file for it.
    std::set<std::string> pairs;
    for (const auto& p : files) {
        for (const char* pair : {"x1_x2.svg", "x1_x3.svg", "x2_x3.svg"}) {
            if (p.size() > 9 && p.compare(p.size() - 9, 9, pair) == 0) pairs.insert(pair);
        }
    }
    EXPECT_EQ(pairs.size(), 3u);

    PlotOptions own;
    own.contributions = true;
    const auto some = write_plots(m, f, t, predict, testing::TempDir() + "/triple-own", own, notes);
    // Messages number the groups from 1, hence k3 + 1. notes was still empty after the first call,
    // so this text stems from the second, which writes fewer files because it leaves the group of
    // three out.
    EXPECT_NE(notes.str().find("group " + std::to_string(k3 + 1) + " (x1 x2 x3) is not drawn"),
              std::string::npos)
        << notes.str();
    EXPECT_LT(some.size(), files.size());
}

}  // namespace
}  // namespace cli
