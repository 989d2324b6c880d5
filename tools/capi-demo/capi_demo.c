/* The smallest host of the host core: reads a CSV file without quotes into text columns,
 * fits it through the C API and prints the report, as `spline fit` does.
 * Usage: capi_demo DATA.csv SETTINGS_JSON [MODEL_OUT] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "spline.h"

/* One fgets call takes at most 4095 characters plus the terminator, and split stores at most 64
   fields of a line. */
enum { MAX_COLS = 64, MAX_LINE = 4096 };

/* Passes rc through unchanged, so a call can be wrapped in an if that leaves main on a nonzero
   code. */
static int check(int rc, const char* what) {
    if (rc != SPLINE_OK) fprintf(stderr, "capi_demo: %s: %s (code %d)\n", what, spline_last_error(), rc);
    return rc;
}

/* The copies are needed because split's fields point into the line buffer, which the next fgets
   overwrites. The caller frees the result; it is NULL when malloc fails. */
static char* dup_text(const char* s) {
    char* p = malloc(strlen(s) + 1);
    if (p) strcpy(p, s);
    return p;
}

/* Splits line at commas in place; returns the field count. */
static int split(char* line, char** fields) {
    /* Empty fields count: "a,,b" gives 3, "a," gives 2 and an empty line gives 1. */
    int n = 0;
    char* s = line;
    /* Without a line end strcspn returns the length, so this just rewrites the terminator. */
    line[strcspn(line, "\r\n")] = '\0';
    for (;;) {
        char* comma = strchr(s, ',');
        if (n < MAX_COLS) fields[n++] = s;
        if (!comma) break;
        *comma = '\0';
        s = comma + 1;
    }
    return n;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: capi_demo DATA.csv SETTINGS_JSON [MODEL_OUT]\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "r");
    if (!f) {
        fprintf(stderr, "capi_demo: cannot open %s\n", argv[1]);
        return 1;
    }
    char line[MAX_LINE];
    char* names[MAX_COLS];
    char* fields[MAX_COLS];
    int p = 0;
    if (fgets(line, sizeof line, f)) {
        p = split(line, fields);
        for (int j = 0; j < p; ++j) names[j] = dup_text(fields[j]);
    }
    size_t rows = 0, cap = 0;
    char** cells = NULL; /* row-major: rows x p */
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\0') continue;
        if (split(line, fields) != p) {
            fprintf(stderr, "capi_demo: row %zu has another number of fields\n", rows + 1);
            return 1;
        }
        /* Capacity goes 256, 512, 1024 and so on, which keeps the copying done by realloc
           proportional to the rows read. */
        if (rows == cap) {
            cap = cap ? 2 * cap : 256;
            cells = realloc(cells, cap * (size_t)p * sizeof *cells);
            if (!cells) return 1;
        }
        for (int j = 0; j < p; ++j) cells[rows * (size_t)p + (size_t)j] = dup_text(fields[j]);
        ++rows;
    }
    fclose(f);

    spline_data* d = NULL;
    if (check(spline_data_new(&d), "data")) return 1;
    /* At least one element is asked for, since malloc(0) may return NULL. */
    const char** column = malloc((rows ? rows : 1) * sizeof *column);
    for (int j = 0; j < p; ++j) {
        /* Gathers column j out of the row-major cells; the one pointer array is refilled for each
           column. */
        for (size_t i = 0; i < rows; ++i) column[i] = cells[i * (size_t)p + (size_t)j];
        if (check(spline_data_add_text(d, names[j], column, rows), "column")) return 1;
    }
    if (check(spline_data_set_source(d, argv[1], NULL, 0), "source")) return 1;

    spline_model* m = NULL;
    if (check(spline_fit(d, argv[2], &m), "fit")) return 1;
    char* text = NULL;
    if (check(spline_report(m, NULL, &text), "report")) return 1;
    fputs(text, stdout);
    /* The report's memory came from the library and goes back through its own function, not
       through free. */
    spline_free(text);

    double* fitted = malloc((rows ? rows : 1) * sizeof *fitted);
    if (check(spline_predict(m, d, "{\"form\": \"cubic\"}", fitted, rows), "predict")) return 1;
    printf("\nfirst prediction of the cubic form: %.9g\n", rows ? fitted[0] : 0.0);
    if (argc > 3 && check(spline_model_save(m, argv[3]), "save")) return 1;

    free(fitted);
    spline_model_free(m);
    spline_data_free(d);
    for (size_t k = 0; k < rows * (size_t)p; ++k) free(cells[k]);
    for (int j = 0; j < p; ++j) free(names[j]);
    free(cells);
    free(column);
    return 0;
}
