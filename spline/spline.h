/* libspline: the host core of the spline library. Named columns of data in; a model, its
 * predictions, its report and figures out. Every host (the command-line host, the Python
 * and R packages, a C program) goes through these calls, so all give the same model and
 * the same numbers.
 *
 * Conventions
 * - Every function that can fail returns SPLINE_OK (0) or one of the SPLINE_E_* codes and
 *   then sets a text for the calling thread, read with spline_last_error(). Nothing throws
 *   or aborts across this interface.
 * - Handles are opaque. A handle is used by one thread at a time; different handles may be
 *   used from several threads at once. A model handle is never changed after it is made,
 *   so one model may be read (predict, report, write...) from several threads at once.
 * - Text is UTF-8. A char* the library returns through an out-argument belongs to the
 *   caller, who releases it with spline_free(). Settings, options and structured results
 *   are JSON objects; an unknown key, a wrong type or a value out of range is an error
 *   that names the key.
 */
#ifndef SPLINE_H
#define SPLINE_H

#include <stddef.h>

#if defined(_WIN32)
#  if defined(SPLINE_BUILDING)
#    define SPLINE_API __declspec(dllexport)
#  else
#    define SPLINE_API __declspec(dllimport)
#  endif
#elif defined(SPLINE_BUILDING)
#  define SPLINE_API __attribute__((visibility("default")))
#else
#  define SPLINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SPLINE_OK = 0,
    SPLINE_E_ARGUMENT = 1, /* a NULL handle or pointer, a length that does not match */
    SPLINE_E_SETTINGS = 2, /* settings or options: not JSON, an unknown key, a wrong type or range */
    SPLINE_E_DATA = 3,     /* the data: a missing column, a cell that is not a number, ... */
    SPLINE_E_FIT = 4,      /* the spline library refused the fit (its return code in the text) */
    SPLINE_E_MODEL = 5,    /* not a model file, another version, or a damaged record */
    SPLINE_E_IO = 6,       /* a file could not be read or written */
    SPLINE_E_MEMORY = 7,   /* memory could not be had */
    SPLINE_E_INTERNAL = 8
};

typedef struct spline_data spline_data;
typedef struct spline_model spline_model;

/* The version of the project, e.g. "1.0.0"; static text. */
SPLINE_API const char* spline_version(void);
/* The error text of the last failed call on this thread ("" if none); valid until the next
 * call on this thread. */
SPLINE_API const char* spline_last_error(void);
/* Releases text returned by the library. NULL is allowed. */
SPLINE_API void spline_free(void* p);

/* ---- data: named columns of equal length ----
 * numbers: NaN is a missing value; +-inf and values beyond single precision are refused
 *          where the column is used.
 * labels:  category labels; NULL and "" are missing.
 * text:    cells as read from a text file (CSV): "" and the missing-value markers (default
 *          NA, NaN, null, N/A, #N/A, #N/A N/A, #NA, None, <NA>, -NaN, 1.#IND, -1.#IND,
 *          1.#QNAN, -1.#QNAN in any letter case; see spline_data_set_na_values) are missing; a
 *          column the model uses as a number is parsed as one, and a cell that is not a
 *          number is an error naming the row (and file line, see spline_data_set_source).
 *          A column used as a number also reads ISO dates (2020-01-31, 2020-01-31T12:30,
 *          2020-01-31 12:30:15.5Z) as days since 1970-01-01, a time as the day's fraction;
 *          so does a column of labels.
 * A name may appear once. The first column fixes the row count. */
SPLINE_API int spline_data_new(spline_data** out);
SPLINE_API int spline_data_add_numbers(spline_data* d, const char* name, const double* values, size_t n);
SPLINE_API int spline_data_add_labels(spline_data* d, const char* name, const char* const* values, size_t n);
SPLINE_API int spline_data_add_text(spline_data* d, const char* name, const char* const* cells, size_t n);
/* Where the rows come from, for messages: a file name and, optionally, the file line of each
 * row (lines NULL: rows are counted from 1 below a header line). */
