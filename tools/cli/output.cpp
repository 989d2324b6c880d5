#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "error.h"

namespace cli {

namespace {

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t k = ::write(fd, text.data() + done, text.size() - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

void write_output(const std::string& given, const std::string& text) {
    if (given.empty()) {
        std::cout << text;
        std::cout.flush();
        if (!std::cout) throw Error("standard output: cannot write: " + std::string(std::strerror(errno)));
        return;
    }
    // Through a symbolic link the file it names is replaced, not the link.
    std::error_code ec;
    const std::string path = std::filesystem::is_symlink(given, ec)
                                 ? std::filesystem::weakly_canonical(given, ec).string()
                                 : given;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) throw Error(path + ": is a directory");
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe is written in place: it cannot be replaced by a rename.
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) throw Error(path + ": cannot write: " + std::strerror(errno));
        const bool ok = write_all(fd, text);
        const int err = errno;
        if (::close(fd) != 0 || !ok) throw Error(path + ": cannot write: " + std::strerror(ok ? errno : err));
        return;
    }
    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw Error(path + ": cannot write: " + std::strerror(errno));
    const bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    // The file keeps the permissions of the one it replaces, else a plain create's.
    if (exists) {
        ::chmod(tmp.c_str(), old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tmp.c_str(), 0666 & ~mask);
    }
    if (!ok || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int why = ok && closed ? errno : err;
        ::unlink(tmp.c_str());
        throw Error(path + ": cannot write: " + std::strerror(why));
    }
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
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (s < 2.0) continue;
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
