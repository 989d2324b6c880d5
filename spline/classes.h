// Models of several classes: one logistic model per class, that class against the rest, on
// the same settings. Their fit, the classes' probabilities and the report of the whole.
#ifndef SPLINE_CLASSES_H
#define SPLINE_CLASSES_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "data.h"
#include "fit.h"
#include "model.h"

namespace spline {

// Class k's model as a model of its own: a two-class logistic model of that class against the
// rest, with m's training rows (1 for the class's rows, 0 for the others) when m keeps them.
Model class_model(const Model& m, std::size_t k);

// The forms of each class's model; throws Error naming the class whose record is damaged.
std::vector<Forms> class_forms(const Model& m);

// Fits one model per class of m.response_labels on t, whose response is each row's class
// index, each by fit_model with o's settings. A class's warnings and notes begin with
// "class <label>: "; those on the predictors' precision are said once.
void fit_classes(Model& m, const Training& t, const FitRequest& o, std::vector<Message>& messages);

// Turns k log-odds per row (row-major) into probabilities: each class model's probability
// divided by the row's sum, computed from the logs so that no row underflows to 0/0. A row
// holding NaN stays NaN; a row whose every log-odds is -inf gives each class 1/k.
void normalise(std::vector<double>& v, std::size_t k);

// The log-odds of each class model at rows of x (the model's numbers) in one form, row-major.
std::vector<double> class_log_odds(const Library& lib, const Model& m, const std::vector<std::vector<double>>& x,
                                   int form);

// Per row of d the value of each class (row-major, k columns): the log-odds of each class's
// model (link) or the normalised probabilities. A model of two classes gives -eta, eta and
// 1 - p, p. A row missing a predictor that some class model uses is NaN in every column; the
// messages are those of predict_rows.
std::vector<double> class_values(const Library& lib, const Model& m, const std::vector<Forms>& fs,
                                 const Data& d, int form, bool link, std::vector<Message>* messages);

// The index of each row's most probable class (the first of equals), NaN for a NaN row.
std::vector<double> most_probable(const std::vector<double>& p, std::size_t k);

// Figures of a model of several classes on rows whose response is the class index: for each
// form (0 linear, 1 cubic) the weighted share of rows whose most probable class is theirs, the
// log loss (the weighted mean of -log of the true class's probability, probabilities below
// 1e-15 counting as 1e-15) and the weighted confusion (row: the class, column: the predicted).
struct ClassFigures {
    std::size_t n = 0;
    double w = 0;
    std::vector<double> counts;  // weight of each class
    std::array<double, 2> accuracy{}, log_loss{};
    std::array<std::vector<std::vector<double>>, 2> confusion;
};
ClassFigures class_figures(const Library& lib, const Model& m, const Training& t);

// The predictors (1-based, ascending) that some class's model uses.
std::vector<int> class_vars(const std::vector<Forms>& fs);

// The report: the classes, the figures of the whole on d's rows (else on the training rows in
// the model) and the confusion of the linear form, then each class's report.
std::string class_report(const Library& lib, const Model& m, const Data* d);

}  // namespace spline

#endif
