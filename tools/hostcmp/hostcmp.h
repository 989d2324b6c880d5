// Host comparison: loads each library by file name, as the host does, runs a table of
// calls and prints every result as its exact bit pattern, so the Linux and Windows
// builds can be compared line by line.
#ifndef HOSTCMP_H
#define HOSTCMP_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace hostcmp {

class Library {
public:
    Library(const std::string& dir, const char* name);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The export `name`, typed like the public declaration `decl`; exits when missing.
    template <class F>
    F* get(const char* name, F* decl = nullptr) {
        (void)decl;
        return reinterpret_cast<F*>(symbol(name));
    }

private:
    void* symbol(const char* name);
    void* handle_ = nullptr;
    std::string name_;
};

// Prints "tag i bits" for every value.
void emit(const std::string& tag, const double* v, int n);
inline void emit(const std::string& tag, const std::vector<double>& v) {
    emit(tag, v.data(), static_cast<int>(v.size()));
}
inline void emit(const std::string& tag, double v) { emit(tag, &v, 1); }

}  // namespace hostcmp

// One table of calls per library; each lives in cases_<lib>.cpp.
void cases_zarn36(hostcmp::Library& lib);
void cases_dllquantile(hostcmp::Library& lib);
void cases_dllindex(hostcmp::Library& lib);
void cases_pel3(hostcmp::Library& lib);
// Spline fits large enough to run on workers when threads are asked for (threaded.cpp).
void cases_threaded(hostcmp::Library& lib);

#endif