SPLINE_API int spline_data_set_source(spline_data* d, const char* name, const long long* lines, size_t n);
/* The markers of a missing value in text columns: set replaces the defaults, add adds to them. */
SPLINE_API int spline_data_set_na_values(spline_data* d, const char* const* markers, size_t n);
SPLINE_API int spline_data_add_na_values(spline_data* d, const char* const* markers, size_t n);
SPLINE_API int spline_data_rows(const spline_data* d, size_t* rows);
SPLINE_API void spline_data_free(spline_data* d);

/* ---- fit ----
 * settings_json keys (all optional but "response"):
 *   "response": column name;           "weights": column name or null;
 *   "exclude", "categorical", "additive", "linear": arrays of column names (every other
 *       column is an ordinal predictor);
 *   "selection": "auto" (default: sample reuse, nxv 5, and nk chosen from 21, 61, 201 by
 *       5-fold cross-validation of plain GCV fits, a given nk capping the choice; below 50
 *       rows GCV alone at nk 21) or "gcv" (the given settings under GCV alone);
 *   "nk" (at most 1000; with "gcv" default max(21, 2p + 1)), "mi" 1, "df" 3, "speed" 1,
 *   "logistic" 0 (1 likelihood, 2 least squares), "nxv" (auto 5, gcv 0), "seed" 987654321,
 *   "fv" 0, "ic" 0, "ms" 0;
 *   "na": "omit" (rows with a missing value in a used column are left out, with a note)
 *       or "fail";
 *   "keep_data": true (the training rows are kept in the model, for report and plots);
 *   "threads": 0 (all cores) or a count;
 *   "family": "gaussian" (least squares) | "poisson" | "gamma" | "binomial" (a proportion with
 *       its trials as weights): the basis chosen as for least squares, then refitted by
 *       iteratively reweighted least squares under the family's likelihood;
 *   "intervals": false (true keeps what spline_predict_interval needs);
 *   "host": "c" (default) | "python" | "r" | "cli": how the fit's messages spell a setting
 *       they suggest ("nk": 43, nk=43, nk = 43, --nk 43).
 * The fit's warnings and notes: spline_model_messages. */
SPLINE_API int spline_fit(const spline_data* d, const char* settings_json, spline_model** out);

/* ---- several classes ----
 * A logistic fit ("logistic" 1 or 2) of a response that holds k >= 3 values (at most 100)
 * fits one model per class, that class against the rest, each with the same settings (the
 * automatic selection runs for each class). The classes are the response's values in sorted
 * order: labels by their bytes, numbers numerically (written as their shortest text);
 * spline_model_info gives them as "response_labels" and each class's model under "members".
 * Class k's model is a two-class logistic model of "the class against the rest"; the
 * probabilities of a row are the class models' probabilities divided by their sum.
 * spline_model_classes gives k: 0 for a model of one response, 2 for a two-class logistic
 * model, else the number of classes. spline_predict_interval, spline_basis,
 * spline_partial_dependence and spline_export refuse a model of several classes
 * (SPLINE_E_ARGUMENT): they take one class's model. */
SPLINE_API int spline_model_classes(const spline_model* m, size_t* k);
/* Class k's model of a model of several classes (0-based, k < spline_model_classes; a
 * two-class model is refused: it is its own class model) as a model of its own: a two-class
 * logistic model whose response is 1 for rows of that class ("response_labels":
 * ["not " + class, class]). Reports, plots, partial dependence and exports of one class go
 * through it. */
SPLINE_API int spline_model_class(const spline_model* m, size_t k, spline_model** out);
/* For each row of d the value of each class, row-major n rows by k columns (k from
 * spline_model_classes, 2 for a two-class logistic model). options_json: {"form",
 * "type": "probability" (default; each row sums to 1) | "link" (each class model's
 * log-odds; for a two-class model -eta and eta)}. A row missing a predictor that some class
 * model uses gives NaN in every column; so does, for probabilities, a row whose log-odds are
 * NaN in one class (a term that overflows; a warning of kind "nonfinite"). */
SPLINE_API int spline_predict_classes(const spline_model* m, const spline_data* d, const char* options_json,
                                      double* out, size_t n, size_t k);
/* The same, also returning the warnings and notes (as spline_predict_messages) in *messages
 * (NULL: not wanted). */
