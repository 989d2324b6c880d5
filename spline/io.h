// Files of the host core: reading a whole file, and writing one so that a failure never
// leaves a partial file and never passes silently.
#ifndef SPLINE_IO_H
#define SPLINE_IO_H

#include <string>

namespace spline {

// The whole file; a directory or an unreadable file is an error.
std::string read_file(const std::string& path);

// Writes text to path through a temporary file in the same folder, renamed into place once
// complete, so a failure leaves any earlier file as it was. A symbolic link is followed (the
// file it names is replaced), a device or FIFO is written in place, an existing file keeps
// its mode. Throws Error when any byte cannot be written.
void write_file(const std::string& path, const std::string& text);

}  // namespace spline

#endif
