// The spline library loaded by file name, as any host loads it, and the two calls made
// through it with the sizes a host must reserve.
#ifndef CLI_HOST_H
#define CLI_HOST_H

#include <string>
#include <vector>

#include "model.h"

namespace cli {

class Library {
public:
    // path empty: $ZARN36_LIB, else libzarn36.so next to this program.
    explicit Library(const std::string& path = "");
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Fits the training data with m's predictors and settings; fills m.rmodel, m.imodel and
    // m.status. Status 1 (constant model) and 8 (constant cubic form) are kept; any other
    // nonzero status throws. Chooses m's units first (set_units) and fits in them.
    void fit(Model& m, const Training& t) const;
    // One value per row; form 1 linear, 2 cubic.
    std::vector<double> predict(const Model& m, const std::vector<std::vector<double>>& x,
                                int form) const;

    const std::string& path() const { return path_; }

private:
    using FitFn = int (*)(double*, double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*);
    using PredictFn = int (*)(double*, double*, double*, double*, double*, double*, double*,
                              double*, double*);
    void* handle_ = nullptr;
    FitFn fit_ = nullptr;
    PredictFn predict_ = nullptr;
    std::string path_;
};

// Text of a library return code.
std::string status_text(int status);

}  // namespace cli

#endif