SPLINE_API int spline_predict_classes_messages(const spline_model* m, const spline_data* d,
                                               const char* options_json, double* out, size_t n, size_t k,
                                               char** messages);

/* ---- the model file ---- */
SPLINE_API int spline_model_load(const char* path, spline_model** out);
SPLINE_API int spline_model_read(const char* json_text, spline_model** out);
/* Written through a temporary file renamed into place (a link is followed; a device or FIFO
 * is written in place; an existing file keeps its mode). */
SPLINE_API int spline_model_save(const spline_model* m, const char* path);
SPLINE_API int spline_model_write(const spline_model* m, char** json_text);
/* A copy of m without its training rows. */
SPLINE_API int spline_model_strip(const spline_model* m, spline_model** out);
/* A copy of m with the training rows of d (as spline_report reads them) kept in it. */
SPLINE_API int spline_model_with_data(const spline_model* m, const spline_data* d, spline_model** out);
/* A copy of m whose predictors carry other names: names_json is an array of one new name
 * per predictor, in the model's order, all different. */
SPLINE_API int spline_model_rename(const spline_model* m, const char* names_json, spline_model** out);
SPLINE_API void spline_model_free(spline_model* m);

/* What the model holds, as JSON: {"version", "response", "response_labels" (null, two
 * labels: label k stands for k, or the classes of a model of several classes), "weights", "logistic", "status", "status_text",
 * "predictors": [{"name", "role" ("ordinal"|"categorical"), "lx", "labels" (or null)}],
 * "settings": {...}, "units": {"response": [shift, scale], "predictors": [...]},
 * "training_rows" (0 when none are kept),
 * "linear": {"constant", "terms": [term]}, "cubic": {"constant", "terms": [term]}}
 * with term = {"coefficient", "formula", "basis" (the formula without its coefficient),
 * "variables": [names], "factors": [factor]},
 * factor = {"kind": "hinge", "variable", "knot", "mirrored"}
 *        | {"kind": "category", "variable", "values": [labels or numbers], "complement"}
 *        | {"kind": "cubic", "variable", "side1", "knot", "side2", "left"},
 * all values in the data's units. A model of several classes has no "linear" and "cubic"
 * of its own: "members" holds the info of each class's model (spline_model_class), and
 * "settings" the first class's settings (the classes differ at most in nk and nxv, which
 * the automatic selection chooses for each). */
SPLINE_API int spline_model_info(const spline_model* m, char** json);
/* The fit's warnings and notes: [{"level": "warning"|"note", "kind", "text"}] (empty for a
 * model that was read). kind is one of "missing" (rows left out; at prediction, rows missing
 * a used predictor), "precision" (values merged in single precision), "status" (constant
 * model or constant cubic form), "nk" (the forward pass reached nk), "charge" (sample
 * reuse), "unseen" (labels the fit never saw), "nonfinite" (complete rows whose prediction
 * is not finite), "selection" (the nk the automatic selection chose), "constant" (a constant
 * response), "separation" (a logistic fit whose log-odds separate the classes or run wild).
 * A model of several classes' messages begin with "class <label>: " where they are one
 * class's. */
SPLINE_API int spline_model_messages(const spline_model* m, char** json);

/* ---- prediction ----
 * options_json: {"form": "linear"|"cubic" (default linear),
 *                "type": "response" (default; a logistic model's probability)
 *                      | "link" (a logistic model's log-odds; else the response)
 *                      | "probability" (logistic only) | "label" (logistic only: the class
 *                        0 or 1, whose text is response_labels[k] when the model has them;
 *                        for a model of several classes the index of the most probable
 *                        class, the first of equals)}
 * A model of several classes takes only "label" here; spline_predict_classes gives each
 * class's probability.
 * n must equal the data's row count. A row missing a predictor the form uses gives NaN. A
 * row with every used predictor whose prediction is not finite (a term overflows single
 * precision) keeps that value and is counted in a warning of kind "nonfinite"; a logistic
 * model's infinite log-odds is a value.
 * A label the fit never saw predicts as an unseen category (a warning in messages). */
SPLINE_API int spline_predict(const spline_model* m, const spline_data* d, const char* options_json,
                              double* out, size_t n);
