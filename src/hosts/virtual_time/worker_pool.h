// A fixed set of threads taking queued jobs in the order they were handed in, each job on whichever
// thread is free: the video's encoders and the PNG frames run on it. Host layer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace hosts::vt {

// The threads and the queue's bookkeeping, whatever the jobs are; WorkerPool adds the jobs'
// storage.
class WorkerThreads {
 public:
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // No more jobs come: the threads take what waits, each then calls its AtEnd, and they end.
  // Returns when they all have; once only, later calls (and Stop after it) return at once.
  void Close();
  // Stops at once: jobs waiting are dropped, jobs under way run to their end, no AtEnd is called.
  // Returns when every thread has ended.
  void Stop();
  // How many threads there are.
  size_t Threads() const { return threads_.size(); }

 protected:
  explicit WorkerThreads(size_t capacity);  // at most `capacity` jobs wait at once
  ~WorkerThreads();                         // the derived pool must have stopped the threads
  // Starts `threads` threads (at least one); called once the derived pool is complete.
  void Start(size_t threads);
  // Waits until fewer than `capacity` jobs wait and returns the ring entry (0 to capacity - 1) of
  // the next one, for the caller to fill; none once the pool is closed or stopped. From one
  // thread at a time, which then calls Push.
  std::optional<size_t> WaitForRoom();
  // Queues the entry WaitForRoom returned.
  void Push();

 private:
  // Under the pool's lock: thread `worker` moves the job in ring entry `entry` to storage of its
  // own, so that the entry is free for the next job as soon as this returns.
  virtual void Take(size_t worker, size_t entry) = 0;
  // Without the lock: thread `worker` does the job it took last.
  virtual void Run(size_t worker) = 0;
  // Thread `worker` after the last job of a closed pool.
  virtual void AtEnd(size_t worker) = 0;
  void Loop(size_t worker);
  void Join();

  std::mutex mutex_;
  std::condition_variable work_;  // threads: a job waits, or the end came
  std::condition_variable room_;  // submitter: a job was taken, or the end came
  size_t capacity_;
  int64_t head_ = 0;  // jobs taken: [head_, tail_) wait, in ring entries head_ % capacity_ on
  int64_t tail_ = 0;
  bool closing_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Jobs of type `Job` (default-constructible, swappable), kept in a ring of `capacity` that is
// reused from job to job, so that a job's buffers are allocated once.
template <typename Job>
class WorkerPool final : public WorkerThreads {
 public:
  using RunJob = std::function<void(size_t worker, Job& job)>;  // does one job on thread `worker`
  using EndWorker = std::function<void(size_t worker)>;         // thread `worker`'s last step

  // Starts `threads` threads; each job runs as run(worker, job), and when the pool is closed (not
  // stopped) each thread calls atEnd(worker), when given, after its last job.
  WorkerPool(size_t threads, size_t capacity, RunJob run, EndWorker atEnd = {})
      : WorkerThreads(capacity),
        ring_(capacity),
        taken_(threads > 0 ? threads : 1),
        run_(std::move(run)),
        atEnd_(std::move(atEnd)) {
    Start(taken_.size());
  }
  ~WorkerPool() { Stop(); }

  // From one thread at a time: waits while `capacity` jobs wait, then lets fill(job) set the next
  // job in place (its storage holds an earlier job's contents) and queues it. False, with nothing
  // queued, once the pool is closed or stopped.
  template <typename Fill>
  bool Submit(Fill&& fill) {
    const std::optional<size_t> entry = WaitForRoom();
    if (!entry) return false;
    // The entry is no thread's until Push: only jobs already queued are taken.
    std::forward<Fill>(fill)(ring_[*entry]);
    Push();
    return true;
  }

 private:
  void Take(size_t worker, size_t entry) override {
    using std::swap;
    swap(taken_[worker], ring_[entry]);
  }
  void Run(size_t worker) override { run_(worker, taken_[worker]); }
  void AtEnd(size_t worker) override {
    if (atEnd_) atEnd_(worker);
  }

  std::vector<Job> ring_;   // jobs waiting, and free storage for the next ones
  std::vector<Job> taken_;  // each thread's job under way
  RunJob run_;
  EndWorker atEnd_;
};

}  // namespace hosts::vt
