// The spline library's two calls with the sizes a host must reserve, and the host's work
// around them: training rows from named columns, the fit with its notes, prediction of the
// rows of a data set, and the report.
#ifndef SPLINE_FIT_H
#define SPLINE_FIT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "model.h"

namespace spline {

// The library, linked in. threads: workers of each fit (0: the library's own default, which
// reads ZARN36_THREADS); any count gives the same bits.
class Library {
public:
    explicit Library(int threads = 0) : threads_(threads) {}

    // Fits the training data with m's predictors and settings; fills m.rmodel, m.imodel and
    // m.status. Status 1 (constant model) and 8 (constant cubic form) are kept; any other
    // nonzero status throws. Chooses m's units first (set_units) and fits in them.
    void fit(Model& m, const Training& t) const;
    // One value per row; form 1 linear, 2 cubic.
    std::vector<double> predict(const Model& m, const std::vector<std::vector<double>>& x,
                                int form) const;

private:
    int threads_;
};

// Text of a library return code.
std::string status_text(int status);

// The largest nk a fit accepts, and the default: max(21, 2p + 1) up to that cap.
constexpr int kMaxNk = 1000;
int default_nk(std::size_t predictors);

// A setting as a host's user writes it, for messages that say what to do: host "cli"
// (--nk 43), "python" (nk=43), "r" (nk = 43) or "c" ("nk": 43). A value is a number, a text
// or a list of names.
enum class Value { number, text, names };
std::string setting_text(const std::string& host, const std::string& key, const std::string& value,
                         Value kind = Value::number);

// What a host asks of a fit: the columns' roles and the settings.
struct FitRequest {
    std::string response, weights;
    std::vector<std::string> exclude, categorical, additive, linear;
    Settings s;
    bool nk_given = false;  // else default_nk
    // Rows with a missing value in a used column: omit (say so), fail, or impute the
    // predictors' cells (the median of the fit's rows; a category of its own for a
    // categorical predictor), stored in the model so that prediction does the same.
    std::string na = "omit";
    bool keep_data = true;
    int threads = 0;
    // A response family whose likelihood refits the chosen basis: "poisson", "gamma",
    // "binomial" (a proportion, with its trials as weights); empty: least squares.
    std::string family;
    bool intervals = false;  // keep what prediction intervals need (least squares only)
    // Model selection: "auto" (sample reuse and nk chosen by the host, see select_model) or
    // "gcv" (the given nk and df under GCV alone, nk max(21, 2p + 1) when not given).
    std::string selection = "auto";
    bool nxv_given = false;
    std::string host = "cli";  // how messages spell settings (setting_text)
};

// Below this many training rows the automatic selection fits under GCV alone.
constexpr std::size_t kSmallFit = 50;
// The nk search runs on at most this many rows, evenly spread.
constexpr std::size_t kSearchRows = 5000;

// The automatic selection: sample reuse (nxv 5) unless nxv is given, none below kSmallFit
// rows; nk from 21, 61, 201 (those below a given nk, and that nk), the next candidate only
// while the 5-fold cross-validated error of plain GCV fits falls by more than 2% (for a
// logistic fit the deviance); nk 21 below kSmallFit rows. Sets m.settings.nk and nxv;
// notes which nk was chosen and from what. True when it compared several nk.
bool select_model(Model& m, const Training& t, const FitRequest& o, std::vector<Message>& notes);

// Rows a fit left out for missing values, and the columns that held them.
struct Omitted {
    std::string host = "cli";
    std::size_t rows = 0, total = 0;
    std::vector<std::pair<std::string, std::size_t>> columns;
    std::string most;  // the predictor that leaves most of them out, or ""
    std::string text() const;
};

struct FitResult {
    Model model;
    std::vector<Message> messages;
    std::string omitted;  // the note on rows left out, or ""
};

// Whether a larger nk helps, when the forward pass of m stopped at nk: the 5-fold
// cross-validated error (folds of every fifth row, on at most kCheckRows rows evenly spread)
// of plain GCV fits with m's other settings at its nk and at 2 nk + 1 (at most kMaxNk). A warning that names both
// errors when the larger one is 2% lower; nothing otherwise, and no check above kNkCheck.
constexpr std::size_t kCheckRows = 2000;
constexpr int kNkCheck = 200;
std::vector<Message> nk_check(const Model& m, const Training& t, int threads, const std::string& host = "cli");

// Predictors and training rows of d, leaving out rows with a missing value in a used column.
// A logistic response of 3 or more values gives the classes in m.response_labels and each
// row's class index as its response.
Training training_rows(const Data& d, Model& m, const FitRequest& o, Omitted& om);
FitResult fit(const Data& d, const FitRequest& o);
// The model selection, the fit, a family's or the intervals' refits and the fit's warnings
// and notes for m's predictors and settings on the training rows.
void fit_model(Model& m, const Training& t, const FitRequest& o, std::vector<Message>& messages);

// Training rows of a data set for the figures of a stored model: rows missing the
// response, the weight or a used predictor are left out.
Training data_rows(const Model& m, const Forms& f, const Data& d, std::size_t& omitted);
// The same, leaving out rows missing one of the predictors vars (1-based).
Training data_rows(const Model& m, const std::vector<int>& vars, const Data& d, std::size_t& omitted);
// The rows of a report's figures: those of d (as data_rows reads them, into holder) when d
// is given, else the training rows kept in m, else none (nullptr).
const Training* figure_rows(const Model& m, const std::vector<int>& vars, const Data* d, Training& holder,
                            std::size_t& omitted);

// Whether a prediction of a complete row is a value: finite, or for a logistic model infinite
// log-odds; else it is reported (kind "nonfinite") and never passed off as missing.
bool prediction_ok(const Model& m, double v);

// Predictions of the rows of d in one form (1 linear, 2 cubic) on the model's scale
// (log-odds for a logistic model); NaN for a row missing a predictor the form uses. A complete
// row whose prediction fails prediction_ok keeps the value computed, with a warning.
// complete (when given) receives 1 for each row with every predictor the form uses;
// intervals (when given) the standard errors and intervals at the level (NaN where a row
// misses a used predictor). columns (when given) are d's predictor columns as
// predictor_columns makes them, read once for several models of the same predictors.
struct Intervals;
std::vector<double> predict_rows(const Library& lib, const Model& m, const Forms& f, const Data& d,
                                 int form, std::vector<Message>* messages,
                                 std::vector<char>* complete = nullptr, double level = 0.95,
                                 Intervals* intervals = nullptr,
                                 const std::vector<std::vector<double>>* columns = nullptr);

// The model's values at rows of x (one vector per predictor, the model's numbers) in one
// form: the library's (log-odds for a logistic model), or a family's mean.
std::vector<double> model_values(const Library& lib, const Model& m, const Forms& f,
                                 const std::vector<std::vector<double>>& x, int form);

// The report: figures on d's rows when given, else on the training rows in the model.
std::string report_text(const Library& lib, const Model& m, const Data* d);
// The report of a model just fitted: on its training rows, ending with the note on rows left
// out (omitted, when not empty).
std::string fit_report(const Library& lib, const Model& m, const std::string& omitted);

}  // namespace spline

#endif
