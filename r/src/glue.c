/* The package's calls into libspline. Each .Call entry takes R values, makes the C API
 * call and turns a nonzero code into an R error carrying the library's text. Handles live
 * in external pointers whose finalizers free them, so an error between two calls leaks
 * nothing. */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "spline.h"

static SEXP model_tag, data_tag;

/* Raises the library's error text for the failed call as an R error. */
static void fail(void) {
    Rf_error("%s", spline_last_error());
}

static void check(int code) {
    if (code != SPLINE_OK) fail();
}

static void model_finalizer(SEXP p) {
    spline_model* m = (spline_model*)R_ExternalPtrAddr(p);
    if (m) {
        spline_model_free(m);
        R_ClearExternalPtr(p);
    }
}

static void data_finalizer(SEXP p) {
    spline_data* d = (spline_data*)R_ExternalPtrAddr(p);
    if (d) {
        spline_data_free(d);
        R_ClearExternalPtr(p);
    }
}

/* A new model handle in an external pointer: made before the call that fills it, so a
 * failure in between cannot lose it. */
static SEXP wrap_model(spline_model* m) {
    SEXP p = PROTECT(R_MakeExternalPtr(NULL, model_tag, R_NilValue));
    R_RegisterCFinalizerEx(p, model_finalizer, TRUE);
    R_SetExternalPtrAddr(p, m);
    UNPROTECT(1);
    return p;
}

static const spline_model* get_model(SEXP p) {
    if (TYPEOF(p) != EXTPTRSXP || R_ExternalPtrTag(p) != model_tag) Rf_error("not a model handle");
    const spline_model* m = (const spline_model*)R_ExternalPtrAddr(p);
    if (!m) Rf_error("the model handle is empty (a handle does not survive saving the R session)");
    return m;
}

/* NULL when p is R's NULL (the calls that take "no data"). */
static const spline_data* get_data(SEXP p, int optional) {
    if (optional && Rf_isNull(p)) return NULL;
    if (TYPEOF(p) != EXTPTRSXP || R_ExternalPtrTag(p) != data_tag) Rf_error("not a data handle");
    const spline_data* d = (const spline_data*)R_ExternalPtrAddr(p);
    if (!d) Rf_error("the data handle is empty");
    return d;
}

static const char* get_string(SEXP s, const char* what) {
    if (!Rf_isString(s) || XLENGTH(s) != 1 || STRING_ELT(s, 0) == NA_STRING)
        Rf_error("%s must be one string", what);
    return Rf_translateCharUTF8(STRING_ELT(s, 0));
}

/* Text the library returned, copied into an R string and released. */
static SEXP take_text(char* text) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
    /* mkCharCE copies; the text is released before anything can raise. */
    SEXP c = Rf_mkCharCE(text ? text : "", CE_UTF8);
    SET_STRING_ELT(out, 0, c);
    spline_free(text);
    UNPROTECT(1);
    return out;
}

static size_t rows_of(const spline_data* d) {
    size_t n = 0;
    check(spline_data_rows(d, &n));
    return n;
}

SEXP zr_version(void) {
    return Rf_mkString(spline_version());
}

/* cols: a named list of double vectors (numbers; NaN missing) and character vectors
 * (text cells; NA missing). Only the empty cell and NA are missing: R's own values carry
 * no markers. source: what messages call the rows (NULL: "the data"). */
SEXP zr_data(SEXP cols, SEXP source) {
    if (TYPEOF(cols) != VECSXP) Rf_error("the columns must be a list");
    SEXP names = Rf_getAttrib(cols, R_NamesSymbol);
    R_xlen_t k = XLENGTH(cols);
    if (k > 0 && (!Rf_isString(names) || XLENGTH(names) != k)) Rf_error("the columns must be named");
    SEXP p = PROTECT(R_MakeExternalPtr(NULL, data_tag, R_NilValue));
    R_RegisterCFinalizerEx(p, data_finalizer, TRUE);
    spline_data* d = NULL;
    check(spline_data_new(&d));
    R_SetExternalPtrAddr(p, d);
    check(spline_data_set_na_values(d, NULL, 0));
    if (!Rf_isNull(source)) check(spline_data_set_source(d, get_string(source, "the source"), NULL, 0));
    for (R_xlen_t j = 0; j < k; ++j) {
        SEXP col = VECTOR_ELT(cols, j);
        if (STRING_ELT(names, j) == NA_STRING) Rf_error("a column name is NA");
        const char* name = Rf_translateCharUTF8(STRING_ELT(names, j));
        size_t n = (size_t)XLENGTH(col);
        if (TYPEOF(col) == REALSXP) {
            check(spline_data_add_numbers(d, name, REAL(col), n));
        } else if (TYPEOF(col) == STRSXP) {
            const char** cells = (const char**)R_alloc(n > 0 ? n : 1, sizeof(char*));
            for (size_t i = 0; i < n; ++i) {
                SEXP c = STRING_ELT(col, (R_xlen_t)i);
                cells[i] = c == NA_STRING ? NULL : Rf_translateCharUTF8(c);
            }
            check(spline_data_add_text(d, name, cells, n));
        } else {
            Rf_error("column '%s': the glue takes numbers or text", name);
        }
    }
    UNPROTECT(1);
    return p;
}

