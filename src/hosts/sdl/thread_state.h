// State that threads share, each piece with one way to it: under its lock (Guarded, reached as a
// Locked view) or on the one thread that owns it (ThreadOwned, which checks the caller). Host
// layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace hosts::sdl {

// Ends the process with a line naming `what` and the thread rule it broke; for ThreadOwned.
[[noreturn]] void WrongThread(const char* what);

// A view of a Guarded value while its lock is held; the lock goes with the view.
template <typename T>
class Locked {
 public:
  Locked(std::mutex& mutex, std::condition_variable& changed, T& value)
      : lock_(mutex), changed_(changed), value_(value) {}

  T* operator->() const { return &value_; }
  T& operator*() const { return value_; }
  // Sleeps, with the lock let go meanwhile, until `done(value)` holds after a Notify.
  template <typename Done>
  void Wait(Done&& done) {
    changed_.wait(lock_, [&] { return done(value_); });
  }
  // As Wait, but returns at `deadline` as well; `done`'s answer then.
  template <typename Clock, typename Duration, typename Done>
  bool WaitUntil(const std::chrono::time_point<Clock, Duration>& deadline, Done&& done) {
    return changed_.wait_until(lock_, deadline, [&] { return done(value_); });
  }
  // As Wait, but for `timeout` at most.
  template <typename Rep, typename Period, typename Done>
  bool WaitFor(const std::chrono::duration<Rep, Period>& timeout, Done&& done) {
    return changed_.wait_for(lock_, timeout, [&] { return done(value_); });
  }
  // Lets the lock go before the view ends (the view is not to be used after).
  void Unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  std::condition_variable& changed_;
  T& value_;
};

// A value that several threads share, reachable only under its lock; a thread that changes it
// calls Notify so that the ones waiting in Locked::Wait look again.
template <typename T>
class Guarded {
 public:
  // The value, locked while the view lives.
  Locked<T> Lock() { return Locked<T>(mutex_, changed_, value_); }
  // Wakes every thread waiting on the value (after the change, with or without the lock).
  void Notify() { changed_.notify_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  T value_{};
};

// A value that one thread owns at a time: Get checks that the caller is the owner and ends the
// process with a clear line otherwise. The owner is the thread that made it until Adopt hands it
// to another; a handover must itself be ordered (a thread's start or join), since the value is
// not locked. The check is a thread id compared, cheap enough for every build.
template <typename T>
class ThreadOwned {
 public:
  // `what`: the state's name and owner, for the line when the rule is broken; `args` make the
  // value.
  template <typename... Args>
  explicit ThreadOwned(const char* what, Args&&... args)
      : what_(what), value_(std::forward<Args>(args)...) {}

  // The calling thread owns the value from now on.
  void Adopt() { owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  // The value, for its owner only.
  T& Get() {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) WrongThread(what_);
    return value_;
  }
  const T& Get() const {
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) WrongThread(what_);
    return value_;
  }

 private:
  const char* what_;
  std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
  T value_;
};

}  // namespace hosts::sdl
