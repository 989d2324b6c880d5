/* A host of the installed libraries. Every export is called through the library's header
 * (linked at build time) and again through the name a host loads it by (dlopen/dlsym,
 * LoadLibrary/GetProcAddress), with the results checked; on Windows the version resource
 * of every DLL is read as well.
 *
 * Usage: host LIBDIR   (the folder of the shared libraries or DLLs)
 * Compiles as C and as C++. NUMLIBS_WANT_VERSION is the release's version; HAVE_SPLINE
 * adds the host core. Exit status 0 when every check passed. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <numlibs/dllindex.h>
#include <numlibs/dllquantile.h>
#include <numlibs/pel1.h>
#include <numlibs/pel3.h>
#include <numlibs/zarn36.h>
#ifdef HAVE_SPLINE
#include <numlibs/spline.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef NUMLIBS_WANT_VERSION
#error "NUMLIBS_WANT_VERSION must name the release's version"
#endif

/* Calls numerical and window routines on inputs whose answers are known and tallies the outcomes
   in these two counters. The functions that check exports take them as parameters, so main can
   hand over the linked ones first and then the pointers that open_library and find fetched by
   name. A failed case is printed and counted but does not stop the run. A library that fails to
   load gives a NULL handle, then NULL entry points, which its check function records as one
   failure instead of calling them. main turns the failure count into the exit status. */
static int checks = 0, failures = 0;

/* Passing checks print nothing. The text in what states the expected behaviour, so a FAIL line
   names the thing that did not hold. */
static void check(int ok, const char* lib, const char* via, const char* what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL %s (%s): %s\n", lib, via, what);
    }
}

/* The exports' types as the documentation gives them; assigning a linked export to one
 * checks the header's declaration against it. */
typedef int (NUMLIB_CALL* fit_fn)(double*, double*, double*, double*, double*, double*,
                                  double*, double*, double*, double*, double*, double*,
                                  double*, double*, double*, double*, double*, double*,
                                  double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* predict_fn)(double*, double*, double*, double*, double*, double*,
                                      double*, double*, double*);
typedef int (NUMLIB_CALL* quantile_fn)(double*, double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* submat_fn)(double*, double*, double*, double*, double*, double*,
                                     double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* between_fn)(double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* rowprod_fn)(double*, double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* rnd_fn)(double*, double*);
typedef int (NUMLIB_CALL* rndu_fn)(double*, double*, double*, double*);
typedef int (NUMLIB_CALL* sobol_fn)(double*, double*);
typedef int (NUMLIB_CALL* box_fn)(double*, const char*, const char*, double*);
typedef int (NUMLIB_CALL* move_fn)(const char*, double*, double*, double*, double*, double*);
typedef int (NUMLIB_CALL* show_fn)(const char*, double*);
/* Has no NUMLIB_CALL, unlike the types above, so the two kinds must not be swapped where that
   macro names a calling convention. */
typedef const char* (*version_fn)(void);
/* A neutral type for find to return. It must be cast back to the export's own type before a call,
   because calling through a mismatched function type is undefined. */
typedef void (*any_fn)(void);

/* ---- loading by name ---- */