SEXP zr_rows(SEXP data) {
    return Rf_ScalarReal((double)rows_of(get_data(data, 0)));
}

SEXP zr_fit(SEXP data, SEXP settings) {
    const spline_data* d = get_data(data, 0);
    const char* s = get_string(settings, "settings");
    spline_model* m = NULL;
    check(spline_fit(d, s, &m));
    return wrap_model(m);
}

SEXP zr_read(SEXP text) {
    const char* t = get_string(text, "the model text");
    spline_model* m = NULL;
    check(spline_model_read(t, &m));
    return wrap_model(m);
}

SEXP zr_load(SEXP path) {
    const char* f = get_string(path, "the file name");
    spline_model* m = NULL;
    check(spline_model_load(R_ExpandFileName(f), &m));
    return wrap_model(m);
}

SEXP zr_save(SEXP model, SEXP path) {
    const spline_model* m = get_model(model);
    const char* f = get_string(path, "the file name");
    check(spline_model_save(m, R_ExpandFileName(f)));
    return R_NilValue;
}

SEXP zr_write(SEXP model) {
    char* t = NULL;
    check(spline_model_write(get_model(model), &t));
    return take_text(t);
}

SEXP zr_strip(SEXP model) {
    spline_model* m = NULL;
    check(spline_model_strip(get_model(model), &m));
    return wrap_model(m);
}

SEXP zr_with_data(SEXP model, SEXP data) {
    spline_model* m = NULL;
    check(spline_model_with_data(get_model(model), get_data(data, 0), &m));
    return wrap_model(m);
}

/* Class k's model (0-based) of a model of several classes, as a model of its own. */
SEXP zr_model_class(SEXP model, SEXP index) {
    const spline_model* m = get_model(model);
    if (!Rf_isNumeric(index) || XLENGTH(index) != 1) Rf_error("the class must be a number");
    double kd = Rf_asReal(index);
    if (!(kd >= 0 && kd < 1e6)) Rf_error("the class is out of range");
    SEXP p = PROTECT(wrap_model(NULL));
    spline_model* c = NULL;
    check(spline_model_class(m, (size_t)kd, &c));
    R_SetExternalPtrAddr(p, c);
    UNPROTECT(1);
    return p;
}

SEXP zr_info(SEXP model) {
    char* t = NULL;
    check(spline_model_info(get_model(model), &t));
    return take_text(t);
}

SEXP zr_messages(SEXP model) {
    char* t = NULL;
    check(spline_model_messages(get_model(model), &t));
    return take_text(t);
}

/* list(values, messages as JSON text) */
SEXP zr_predict(SEXP model, SEXP data, SEXP options) {
    const spline_model* m = get_model(model);
    const spline_data* d = get_data(data, 0);
    const char* o = get_string(options, "options");
    size_t n = rows_of(d);
    SEXP values = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)n));
    char* msg = NULL;
    check(spline_predict_messages(m, d, o, REAL(values), n, &msg));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, values);
    SET_VECTOR_ELT(out, 1, take_text(msg));
    UNPROTECT(2);
    return out;
}

/* An R matrix, column by column, of n rows by k columns the library wrote row by row. */
static SEXP column_major(const double* rowwise, size_t n, size_t k) {
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, (int)n, (int)k));
    double* cm = REAL(out);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < k; ++j) cm[j * n + i] = rowwise[i * k + j];
    UNPROTECT(1);
    return out;
}

/* Each row's value of each class as an n-by-k matrix (the library writes it row by row). */
SEXP zr_predict_classes(SEXP model, SEXP data, SEXP options, SEXP classes) {
    const spline_model* m = get_model(model);
    const spline_data* d = get_data(data, 0);
    const char* o = get_string(options, "options");
    if (!Rf_isNumeric(classes) || XLENGTH(classes) != 1) Rf_error("the class count must be a number");
    double kd = Rf_asReal(classes);
    if (!(kd >= 1 && kd <= 1000)) Rf_error("the class count is out of range");
    size_t k = (size_t)kd, n = rows_of(d);
    if (n > INT_MAX || n > SIZE_MAX / sizeof(double) / k) Rf_error("the result is too large for an R matrix");
    double* rowwise = (double*)R_alloc(n * k > 0 ? n * k : 1, sizeof(double));
    check(spline_predict_classes(m, d, o, rowwise, n, k));
    return column_major(rowwise, n, k);
}