/* The same, also returning the warnings and notes (as spline_model_messages) in *messages
 * (NULL: not wanted). */
SPLINE_API int spline_predict_messages(const spline_model* m, const spline_data* d, const char* options_json,
                                       double* out, size_t n, char** messages);
/* Prediction intervals of a model fitted with "intervals": true (least squares): per row the
 * prediction, the standard error of the fitted mean (from the least-squares fit on the
 * chosen basis) and the interval at the level (from a model of the spread of out-of-fold
 * residuals, so it widens where the data are noisier). options_json: {"form", "level"
 * (default 0.95)}. NaN in a row missing a used predictor. */
SPLINE_API int spline_predict_interval(const spline_model* m, const spline_data* d, const char* options_json,
                                       double* fit, double* se, double* lower, double* upper, size_t n);
/* The basis functions of a form at the rows of d: row-major, n rows by k columns, k the
 * number of terms of the form (spline_model_info); NaN in a row missing a used predictor.
 * options_json: {"form"}. */
SPLINE_API int spline_basis(const spline_model* m, const spline_data* d, const char* options_json,
                            double* out, size_t n, size_t k);

/* ---- report ----
 * d NULL: the figures on the training rows kept in the model (none when it keeps none),
 * and for a model just fitted the note on rows left out, as `spline fit` prints it;
 * else the figures on the rows of d, which must hold the response (and weights). */
SPLINE_API int spline_report(const spline_model* m, const spline_data* d, char** text);
/* Every figure of the report as JSON: {"rows", "weight", "terms", "effective_parameters",
 * "charge_per_term", "gcv", "charge" (sample reuse, else null), "r2": {"linear", "cubic"},
 * "rmse": {...}, "deviance", "accuracy", "auc" (logistic, else null),
 * "anova": [{"variables", "sd_linear", "sd_cubic", "gcv_without", "terms_linear",
 * "terms_cubic"}], "importance": [{"variable", "rss", "gcv", "terms"}]} or {"rows": 0} and
 * the formulas only when there are no rows.
 * A model of several classes: {"rows", "weight", "classes": [labels], "counts": [weight of
 * each class], "accuracy": {"linear", "cubic"}, "log_loss": {"linear", "cubic"} (the mean
 * weighted -log of the true class's probability), "confusion": {"linear", "cubic"} (k rows
 * of the true class by k columns of the predicted one, weighted), "members": [the summary of
 * each class's model]}. */
SPLINE_API int spline_summary(const spline_model* m, const spline_data* d, char** json);

/* ---- partial dependence ----
 * options_json: {"variables": [one or two names], "points": 50, "rows": 500 (0: all),
 *                "threads": 1, "data": unused}
 * Returns {"variables", "grid": [[points of each variable]], "categorical": [bools],
 * "probability": bool, "linear": [values], "cubic": [values]} with the values row-major over
 * the grid (first variable slowest). d NULL: the training rows kept in the model. */
SPLINE_API int spline_partial_dependence(const spline_model* m, const spline_data* d,
                                         const char* options_json, char** json);

/* ---- export ----
 * The model as code: "c" one self-contained C function of the predictors, computing in
 * single precision as the library does (the same values); "sql" one standard SQL expression
 * over the columns by name; "python" one function using only the language. SQL and Python
 * compute in double (agreeing with the prediction to about 1e-6 relative).
 * options_json: {"lang": "c"|"sql"|"python", "form": "linear"|"cubic", "name": "model",
 *                "type": "response" (default) | "link"}.
 * A model of a response family gives its mean (exp, or the logistic function for
 * binomial, of the linear predictor of its refitted coefficients), with "link" the linear
 * predictor, as spline_predict does: C bit for bit (the basis in single precision, the sum
 * and the mean in double, exp from the C library), SQL and Python to about 1e-6 of
 * max(1, |link|). Any other model gives its one export for either type. */
SPLINE_API int spline_export(const spline_model* m, const char* options_json, char** text);
/* spline_export with the defaults (C, linear form, name "model"). */
SPLINE_API int spline_export_c(const spline_model* m, char** text);

#ifdef __cplusplus
}
#endif

#endif
