// The worker pool's threads and queue. Host layer.
#include "hosts/virtual_time/worker_pool.h"

#include <algorithm>

namespace hosts::vt {

// Passes ring entries from a submitter to a fixed set of threads. WaitForRoom picks an entry, Push
// publishes it, and Loop takes and runs it. head_ and tail_ only grow; their remainder by the
// capacity, at least 1, gives the entry. Close and Stop set a flag under the lock, wake all
// waiters and join.
WorkerThreads::WorkerThreads(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

WorkerThreads::~WorkerThreads() = default;

void WorkerThreads::Start(size_t threads) {
  threads = std::max<size_t>(threads, 1);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Loop(i); });
}

std::optional<size_t> WorkerThreads::WaitForRoom() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] {
    return stopping_ || closing_ || tail_ - head_ < static_cast<int64_t>(capacity_);
  });
  if (stopping_ || closing_) return std::nullopt;
  // With capacity 4 and tail_ 6, this is entry 2; tail_ moves only in Push.
  return static_cast<size_t>(tail_ % static_cast<int64_t>(capacity_));
}

void WorkerThreads::Push() {
  {
    std::lock_guard lock(mutex_);
    ++tail_;
  }
  work_.notify_one();
}

void WorkerThreads::Loop(size_t worker) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || closing_ || head_ != tail_; });
      // Tested before the queue, so Stop drops waiting jobs and skips AtEnd.
      if (stopping_) return;
      if (head_ == tail_) break;  // closed, and nothing left to do
      Take(worker, static_cast<size_t>(head_ % static_cast<int64_t>(capacity_)));
      ++head_;
    }
    // Signalled before Run, so the submitter can refill the entry meanwhile.
    room_.notify_one();
    Run(worker);
  }
  AtEnd(worker);
}

void WorkerThreads::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerThreads::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  room_.notify_all();
  Join();
}

void WorkerThreads::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  room_.notify_all();
  Join();
}

}  // namespace hosts::vt
