// Locks and an opt-in worker pool over the platform's own thread API (Win32 on Windows,
// POSIX threads elsewhere), shared by the libraries that lock or run in parallel. No
// thread exists unless a caller builds a Pool of two or more workers.
#ifndef NUMLIB_SYNC_H
#define NUMLIB_SYNC_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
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
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace numlib {

// Largest worker count a setting may ask for.
constexpr int kMaxThreads = 256;

// Stack reserved for each worker thread. The work the libraries give a worker keeps small
// frames and recurses nowhere; a smaller stack than the platform's default (8 MiB on
// Linux) keeps the address space a pool takes small under a limit on it. On POSIX systems
// the pool maps the stacks itself (with a guard page below) and unmaps them when it has
// joined the threads, so none outlives the pool in a cache of the thread library.
constexpr std::size_t kWorkerStack = 2u << 20;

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
// for every i in 0..count-1, spread over the workers, and returns when all are done;
// run(count, f, limit) does the same on workers 0..limit-1 alone. Each worker takes the
// next i in turn, so the i are taken in increasing order. Which worker makes each call is
// not fixed, so f must write only to places owned by i, or to scratch owned by `worker`
// that no result depends on. A thread that cannot be created leaves the pool smaller;
// results never depend on size(). The threads allocate and free nothing themselves, so a
// pool whose work allocates nothing adds no heap of its own to the process.
class Pool {
public:
    explicit Pool(int workers) {
        if (workers > kMaxThreads) workers = kMaxThreads;
        const std::size_t extra = workers > 1 ? static_cast<std::size_t>(workers - 1) : 0;
        threads_.reserve(extra);
        starts_.reserve(extra);
        for (int k = 1; k < workers; ++k) {
            starts_.push_back(Start{this, k});
            Handle h{};
            if (!spawn(h, &starts_.back())) break;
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
        run(count, f, size());
    }

    template <class F>
    void run(std::size_t count, F&& f, int limit) {
        if (count == 0) return;
        if (threads_.empty() || count == 1 || limit <= 1) {
            for (std::size_t i = 0; i < count; ++i) f(i, 0);
            return;
        }
        using Fn = std::remove_reference_t<F>;
        Job job{count, limit, &f, [](void* ctx, std::size_t i, int worker) {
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
        int limit;  // workers 0..limit-1 take part
        void* ctx;
        void (*call)(void*, std::size_t, int);
    };

    // What a thread is started with: its pool and its worker number.
    struct Start {
        Pool* pool;
        int worker;
    };

    void work(const Job& job, int worker) {
        if (worker >= job.limit) return;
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
        const Start* a = static_cast<const Start*>(arg);
        a->pool->loop(a->worker);
        return 0;
    }
    bool spawn(Handle& h, Start* start) {
        h.h = CreateThread(nullptr, kWorkerStack, &Pool::entry, start,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        return h.h != nullptr;
    }
    static void join(Handle& h) {
        WaitForSingleObject(h.h, INFINITE);
        CloseHandle(h.h);
    }
#else
    struct Handle {
        pthread_t t;
        void* stack;  // the mapping: a guard page, then the stack
        std::size_t size;
    };
    static void* entry(void* arg) {
        const Start* a = static_cast<const Start*>(arg);
        a->pool->loop(a->worker);
        return nullptr;
    }
    bool spawn(Handle& h, Start* start) {
        const long page = sysconf(_SC_PAGESIZE);
        const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
        h.size = kWorkerStack + guard;
        h.stack = mmap(nullptr, h.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (h.stack == MAP_FAILED) return false;
        pthread_attr_t attr;
        bool ok = mprotect(h.stack, guard, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
        if (ok) {
            ok = pthread_attr_setstack(&attr, static_cast<char*>(h.stack) + guard, kWorkerStack) == 0 &&
                 pthread_create(&h.t, &attr, &Pool::entry, start) == 0;
            pthread_attr_destroy(&attr);
        }
        if (!ok) munmap(h.stack, h.size);
        return ok;
    }
    static void join(Handle& h) {
        pthread_join(h.t, nullptr);
        munmap(h.stack, h.size);
    }
#endif

    std::vector<Handle> threads_;
    std::vector<Start> starts_;  // reserved in full first: the threads hold pointers into it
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
