#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "error.h"

namespace spline {

std::string read_file(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Error(path + ": is a directory, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Error(path + ": cannot read the file");
    return s.str();
}

#ifndef _WIN32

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

namespace {

// The file a path names once its symbolic links are followed, to the end of the chain even
// when it ends at a file that does not exist yet (which is then created).
std::string link_target(const std::string& given) {
    namespace fs = std::filesystem;
    fs::path p = given;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p.string();
}

}  // namespace

void write_file(const std::string& given, const std::string& text) {
    // Through a symbolic link the file it names is replaced, not the link.
    const std::string path = link_target(given);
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

#else

void write_file(const std::string& path, const std::string& text) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Error(path + ": is a directory");
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(tmp.c_str());
            throw Error(path + ": cannot write");
        }
    }
    std::filesystem::rename(tmp, path, ec);  // replaces an existing file
    if (ec) {
        std::remove(tmp.c_str());
        throw Error(path + ": cannot write: " + ec.message());
    }
}

#endif

}  // namespace spline
