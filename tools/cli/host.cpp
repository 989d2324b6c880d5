/*
 * Loads the spline library at run time and wraps its fit and predict functions. Both calls pass
 * every number as a pointer to double and every table as one flat array, column after column.
 * Values are moved into the model's units on the way in, and predictions back into the user's
 * units on the way out. A fit also sizes the record arrays beforehand and cuts them afterwards to
 * the lengths the library reports.
 */
#include "host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "error.h"

namespace cli {

namespace {

// For a program at /opt/x/bin/spline this gives /opt/x/bin/ plus file. When the link cannot be
// read the bare name is returned, which dlopen looks up on its usual search path.
std::string beside_program(const std::string& file) {
    char buf[4096];
    const ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (len <= 0) return file;
    // readlink writes no terminator, so the string is built from the returned length.
    std::string exe(buf, static_cast<std::size_t>(len));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? file : exe.substr(0, slash + 1) + file;
}

}  // namespace

std::string status_text(int status) {
    switch (status) {
        case 0: return "ok";
        case 1: return "no predictor can enter the model; the constant model was returned";
        case 2: return "a count (rows, predictors, nk or mi) is below 1";
        case 3: return "a predictor role is outside -3..3";
        case 4: return "the data hold a value that is not a finite number in single precision";
        case 5: return "the total weight is not positive";
        case 6: return "the model record fails the library's checks";
        case 7: return "the library could not obtain working memory";
        case 8: return "the cubic form was not finite on the training rows; it is the constant model";
        default: return "unknown return code " + std::to_string(status);
    }
}

// An explicit path wins, then a ZARN36_LIB that is set and not empty, then the file beside the
// program.
Library::Library(const std::string& path) {
    path_ = path;
    if (path_.empty()) {
        const char* env = std::getenv("ZARN36_LIB");
        path_ = env && *env ? env : beside_program("libzarn36.so");
    }
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load and not
    // a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw Error("cannot load the spline library " + path_ + ": " + (why ? why : "?"));
    }
    fit_ = reinterpret_cast<FitFn>(dlsym(handle_, "_dll_zarn36"));
    predict_ = reinterpret_cast<PredictFn>(dlsym(handle_, "_dll_zarn36_predict"));
    if (!fit_ || !predict_) {
        // The destructor does not run when a constructor throws, so the handle is closed by hand.
        dlclose(handle_);
        throw Error(path_ + ": the library lacks _dll_zarn36 or _dll_zarn36_predict");
    }
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

void Library::fit(Model& m, const Training& t) const {
    const std::size_t n = t.rows();
    const std::size_t p = m.predictors.size();
    const Settings& s = m.settings;
    // Has to precede the conversions below, which use the units chosen here.
    set_units(m, t);
    std::vector<double> x;
    x.reserve(n * p);
    for (std::size_t j = 0; j < p; ++j) {
        for (double v : t.x[j]) x.push_back(m.x_units[j].to_model(v));
    }
    std::vector<double> y = t.y, w = t.w, lx;
    for (double& v : y) v = m.y_units.to_model(v);
    for (const Predictor& q : m.predictors) lx.push_back(q.lx);

    // The largest record the fit can write: the category table holds the value lists and
    // at most one subset vector per basis function.
    std::size_t distinct = 0, widest = 0;
    for (std::size_t j = 0; j < p; ++j) {
        if (m.predictors[j].role != Role::categorical) continue;
        std::set<float> v;
        // Counted after rounding to float, so two doubles that round to the same float are one
        // value.
        for (double a : t.x[j]) v.insert(static_cast<float>(a));
        distinct += v.size();
        widest = std::max(widest, v.size());
    }
    // A negative nk or mi must not shrink the sizes. The library still gets the settings as given,
    // through dnk and dmi.
    const double nk = std::max(s.nk, 0), mi = std::max(s.mi, 0);
    // With p = 2, one categorical predictor of 3 values, nk = 5 and mi = 1, lctab is 4 + 1 + 3 +
    // 15 = 23, lr is 1 + 25 + 1 + 30 + 23 = 80 and li is 21 + 55 = 76.
    const double lctab = 2.0 * p + 1 + distinct + nk * widest;
    const double lr = 1 + 5 * nk + 1 + nk * (5 * mi + 1) + lctab;
    const double li = 21 + nk * (8 + 3 * mi);
    // The sizes are computed in double, so a huge nk reaches this test without integer overflow.
    if (lr > 5e8 || li > 5e8) throw Error("nk or mi is too large");
    std::vector<double> rmodel(static_cast<std::size_t>(lr)), imodel(static_cast<std::size_t>(li));

    double dn = static_cast<double>(n), dp = static_cast<double>(p), dnk = s.nk, dmi = s.mi;
    double dlr = lr, dli = li, zero = 0;
    double speed = s.speed, il = s.logistic, df = s.df, nxv = s.nxv, seed = s.seed, fv = s.fv,
           ic = s.ic, ms = s.ms;
    const int status = fit_(&dn, &dp, x.data(), y.data(), w.data(), &dnk, &dmi, lx.data(),
                            rmodel.data(), imodel.data(), &dlr, &dli, &zero, &zero, &zero, &speed,
                            &il, &df, &nxv, &seed, &fv, &ic, &ms);
    if (status != 0 && status != 1 && status != 8) {
        throw Error("the fit failed: " + status_text(status));
    }
    m.status = status;
    // Keep exactly the entries the model occupies.
    const auto rl = static_cast<std::size_t>(imodel[0]), il2 = static_cast<std::size_t>(imodel[1]);
    // Checked before the resizes, which would otherwise pad a too large length with zeros.
    if (rl < 1 || rl > rmodel.size() || il2 < 15 || il2 > imodel.size()) {
        throw Error("the fit returned a record of impossible size");
    }
    rmodel.resize(rl);
    imodel.resize(il2);
    m.rmodel = std::move(rmodel);
    m.imodel = std::move(imodel);
}

std::vector<double> Library::predict(const Model& m, const std::vector<std::vector<double>>& x,
                                     int form) const {
    // The row count comes from the first column; the other columns must be as long.
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> flat;
    flat.reserve(n * x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const Units u = j < m.x_units.size() ? m.x_units[j] : Units{};
        for (double v : x[j]) flat.push_back(u.to_model(v));
    }
    // The record is copied because the library takes pointers to non-const and m is const.
    std::vector<double> f(n), rm = m.rmodel, im = m.imodel;
    double dn = static_cast<double>(n), dp = static_cast<double>(x.size());
    double li = static_cast<double>(im.size()), lr = static_cast<double>(rm.size());
    double dform = form;
    const int status = predict_(&dn, &dp, &li, &lr, im.data(), rm.data(), &dform, flat.data(),
                                f.data());
    if (status != 0) throw Error("the prediction failed: " + status_text(status));
    for (double& v : f) v = m.y_units.to_user(v);
    return f;
}

}  // namespace cli
