// The report of a fitted model: terms as formulas, fit figures on the training data, the
// analysis of variance by groups of variables and the relative variable importance.
#ifndef SPLINE_REPORT_H
#define SPLINE_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "model.h"

namespace spline {

// Terms of one form that involve the same set of variables.
struct Group {
    std::vector<int> vars;           // 1-based, ascending
    std::vector<int> linear, cubic;  // indices into Forms::linear / Forms::cubic
};

std::vector<Group> groups(const Forms& f);

struct Importance {
    int var = 0;
    int terms = 0;       // active linear terms that involve the variable
    double rss = 0;      // rise of the RSS, scaled so the largest is 100
    double gcv = 0;      // rise of the GCV, scaled likewise; a fall counts as 0
};

struct Figures {
    std::string source;     // empty: the training rows; else the data file's name
    std::size_t omitted = 0;  // rows of the data file left out for missing values
    std::size_t n = 0;
    double w = 0, neff = 0;
    double gcv = 0, params = 0;   // linear form
    double charge = 0;            // with sample reuse: the charge per knot used
    double r2_linear = 0, r2_cubic = 0;
    double rmse_linear = 0, rmse_cubic = 0;
    // Logistic models, on the probability scale: deviance -2 sum w (y log p + (1-y) log(1-p)),
    // weighted share of rows with (p >= 0.5) == y, and the area under the ROC curve.
    double dev_linear = 0, dev_cubic = 0, acc_linear = 0, acc_cubic = 0, auc_linear = 0,
           auc_cubic = 0;
    std::vector<double> sd_linear, sd_cubic;  // per group
    std::vector<double> gcv_without;          // per group: GCV of a refit without its terms
    std::vector<Importance> importance;       // most important first
};

// Fit figures over training data whose fitted values (linear and cubic form, on the
// model's scale) are given. For a logistic model the response is compared with the
// probabilities.
Figures figures(const Model& m, const Forms& f, const Training& t,
                const std::vector<double>& fit_linear, const std::vector<double>& fit_cubic);

// Weighted least-squares refit of the given linear terms plus a constant; returns the RSS.
double refit_rss(const Forms& f, const Training& t, const std::vector<int>& terms);

// GCV of a model with residual sum of squares rss and C effective parameters.
double gcv(double rss, double w, double neff, double c);

// Charge per knot that the fit used, from the record's effective parameters per term
// c = (r + it df) / r: it is the forward pass's iterations, r the rank of its terms on the
// training rows (the terms the full least-squares fit gives a coefficient). NaN when the
// record does not tell. In the units of --df: divided by the predictors' mean relative
// charge, as the fit scales df.
double used_charge(const Model& m, const Forms& f, const Training& t);

// Warnings on what the fit did: a used charge below 0 or effective parameters at or below
// the number of terms (sample reuse).
// host: how the host spells settings ("cli": --df).
std::vector<Message> fit_notes(const Model& m, const Forms& f, const Training& t, const std::string& host = "cli");

// Log-odds beyond this bound (probabilities within 1e-13 of 0 or 1) on training rows mark a
// logistic fit whose coefficients the data do not determine.
constexpr double kWildLogOdds = 30;

// Warnings on a logistic fit, given its training log-odds (linear form): classes the
// log-odds separate completely, log-odds beyond kWildLogOdds; with the terms that reach
// furthest and what to do.
std::vector<Message> logistic_notes(const Model& m, const Forms& f, const Training& t,
                                    const std::vector<double>& eta);

// Probability of a log-odds.
double logistic(double eta);

// Weighted area under the ROC curve of scores p for 0/1 labels y (ties count half); NaN when
// a score is NaN or one class is absent.
double auc(const std::vector<double>& y, const std::vector<double>& w, const std::vector<double>& p);

void print_report(std::ostream& out, const Model& m, const Forms& f, const Figures* fig);

// The forms with a family's coefficients in place of the library's (in single precision),
// for printing.
Forms refitted(const Model& m, const Forms& f);

// Figures of a model with a response family: the deviance of both forms and the null
// deviance (of the weighted mean) on the rows of t.
struct GlmFigures {
    std::size_t n = 0;
    double deviance_linear = 0, deviance_cubic = 0, null_deviance = 0;
};
GlmFigures glm_figures(const Model& m, const Forms& f, const Training& t);

// The report of a model with a response family: both forms with the refitted coefficients,
// and the deviances on t (the training rows when source is empty); t null: no figures.
void print_glm_report(std::ostream& out, const Model& m, const Forms& f, const Training* t,
                      const std::string& source, std::size_t omitted);

}  // namespace spline

#endif
