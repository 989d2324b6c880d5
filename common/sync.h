// Locks and an opt-in worker pool over the platform's own thread API (Win32 on Windows,
// POSIX threads elsewhere), shared by the libraries that lock or run in parallel. No
// thread exists unless a caller builds a Pool of two or more workers.
#ifndef NUMLIB_SYNC_H
#define NUMLIB_SYNC_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace numlib {

// Largest worker count a setting may ask for.
constexpr int kMaxThreads = 256;

// Worker count asked for by the environment variable `name`, read now: a whole number
// from 1 to kMaxThreads (larger values are capped); anything else, or no variable, is 1.
inline int env_threads(const char* name) {
    const char* s = std::getenv(name);
    if (s == nullptr || *s == '\0') return 1;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < 1) return 1;
    return v > kMaxThreads ? kMaxThreads : static_cast<int>(v);
}

// A plain mutual-exclusion lock; usable as a static (constant-initialised, no destructor
// work on either platform).
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
#if defined(_WIN32)
    void lock() { AcquireSRWLockExclusive(&m_); }
    void unlock() { ReleaseSRWLockExclusive(&m_); }

private:
    friend class CondVar;
    SRWLOCK m_ = SRWLOCK_INIT;
#else
    void lock() { pthread_mutex_lock(&m_); }
    void unlock() { pthread_mutex_unlock(&m_); }

private:
    friend class CondVar;
    pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

class LockGuard {
public:
    explicit LockGuard(Mutex& m) : m_(m) { m_.lock(); }
    ~LockGuard() { m_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& m_;
};

// A lock for short critical sections whose uncontended lock and unlock are one inline
// atomic operation each (no call into the platform). A thread that finds it held sleeps
// on the platform's lock and condition variable until the holder lets it go; it never
// spins. Usable as a static (constant-initialised, no destructor work on either
// platform).
class FastMutex {
public:
    FastMutex() = default;
    FastMutex(const FastMutex&) = delete;
    FastMutex& operator=(const FastMutex&) = delete;

    void lock() {
        int free = 0;
        if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            wait();
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) wake();
    }

private:
    // kContended: held, and another thread may be asleep waiting for it. A thread that takes
    // the lock after sleeping marks it contended, which at worst costs one wake that finds
    // no sleeper.
    static constexpr int kFree = 0, kHeld = 1, kContended = 2;
    std::atomic<int> state_{kFree};  // first, next to the data declared before the lock

    // Marks the lock contended and sleeps until the exchange finds it free. The mark and
    // the sleep happen under sleepers_, and a releasing holder that saw the mark takes
    // sleepers_ before waking, so the wake cannot slip in between.
    void wait() {
        lockSleepers();
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree) awaitFree();
        unlockSleepers();
    }
    void wake() {
        lockSleepers();
        wakeSleeper();
        unlockSleepers();
    }

#if defined(_WIN32)
    void lockSleepers() { AcquireSRWLockExclusive(&sleepers_); }
    void unlockSleepers() { ReleaseSRWLockExclusive(&sleepers_); }
    void awaitFree() { SleepConditionVariableSRW(&freed_, &sleepers_, INFINITE, 0); }
    void wakeSleeper() { WakeConditionVariable(&freed_); }
    SRWLOCK sleepers_ = SRWLOCK_INIT;
    CONDITION_VARIABLE freed_ = CONDITION_VARIABLE_INIT;
#else
    void lockSleepers() { pthread_mutex_lock(&sleepers_); }
    void unlockSleepers() { pthread_mutex_unlock(&sleepers_); }
    void awaitFree() { pthread_cond_wait(&freed_, &sleepers_); }
    void wakeSleeper() { pthread_cond_signal(&freed_); }
    pthread_mutex_t sleepers_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t freed_ = PTHREAD_COND_INITIALIZER;
#endif
};

