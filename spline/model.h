// A fitted model as the host keeps it: the record the library returned, the columns it
// was fitted on, label maps of text categories, the fit settings and, optionally, the
// training data. Also the record read back as terms of both forms.
#ifndef SPLINE_MODEL_H
#define SPLINE_MODEL_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data.h"

namespace spline {

enum class Role { ordinal, categorical };

struct Predictor {
    std::string name;
    Role role = Role::ordinal;
    int lx = 1;                       // the role passed to the fit, -3..3 without 0
    std::vector<std::string> labels;  // text categories: label k has the number k + 1
    // With imputation: the number a missing cell stands for (the median of the fit's rows,
    // a category of its own for a categorical predictor).
    std::optional<double> missing;
};

// The host's change of units around the library, which stores data in single precision:
// the library sees (v - shift) / scale, computed in double.
struct Units {
    double shift = 0, scale = 1;
    bool identity() const { return shift == 0 && scale == 1; }
    double to_model(double v) const { return identity() ? v : (v - shift) / scale; }
    double to_user(double v) const { return identity() ? v : shift + scale * v; }
};

// The units of one column over the rows a fit uses: shifted by its midpoint (rounded to a
// short decimal) when it lies far from 0 for its span, scaled by a power of two when its
// span is far from 1. A constant column keeps [0, 1].
Units choose_units(const std::vector<double>& col);

struct Settings {
    int nk = 21, mi = 1, speed = 1, logistic = 0, nxv = 0, seed = 987654321, ic = 0, ms = 0;
    double df = 3.0, fv = 0.0;
};

// Training rows in the user's units (labels already mapped to their numbers).
struct Training {
    std::vector<std::vector<double>> x;  // one vector per predictor
    std::vector<double> y, w;
    std::size_t rows() const { return y.size(); }
};

// A warning or note for the user: its level ("warning" or "note"), what it is about (a
// stable word hosts may map to their own kinds of warning) and its text.
struct Message {
    std::string level, kind, text;
};

// What prediction intervals need: the spread of new observations as a model of the size of
// out-of-fold residuals (a record of the same predictors, in units of its own), and the
// fitted mean's error: each form's (X'WX)^-1 of the basis with an intercept (row-major) and
// the residual variance.
struct Spread {
    Units units;
    std::vector<double> rmodel, imodel;
    std::vector<double> cov_linear, cov_cubic;
    double variance = 0;
    double floor = 0;  // the smallest spread, in the response's units
};

struct Model {
    std::string source;  // where the model came from, for messages (not stored)
    std::string response;
    std::string weights;  // empty: unit weights
    // A logistic response given as two labels: label k stands for the number k (0 or 1).
    // A model of several classes: the classes, in sorted order (its training response is
    // the class's index). One class's model: "not " + the class, and the class.
    std::vector<std::string> response_labels;
    // One class's model: every class of the model it belongs to, so that a row of any class
    // reads as 0 or 1.
    std::vector<std::string> classes;
    std::vector<Predictor> predictors;
    Units y_units;
    std::vector<Units> x_units;  // one per predictor (categorical ones identity)
    Settings settings;
    // A response family refitted on the chosen basis (poisson, gamma, binomial), else empty,
    // with each form's coefficients on the link scale: the intercept, then one per term.
    std::string family;
    std::vector<double> glm_linear, glm_cubic;
    std::optional<Spread> spread;  // prediction intervals, when the fit was asked for them
    int status = 0;
    std::vector<double> rmodel, imodel;
    std::optional<Training> training;
    // A model of several classes: one logistic model per class of response_labels, that
    // class against the rest, each with its own settings, status and record (the model has
    // none of its own). Their other fields are this model's (share_classes).
    std::vector<Model> members;
};

// The most classes a model of several classes holds.
constexpr std::size_t kMaxClasses = 100;

// A model of several classes (and not one of a single response or of two classes).
inline bool several(const Model& m) { return !m.members.empty(); }
// Copies a model of several classes' own fields into its members (after reading or renaming).
void share_classes(Model& m);

// Chooses m's units for a fit on t: ordinal predictors and the response (not for a
// logistic fit) by choose_units, categorical predictors [0, 1].
void set_units(Model& m, const Training& t);
// "column: N distinct values become M in single precision" for each column whose values
// the library's rounding still merges in m's units.
std::vector<std::string> precision_warnings(const Model& m, const Training& t);

// The file version a model needs: 1 for a model in the user's own units with a 0/1 or
// least-squares response (which every earlier reader opens), else 2.
int file_version(const Model& m);
std::string to_json(const Model& m);
Model model_from_json(const std::string& text, const std::string& path);
// Reads a model file. Without training, the training copy is skipped when it stands as the
// writer puts it, on the last line before the closing brace (then it is never parsed).
Model load_model(const std::string& path, bool training = true);
void save_model(const Model& m, const std::string& path);

// The record read as terms. Factors of a linear term are listed from the term's own
// row up its chain of parents, the order in which the evaluator multiplies them.
struct Category {
    int var = 0;                // 1-based predictor
    bool complement = false;
    std::vector<float> ind;     // indicator of each category code 1..nc
    std::vector<float> values;  // the training values whose indicator is not 0
};

struct Hinge {
    int var = 0;
    bool mirrored = false;  // (t - x)+
    float knot = 0;
};

// One factor of a linear term: a hinge or a category indicator.
struct Factor {
    bool categorical = false;
    Hinge hinge;
    Category cat;
    int var() const { return categorical ? cat.var : hinge.var; }
};

struct LinearTerm {
    int row = 0;  // tb column
    float coef = 0;
    std::vector<Factor> chain;  // own row first, then up the parents
    std::vector<int> vars() const;  // sorted distinct variables
};

struct CubicFactor {
    int var = 0;
    float a = 0, t = 0, b = 0, q = 0, c = 0;  // side knot, knot, side knot, quadratic, cubic
};

struct CubicTerm {
    float coef = 0;
    std::vector<Category> cats;  // the family's categorical factors
    std::vector<CubicFactor> factors;
    std::vector<int> vars() const;
};

// The record as terms, in the library's units; the evaluations below take rows in the
// user's units and return values in them.
struct Forms {
    int p = 0, nk = 0;
    int forward = 0;     // rows the forward pass filled
    int iterations = 0;  // its iterations (a mirrored pair enters in one)
    Units y;
    std::vector<Units> x;  // one per predictor
    float lin0 = 0, cub0 = 0, charge = 0;  // charge: effective parameters per term
    std::vector<LinearTerm> linear;
    std::vector<LinearTerm> forward_terms;  // rows 1..forward, coefficient 1
    std::vector<CubicTerm> cubic;  // in the evaluator's order of addition
    // Sorted training values of each predictor (empty for ordinal ones).
    std::vector<std::vector<float>> levels;
    // Training range of each predictor in the user's units (empty without training data).
    std::vector<double> lo, hi;
    double y_span = 0;  // the response's training range (0 without training data)
    // A user's value of predictor v (1-based) as the library sees it.
    float in(int v, double value) const { return static_cast<float>(x[v - 1].to_model(value)); }
};

// Reads the record; throws Error(what + ": ...") when it is not a well-formed record
// for p predictors.
Forms read_forms(const Model& m, const std::string& what);

// The model at rows of x (one vector per predictor), computed as the library does it.
std::vector<double> eval_linear(const Forms& f, const std::vector<std::vector<double>>& x);
std::vector<double> eval_cubic(const Forms& f, const std::vector<std::vector<double>>& x);
// Value of a linear term's basis function (coefficient not applied) at one row, in the
// library's units.
double basis_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                   std::size_t i);
// Value of a term's basis function at one row in the user's units (coefficient not applied).
double basis_user(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i);
double basis_user(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i);
// Value of one term at one row (x[v-1][i]) in the response's units, in double precision.
double term_value(const Forms& f, const LinearTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i);
double term_value(const Forms& f, const CubicTerm& t, const std::vector<std::vector<double>>& x,
                  std::size_t i);

// Text of a term in column names and the user's units, e.g. "+2.31 * max(0, temp - 58.2)";
// a linear-only predictor's factor prints as (x - t), t its training minimum.
std::string formula(const Model& m, const Forms& f, const LinearTerm& t);
std::string formula(const Model& m, const Forms& f, const CubicTerm& t);
std::string category_text(const Model& m, const Category& c);
std::string value_text(const Predictor& p, float v);
std::string num(double v);  // %.6g
std::string shortest(double v);  // the shortest text that reads back as v
// A value in units u with `digits` significant digits of span (at least 6 of its own, at
// most 17). Without a span (0): num when u is the identity, else the 7 digits of the
// library's single-precision value v - shift (the shift itself in full).
std::string resolved(double v, double span, int digits, const Units& u);

// The predictors (1-based, ascending) that some term of either form uses.
std::vector<int> used_vars(const Forms& f);

// Predictor columns of a table in the model's numbers: labels mapped, an unseen label
// becoming 0 (never a training value), a missing cell NaN. Errors name file, line and
// column. With notes, one line per column that holds unseen labels.
std::vector<std::vector<double>> predictor_columns(const Model& m, const Data& t,
                                                   std::vector<std::string>* notes = nullptr);

}  // namespace spline

#endif
