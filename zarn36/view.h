// 1-based views over raw arrays, so code reads like the formulas: v(i), m(i, j).
#ifndef ZARN36_VIEW_H
#define ZARN36_VIEW_H

#include <cstddef>

namespace zarn36 {

template <class T>
class Vec1 {
public:
    Vec1() = default;
    explicit Vec1(T* base) : p_(base - 1) {}
    T& operator()(std::ptrdiff_t i) const { return p_[i]; }
    // Sub-array starting at position i.
    Vec1 from(std::ptrdiff_t i) const { return Vec1(p_ + i); }
    T* ptr(std::ptrdiff_t i) const { return p_ + i; }

private:
    T* p_ = nullptr;
};

// Column-major matrix with leading dimension ld: (i, j) at offset (j - 1) * ld + (i - 1).
template <class T>
class Mat1 {
public:
    Mat1() = default;
    Mat1(T* base, std::ptrdiff_t ld) : p_(base), ld_(ld) {}
    T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return p_[(j - 1) * ld_ + (i - 1)]; }
    T* col(std::ptrdiff_t j) const { return p_ + (j - 1) * ld_; }
    std::ptrdiff_t ld() const { return ld_; }

private:
    T* p_ = nullptr;
    std::ptrdiff_t ld_ = 0;
};

}  // namespace zarn36

#endif