/* list(fit, se, lower, upper) */
SEXP zr_predict_interval(SEXP model, SEXP data, SEXP options) {
    const spline_model* m = get_model(model);
    const spline_data* d = get_data(data, 0);
    const char* o = get_string(options, "options");
    size_t n = rows_of(d);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
    for (int j = 0; j < 4; ++j) SET_VECTOR_ELT(out, j, Rf_allocVector(REALSXP, (R_xlen_t)n));
    check(spline_predict_interval(m, d, o, REAL(VECTOR_ELT(out, 0)), REAL(VECTOR_ELT(out, 1)),
                                  REAL(VECTOR_ELT(out, 2)), REAL(VECTOR_ELT(out, 3)), n));
    UNPROTECT(1);
    return out;
}

/* The basis as an n-by-k matrix (the library writes it row by row). */
SEXP zr_basis(SEXP model, SEXP data, SEXP options, SEXP terms) {
    const spline_model* m = get_model(model);
    const spline_data* d = get_data(data, 0);
    const char* o = get_string(options, "options");
    if (!Rf_isNumeric(terms) || XLENGTH(terms) != 1) Rf_error("the term count must be a number");
    double kd = Rf_asReal(terms);
    if (!(kd >= 0 && kd < 1e9)) Rf_error("the term count is out of range");
    size_t k = (size_t)kd, n = rows_of(d);
    if (n > INT_MAX || k > INT_MAX || (k > 0 && n > SIZE_MAX / sizeof(double) / k))
        Rf_error("the basis is too large for an R matrix");
    double* rowwise = (double*)R_alloc(n * k > 0 ? n * k : 1, sizeof(double));
    check(spline_basis(m, d, o, rowwise, n, k));
    return column_major(rowwise, n, k);
}

SEXP zr_report(SEXP model, SEXP data) {
    char* t = NULL;
    check(spline_report(get_model(model), get_data(data, 1), &t));
    return take_text(t);
}

SEXP zr_summary(SEXP model, SEXP data) {
    char* t = NULL;
    check(spline_summary(get_model(model), get_data(data, 1), &t));
    return take_text(t);
}

SEXP zr_partial_dependence(SEXP model, SEXP data, SEXP options) {
    const spline_model* m = get_model(model);
    const spline_data* d = get_data(data, 1);
    const char* o = get_string(options, "options");
    char* t = NULL;
    check(spline_partial_dependence(m, d, o, &t));
    return take_text(t);
}

SEXP zr_export(SEXP model, SEXP options) {
    const spline_model* m = get_model(model);
    const char* o = get_string(options, "options");
    char* t = NULL;
    check(spline_export(m, o, &t));
    return take_text(t);
}

/* TRUE when a handle was lost (an object restored from a saved session). */
SEXP zr_is_empty(SEXP p) {
    return Rf_ScalarLogical(TYPEOF(p) != EXTPTRSXP || R_ExternalPtrAddr(p) == NULL);
}

static const R_CallMethodDef calls[] = {
    {"zr_version", (DL_FUNC)&zr_version, 0},
    {"zr_data", (DL_FUNC)&zr_data, 2},
    {"zr_rows", (DL_FUNC)&zr_rows, 1},
    {"zr_fit", (DL_FUNC)&zr_fit, 2},
    {"zr_read", (DL_FUNC)&zr_read, 1},
    {"zr_load", (DL_FUNC)&zr_load, 1},
    {"zr_save", (DL_FUNC)&zr_save, 2},
    {"zr_write", (DL_FUNC)&zr_write, 1},
    {"zr_strip", (DL_FUNC)&zr_strip, 1},
    {"zr_with_data", (DL_FUNC)&zr_with_data, 2},
    {"zr_model_class", (DL_FUNC)&zr_model_class, 2},
    {"zr_info", (DL_FUNC)&zr_info, 1},
    {"zr_messages", (DL_FUNC)&zr_messages, 1},
    {"zr_predict", (DL_FUNC)&zr_predict, 3},
    {"zr_predict_classes", (DL_FUNC)&zr_predict_classes, 4},
    {"zr_predict_interval", (DL_FUNC)&zr_predict_interval, 3},
    {"zr_basis", (DL_FUNC)&zr_basis, 4},
    {"zr_report", (DL_FUNC)&zr_report, 2},
    {"zr_summary", (DL_FUNC)&zr_summary, 2},
    {"zr_partial_dependence", (DL_FUNC)&zr_partial_dependence, 3},
    {"zr_export", (DL_FUNC)&zr_export, 2},
    {"zr_is_empty", (DL_FUNC)&zr_is_empty, 1},
    {NULL, NULL, 0}};

void R_init_zarn36(DllInfo* dll) {
    model_tag = Rf_install("zarn36_model");
    data_tag = Rf_install("zarn36_data");
    R_registerRoutines(dll, NULL, calls, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
