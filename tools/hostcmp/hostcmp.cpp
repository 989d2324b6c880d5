/*
 * Runs five tables of calls in a fixed order, zarn36 being opened twice because it has a second,
 * threaded table. Each pass of the loop in main constructs its own Library, and the destructor
 * releases it before the next is opened, so pointers from get must not outlive their table.
 * Results go to stdout through emit and diagnostics to stderr; a failed load or lookup ends the
 * process with status 2.
 */
#include "hostcmp.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostcmp {

Library::Library(const std::string& dir, const char* name) : name_(name) {
#ifdef _WIN32
    std::string path = dir + "\\" + name + ".dll";
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    std::string path = dir + "/lib" + name + ".so";
    // RTLD_NOW makes an unresolved function fail here, before any result is printed, not halfway
    // through a table.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!handle_) {
        std::fprintf(stderr, "hostcmp: cannot load %s\n", path.c_str());
        std::exit(2);
    }
}

Library::~Library() {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* Library::symbol(const char* name) {
#ifdef _WIN32
    void* f = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    void* f = dlsym(handle_, name);
#endif
    if (!f) {
        std::fprintf(stderr, "hostcmp: %s has no export %s\n", name_.c_str(), name);
        std::exit(2);
    }
    return f;
}

void emit(const std::string& tag, const double* v, int n) {
    for (int i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &v[i], sizeof bits);
        char hex[17];
        // Filled from the last digit back, as each shift exposes the next higher four bits; 1.0
        // gives 3ff0000000000000.
        for (int k = 15; k >= 0; --k, bits >>= 4) hex[k] = "0123456789abcdef"[bits & 15];
        hex[16] = '\0';
        std::printf("%s %d %s\n", tag.c_str(), i, hex);
    }
}

}  // namespace hostcmp

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostcmp LIBDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The thread settings as the libraries read them, on stderr so that the compared
    // output stays the same; the comparison script checks that they arrived.
    for (const char* var : {"ZARN36_THREADS", "DLLQUANTILE_THREADS"}) {
        if (const char* v = std::getenv(var)) std::fprintf(stderr, "hostcmp: %s=%s\n", var, v);
    }
    const struct {
        const char* name;
        void (*run)(hostcmp::Library&);
    } libs[] = {
        {"zarn36", cases_zarn36},
        {"dllquantile", cases_dllquantile},
        {"dllindex", cases_dllindex},
        {"pel3", cases_pel3},
        {"zarn36", cases_threaded},
    };
    for (const auto& l : libs) {
        hostcmp::Library lib(dir, l.name);
        l.run(lib);
    }
    // Output is buffered, so a failed write may only show at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
