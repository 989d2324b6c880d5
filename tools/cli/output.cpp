/*
 * Sends finished text to a file or standard output, and redraws a status line from a background
 * thread, sharing state under mu_, until done() joins it.
 */
#include "output.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "error.h"
#include "io.h"

namespace cli {

void write_output(const std::string& path, const std::string& text) {
    if (!path.empty()) {
        write_file(path, text);
        return;
    }
    std::cout << text;
    // Forces buffered bytes out so that a failed write shows in the check below.
    std::cout.flush();
    if (!std::cout) throw Error("standard output: cannot write: " + std::string(std::strerror(errno)));
}

Progress::Progress() : start_(std::chrono::steady_clock::now()) {
    tty_ = ::isatty(2) == 1;
    if (tty_) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() { done(); }

void Progress::stage(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    stage_ = name;
}

void Progress::done() {
    {
        // Released before the join: run() must retake mu_ to see stop_, so holding it would
        // deadlock.
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(mu_);
    // Waiting releases mu_, letting stage() in between redraws; done() cuts the wait short.
    while (!cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (s < 2.0) continue;
        // Erasing first keeps a longer earlier stage from showing through.
        std::fprintf(stderr, "\r\033[K%.0f s: %s ...", s, stage_.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    if (shown_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

}  // namespace cli
