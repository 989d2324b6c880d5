// Output that never leaves a partial file and never fails silently, and the progress line
// of long runs.
#ifndef CLI_OUTPUT_H
#define CLI_OUTPUT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "io.h"

namespace cli {

using namespace spline;

// Writes text to path as the host core writes files (write_file); path empty: standard
// output. Throws Error when any byte cannot be written.
void write_output(const std::string& path, const std::string& text);

// Elapsed time and stage on one line of standard error, shown only when it is a terminal
// and the run has lasted more than two seconds; cleared when done.
class Progress {
public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void stage(const std::string& name);
    void done();

private:
    void run();

    bool tty_ = false, stop_ = false, shown_ = false;
    std::string stage_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
};

}  // namespace cli

#endif