// Holds a lock of any type with lock() and unlock() for a scope.
template <class M>
class ScopedLock {
public:
    explicit ScopedLock(M& m) : m_(m) { m_.lock(); }
    ~ScopedLock() { m_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    M& m_;
};

class CondVar {
public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;
#if defined(_WIN32)
    void wait(Mutex& m) { SleepConditionVariableSRW(&c_, &m.m_, INFINITE, 0); }
    void notify_all() { WakeAllConditionVariable(&c_); }

private:
    CONDITION_VARIABLE c_ = CONDITION_VARIABLE_INIT;
#else
    ~CondVar() { pthread_cond_destroy(&c_); }
    void wait(Mutex& m) { pthread_cond_wait(&c_, &m.m_); }
    void notify_all() { pthread_cond_broadcast(&c_); }

private:
    pthread_cond_t c_ = PTHREAD_COND_INITIALIZER;
#endif
};

// A fixed set of workers for one call: the calling thread plus size() - 1 threads created
// in the constructor and joined in the destructor. run(count, f) calls f(i, worker) once
// for every i in 0..count-1, spread over the workers, and returns when all are done. The
// order of the calls and which worker makes each are not fixed, so f must write only
// to places owned by i, or to scratch owned by `worker` that no result depends on. A
// thread that cannot be created leaves the pool smaller; results never depend on size().
class Pool {
public:
    explicit Pool(int workers) {
        if (workers > kMaxThreads) workers = kMaxThreads;
        threads_.reserve(workers > 1 ? static_cast<std::size_t>(workers - 1) : 0);
        for (int k = 1; k < workers; ++k) {
            Handle h{};
            if (!spawn(h)) break;
            threads_.push_back(h);
        }
    }
    ~Pool() {
        {
            LockGuard g(mu_);
            quit_ = true;
            wake_.notify_all();
        }
        for (Handle& h : threads_) join(h);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int size() const { return static_cast<int>(threads_.size()) + 1; }

    template <class F>
    void run(std::size_t count, F&& f) {
        if (count == 0) return;
        if (threads_.empty() || count == 1) {
            for (std::size_t i = 0; i < count; ++i) f(i, 0);
            return;
        }
        using Fn = std::remove_reference_t<F>;
        Job job{count, &f, [](void* ctx, std::size_t i, int worker) {
                    (*static_cast<Fn*>(ctx))(i, worker);
                }};
        {
            LockGuard g(mu_);
            job_ = &job;
            next_.store(0, std::memory_order_relaxed);
            busy_ = static_cast<int>(threads_.size());
            ++generation_;
            wake_.notify_all();
        }
        work(job, 0);
        LockGuard g(mu_);
        while (busy_ > 0) done_.wait(mu_);
        job_ = nullptr;
    }

private:
    struct Job {
        std::size_t count;
        void* ctx;
        void (*call)(void*, std::size_t, int);
    };

    void work(const Job& job, int worker) {
        for (;;) {
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= job.count) return;
            job.call(job.ctx, i, worker);
        }
    }

    void loop(int worker) {
        unsigned long seen = 0;
        for (;;) {
            const Job* job = nullptr;
            {
                LockGuard g(mu_);
                while (!quit_ && generation_ == seen) wake_.wait(mu_);
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            work(*job, worker);
            LockGuard g(mu_);
            if (--busy_ == 0) done_.notify_all();
        }
    }

#if defined(_WIN32)
    struct Handle {
        HANDLE h;
    };
    static DWORD WINAPI entry(LPVOID arg) {
        auto* a = static_cast<std::pair<Pool*, int>*>(arg);
        Pool* pool = a->first;
        const int worker = a->second;
        delete a;
        pool->loop(worker);
        return 0;
    }
    bool spawn(Handle& h) {
        auto* arg = new std::pair<Pool*, int>(this, static_cast<int>(threads_.size()) + 1);
        h.h = CreateThread(nullptr, 0, &Pool::entry, arg, 0, nullptr);
        if (h.h == nullptr) {
            delete arg;
            return false;
        }
        return true;
    }
    static void join(Handle& h) {
        WaitForSingleObject(h.h, INFINITE);
        CloseHandle(h.h);
    }
#else
    struct Handle {
        pthread_t t;
    };
    static void* entry(void* arg) {
        auto* a = static_cast<std::pair<Pool*, int>*>(arg);
        Pool* pool = a->first;
        const int worker = a->second;
        delete a;
        pool->loop(worker);
        return nullptr;
    }
    bool spawn(Handle& h) {
        auto* arg = new std::pair<Pool*, int>(this, static_cast<int>(threads_.size()) + 1);
        if (pthread_create(&h.t, nullptr, &Pool::entry, arg) != 0) {
            delete arg;
            return false;
        }
        return true;
    }
    static void join(Handle& h) { pthread_join(h.t, nullptr); }
#endif

    std::vector<Handle> threads_;
    Mutex mu_;
    CondVar wake_, done_;
    const Job* job_ = nullptr;
    std::atomic<std::size_t> next_{0};
    int busy_ = 0;
    unsigned long generation_ = 0;
    bool quit_ = false;
};

// f(i, 0) for every i in order on the calling thread when there is no pool, else
// pool->run(count, f).
template <class F>
void run(Pool* pool, std::size_t count, F&& f) {
    if (pool != nullptr) {
        pool->run(count, f);
    } else {
        for (std::size_t i = 0; i < count; ++i) f(i, 0);
    }
}

}  // namespace numlib

#endif