static void* open_library(const char* dir, const char* name) {
    char path[4096];
#ifdef _WIN32
    snprintf(path, sizeof path, "%s\\%s.dll", dir, name);
    return (void*)LoadLibraryA(path);
#else
    snprintf(path, sizeof path, "%s/lib%s.so", dir, name);
    /* RTLD_NOW resolves the library's undefined functions during the load, so an unmet dependency
       shows up as a NULL handle here and not later in the middle of a check. The handles stay open
       until exit, which keeps the pointers taken from them valid. */
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

/* A NULL handle returns quietly because main has already counted the failed load. A missing export
   is printed here but not counted; the check function that receives the NULL pointer does the
   counting. */
static any_fn find(void* lib, const char* name) {
    any_fn f = NULL;
    if (!lib) return NULL;
#ifdef _WIN32
    f = (any_fn)GetProcAddress((HMODULE)lib, name);
#else
    void* p = dlsym(lib, name);
    /* Copies the pointer's bytes because ISO C defines no conversion from an object pointer to a
       function pointer. This relies on both having the same size, as they do on POSIX systems. */
    memcpy(&f, &p, sizeof f);
#endif
    if (!f) printf("FAIL no export %s\n", name);
    return f;
}

/* ---- one check per library, on either set of entry points ---- */

static void check_zarn36(const char* via, fit_fn fit, predict_fn predict) {
    /* LR and LI size the two model arrays and are also passed to the fit as lr and li, so array
       and stated length change together. */
    enum { N = 40, NK = 5, LR = 2000, LI = 2000 };
    double x[N], y[N], w[N], f[N], rmodel[LR], imodel[LI];
    double n = N, p = 1, nk = NK, mi = 1, lx = 1, lr = LR, li = LI, lwork = 0;
    double speed = 1, il = 0, df = 3, nxv = 0, seed = 987654321, fv = 0, ic = 0, ms = 0;
    double form = 1, none = 0;
    double worst = 0;
    int i, rc;
    if (!fit || !predict) { check(0, "zarn36", via, "exports missing"); return; }
    /* The response is flat at 1 up to x = 0.5 and then rises with slope 2: row 30 has x = 0.75 and
       y = 1.5. Row 20 lies exactly on the kink, so a knot placed at a data value can reproduce the
       curve. */
    for (i = 0; i < N; ++i) {
        x[i] = (double)i / N;
        y[i] = 1 + 2 * (x[i] > 0.5 ? x[i] - 0.5 : 0);
        w[i] = 1;
    }
    rc = fit(&n, &p, x, y, w, &nk, &mi, &lx, rmodel, imodel, &lr, &li, &lwork, &lwork,
             &lwork, &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
    check(rc == 0, "zarn36", via, "fit returns 0");
    /* The model arrays come from the fit above, so the order of the two calls matters. The
       arguments also change order: the fit takes rmodel before imodel and lr before li, the
       prediction the reverse. All are double pointers, so the compiler would not notice a swap. */
    rc = predict(&n, &p, &li, &lr, imodel, rmodel, &form, x, f);
    check(rc == 0, "zarn36", via, "prediction returns 0");
    for (i = 0; i < N; ++i) worst = fabs(f[i] - y[i]) > worst ? fabs(f[i] - y[i]) : worst;
    check(worst < 1e-4, "zarn36", via, "the linear form reproduces a hinge");
    rc = fit(&none, &p, x, y, w, &nk, &mi, &lx, rmodel, imodel, &lr, &li, &lwork, &lwork,
             &lwork, &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
    check(rc == 2, "zarn36", via, "a fit of no rows returns 2");
}

/* Beta(1, 1) is uniform, so its 0.25 quantile is 0.25; beta(2, 2) is symmetric, so its median is
   0.5. q holds 1 - p, and x starts at -1 so that an output left unwritten fails the comparison. */
static void check_dllquantile(const char* via, quantile_fn quantile, submat_fn submat) {
    double n = 2, p[2] = {0.25, 0.5}, q[2] = {0.75, 0.5}, a[2] = {1, 2}, b[2] = {1, 2};
    double x[2] = {-1, -1};
    double rows = 2, cols = 3, src[6] = {1, 2, 3, 4, 5, 6}, ri[2] = {2, 1}, ci[2] = {3, 1};
    double nr = 2, nc = 1, out[2] = {0, 0}, off = 0;
    if (!quantile || !submat) { check(0, "dllquantile", via, "exports missing"); return; }
    check(quantile(&n, p, q, a, b, x) == 0, "dllquantile", via, "dllquantile returns 0");
    /* The search stops at a relative bracket width of 1e-8. */
    check(fabs(x[0] - 0.25) <= 1e-8 * 0.25 && fabs(x[1] - 0.5) <= 1e-8 * 0.5, "dllquantile",
          via, "quantiles of beta(1, 1) and beta(2, 2)");
    /* The indices count from 1 and are taken in pairs: ri[0] with ci[0] selects row 2, column 3,
       which is 6, and ri[1] with ci[1] selects row 1, column 1, which is 1. Hence two results and
       not a 2 by 2 block. */
    check(submat(&rows, &cols, src, ri, ci, &nr, &nc, out, &off, &off, &off) == 0,
          "dllquantile", via, "dllsubmat returns 0");
    check(out[0] == 6 && out[1] == 1, "dllquantile", via, "paired gather of (2, 3) and (1, 1)");
}

static void check_dllindex(const char* via, between_fn between, rowprod_fn rowprod) {
    double m = 3, n = 4, bounds[3] = {1, 2, 3}, values[4] = {0.5, 1.5, 3, 9}, index[4];
    double rows = 2, len = 3, k = 1, target[6] = {1, 2, 3, 4, 5, 6}, factors[2] = {10, 100};
    double col = 1;
    if (!between || !rowprod) { check(0, "dllindex", via, "exports missing"); return; }
    check(between(&m, &n, bounds, values, index) == 0, "dllindex", via, "returns 0");
    /* The position is one more than the number of bounds below the value: 0.5 gives 1 and 1.5
       gives 2. The value 3 equals the last bound and still gives 3, while 9 lies above them all
       and gives 4. */
    check(index[0] == 1 && index[1] == 2 && index[2] == 3 && index[3] == 4, "dllindex", via,
          "positions among the bounds");
    /* The target is two rows of three, with one factor per row. Here col counts from 0, so 1 means
       the middle entries: 2 * 10 = 20 and 5 * 100 = 500. Entries 0 and 5 are compared as well, to
       show that neighbours stay untouched. */
    rowprod(&rows, &len, &k, target, factors, &col);
    check(target[1] == 20 && target[4] == 500 && target[0] == 1 && target[5] == 6, "dllindex",
          via, "column 1 multiplied in place");
}

static void check_pel3(const char* via, rnd_fn rnd1, rndu_fn rndu1, rnd_fn rnd2,
                       rndu_fn rndu2, sobol_fn sobol) {
    double seed = -7, first = 0, again = 0, values[3], count = 3, reset = -1, point[3] = {0, 0, 0};
    if (!rnd1 || !rndu1 || !rnd2 || !rndu2 || !sobol) { check(0, "pel3", via, "exports missing"); return; }
    rnd1(&seed, &first);
    check(first > 0 && first < 1 && seed > 0, "pel3", via, "generator 1: a deviate and a seed");
    /* The call above wrote a new, positive seed back, so -7 must be set again before the sequence
       can restart. The array version then has to repeat the first deviate exactly and also return
       its last value, values[2], through the fourth argument. */
    seed = -7;
    rndu1(&seed, values, &count, &again);
    check(values[0] == first && again == values[2], "pel3", via, "generator 1 restarts on its seed");
    seed = -7;
    rnd2(&seed, &first);
    seed = -7;
    rndu2(&seed, values, &count, &again);
    check(first > 0 && first < 1 && values[0] == first, "pel3", via, "generator 2 restarts on its seed");
    /* The negative argument resets the sequence, and the next call passes 3 to get a point of
       three coordinates. Without the reset, the expected first point would depend on earlier
       calls, such as those of the linked pass. The value 0.5 is exact in binary, so == is sound. */
    sobol(&reset, point);
    check(sobol(&count, point) == 0 && point[0] == 0.5 && point[1] == 0.5 && point[2] == 0.5,
          "pel3", via, "the first Sobol point after a reset");
}

/* The message box pointer is only tested for presence. The other two calls need a title that no
   open window has, since a match would be moved and shown. */
static void check_pel1(const char* via, box_fn box, move_fn move, show_fn show) {
    double command = 5, x = 0, size = 10, repaint = 0;
    const char* title = "numlibs consumer test: no such window";
    if (!box || !move || !show) { check(0, "pel1", via, "exports missing"); return; }
    /* A message box would wait for a click: only the window calls run. */
    check(show(title, &command) == 0 && move(title, &x, &x, &size, &size, &repaint) == 0,
          "pel1", via, "calls on a window that is not there return 0");
}

#ifdef HAVE_SPLINE
/* The version, and a fit and prediction of the hinge through the C API (linked only). */
static void check_spline(const char* via, version_fn version, int fit) {
    enum { N = 40 };
    double x[N], y[N], f[N], worst = 0;
    spline_data* d = NULL;
    spline_model* m = NULL;
    int i, ok;
    if (!version) { check(0, "spline", via, "export missing"); return; }
    check(strcmp(version(), NUMLIBS_WANT_VERSION) == 0, "spline", via, "spline_version()");
    /* The rest calls the linked functions directly, so running it in the by-name pass would only
       repeat the same test. */
    if (!fit) return;
    for (i = 0; i < N; ++i) {
        x[i] = (double)i / N;
        y[i] = 1 + 2 * (x[i] > 0.5 ? x[i] - 0.5 : 0);
    }
    /* The chain stops at the first call that fails, so the message printed below belongs to that
       call. Both handles start as NULL because the frees at the end run after a failure too. */
    ok = spline_data_new(&d) == SPLINE_OK && spline_data_add_numbers(d, "x", x, N) == SPLINE_OK &&
         spline_data_add_numbers(d, "y", y, N) == SPLINE_OK &&
         spline_fit(d, "{\"response\": \"y\", \"nk\": 5, \"threads\": 1}", &m) == SPLINE_OK &&
         spline_predict(m, d, "{\"form\": \"linear\"}", f, N) == SPLINE_OK;
    if (!ok) printf("spline: %s\n", spline_last_error());
    check(ok, "spline", via, "a fit and prediction through the C API");
    /* Tests ok on entry because f holds predictions only when the whole chain succeeded. */
    for (i = 0; ok && i < N; ++i) worst = fabs(f[i] - y[i]) > worst ? fabs(f[i] - y[i]) : worst;
    check(ok && worst < 1e-4, "spline", via, "the linear form reproduces a hinge");
    spline_model_free(m);
    spline_data_free(d);
}
#endif

#ifdef _WIN32
/* The DLL's version resource: numbers, strings and the original file name. */
static void check_version_resource(const char* dir, const char* name) {
    char path[4096], want[256], key[128];
    /* Static to keep 64 KB off the stack. The pointers that VerQueryValueA returns point into this
       buffer, so they are not freed and hold only until the next DLL's resource is read. */
    static char data[65536];
    DWORD handle = 0, size;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT len = 0;
    unsigned major = 0, minor = 0, patch = 0;
    const char* keys[] = {"FileVersion", "ProductVersion", "FileDescription", "OriginalFilename"};
    int i;
    snprintf(path, sizeof path, "%s\\%s.dll", dir, name);
    size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data)) {
        check(0, name, "version resource", "present");
        return;
    }
    sscanf(NUMLIBS_WANT_VERSION, "%u.%u.%u", &major, &minor, &patch);
    /* Each 32-bit word packs two 16-bit numbers, so version 1.2.3 must read 0x00010002 in the MS
       word and 0x00030000 in the LS word. The fourth number has to be 0. */
    check(VerQueryValueA(data, "\\", (void**)&fixed, &len) && fixed &&
              fixed->dwFileVersionMS == ((major << 16) | minor) &&
              fixed->dwFileVersionLS == (patch << 16) &&
              fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
              fixed->dwProductVersionLS == fixed->dwFileVersionLS,
          name, "version resource", "file and product version numbers");
    for (i = 0; i < 4; ++i) {
        char* text = NULL;
        snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", keys[i]);
        if (!VerQueryValueA(data, key, (void**)&text, &len) || !text) {
            check(0, name, "version resource", keys[i]);
            continue;
        }
        /* The first two keys must equal the version and the last the DLL's own file name. The
           description at index 2 has no fixed text and need only be non-empty, so want is left
           alone for it. */
        if (i < 2) snprintf(want, sizeof want, "%s", NUMLIBS_WANT_VERSION);
        if (i == 3) snprintf(want, sizeof want, "%s.dll", name);
        check(i == 2 ? strlen(text) > 0 : strcmp(text, want) == 0, name, "version resource",
              keys[i]);
    }
}
#endif

int main(int argc, char** argv) {
    /* The order is fixed: the calls below pick handles by position, such as lib[3] for pel3.
       spline must stay last, because without HAVE_SPLINE count is 5 and its slot in lib is neither
       filled nor read. */
    const char* names[] = {"zarn36", "dllquantile", "dllindex", "pel3", "pel1", "spline"};
    void* lib[6];
    int i, count = 5;
#ifdef HAVE_SPLINE
    count = 6;
#endif
    if (argc != 2) {
        fprintf(stderr, "usage: host LIBDIR\n");
        return 2;
    }

    check_zarn36("linked", _dll_zarn36, _dll_zarn36_predict);
    check_dllquantile("linked", dllquantile, dllsubmat);
    check_dllindex("linked", dll_IndxBetween, dll_recserrowprodindx);
    check_pel3("linked", _dllrnd1, _dllrndu1, _dllrnd2, _dllrndu2, _dllsobol);
    check_pel1("linked", _dllMessageBox, _dllMoveWindow, _dllShowWindow);
#ifdef HAVE_SPLINE
    check_spline("linked", spline_version, 1);
#endif

    for (i = 0; i < count; ++i) {
        lib[i] = open_library(argv[1], names[i]);
        check(lib[i] != NULL, names[i], "by name", "the library loads from LIBDIR");
    }
    /* These casts silence the compiler about argument types, so only the linked pass above
       verifies the signatures. A changed export must be updated in its typedef for both passes. */
    check_zarn36("by name", (fit_fn)find(lib[0], "_dll_zarn36"),
                 (predict_fn)find(lib[0], "_dll_zarn36_predict"));
    check_dllquantile("by name", (quantile_fn)find(lib[1], "dllquantile"),
                      (submat_fn)find(lib[1], "dllsubmat"));
    check_dllindex("by name", (between_fn)find(lib[2], "dll_IndxBetween"),
                   (rowprod_fn)find(lib[2], "dll_recserrowprodindx"));
    check_pel3("by name", (rnd_fn)find(lib[3], "_dllrnd1"), (rndu_fn)find(lib[3], "_dllrndu1"),
               (rnd_fn)find(lib[3], "_dllrnd2"), (rndu_fn)find(lib[3], "_dllrndu2"),
               (sobol_fn)find(lib[3], "_dllsobol"));
    check_pel1("by name", (box_fn)find(lib[4], "_dllMessageBox"),
               (move_fn)find(lib[4], "_dllMoveWindow"), (show_fn)find(lib[4], "_dllShowWindow"));
#ifdef HAVE_SPLINE
    check_spline("by name", (version_fn)find(lib[5], "spline_version"), 0);
#endif

#ifdef _WIN32
    for (i = 0; i < count; ++i) check_version_resource(argv[1], names[i]);
#endif
    printf("%s: %d libraries, %d checks, %d failed\n", failures ? "FAIL" : "ok", count, checks,
           failures);
    return failures ? 1 : 0;
}
