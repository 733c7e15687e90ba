// Clang's thread-safety attributes and an annotated mutex, so that the compiler checks which lock
// guards what. The macros vanish on other compilers; `Mutex` is as thread-safe as std::mutex.
#pragma once

#include <mutex>

#if defined(__clang__)
#define TBN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TBN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TBN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TBN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TBN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TBN_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TBN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TBN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TBN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TBN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TBN_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TBN_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tbn {

// std::mutex with the attributes libstdc++ leaves out.
class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Holds `mutex` for the scope. It may let go and take it again inside the scope, which is also
// what lets std::condition_variable_any wait on it.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }
    void unlock() RELEASE() {
        held_ = false;
        mutex_.unlock();
    }

  private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace tbn
