// The C API's handles and texts as a C++ test holds them.
#ifndef SPLINE_TEST_HANDLES_H
#define SPLINE_TEST_HANDLES_H

#include <memory>
#include <string>

#include "spline.h"

struct DataFree {
    void operator()(spline_data* d) const { spline_data_free(d); }
};
struct ModelFree {
    void operator()(spline_model* m) const { spline_model_free(m); }
};
using DataPtr = std::unique_ptr<spline_data, DataFree>;
using ModelPtr = std::unique_ptr<spline_model, ModelFree>;

// A text the library returned, released.
inline std::string take(char* s) {
    std::string out = s ? s : "";
    spline_free(s);
    return out;
}

#endif
