// The host's one error type: a message that already names the file, line and column.
#ifndef CLI_ERROR_H
#define CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace cli {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cli

#endif
