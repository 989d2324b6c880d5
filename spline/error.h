// The host's one error type: a message that already names the file, line and column.
#ifndef SPLINE_ERROR_H
#define SPLINE_ERROR_H

#include <stdexcept>
#include <string>

namespace spline {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace spline

#endif
