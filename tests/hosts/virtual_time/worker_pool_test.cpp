// The worker pool under the video encoders and the PNG frames: every job run once, the end step
// once per thread, and what Stop drops. Host layer tests.
#include "hosts/virtual_time/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Job {
  int number = -1;
  std::vector<int> buffer;  // kept from job to job
};

TEST(WorkerPoolTest, CloseRunsEveryJobOnceThenEachThreadsEndStep) {
  for (const size_t threads : {1u, 3u, 8u}) {
    for (const size_t capacity : {1u, 2u, 16u}) {
      constexpr int kJobs = 500;
      std::vector<std::atomic<int>> runs(kJobs);
      std::vector<std::atomic<int>> ends(threads);
      std::atomic<int> outOfRange{0};
      hosts::vt::WorkerPool<Job> pool(
          threads, capacity,
          [&](size_t worker, Job& job) {
            if (worker >= threads || job.number < 0 || job.number >= kJobs ||
                job.buffer.size() != 64 || job.buffer[0] != job.number) {
              ++outOfRange;
              return;
            }
            ++runs[static_cast<size_t>(job.number)];
          },
          [&](size_t worker) { ++ends[worker]; });
      ASSERT_EQ(pool.Threads(), threads);
      for (int i = 0; i < kJobs; ++i) {
        ASSERT_TRUE(pool.Submit([i](Job& job) {
          job.number = i;
          job.buffer.resize(64);
          job.buffer[0] = i;
        }));
      }
      pool.Close();
      const std::string where =
          std::to_string(threads) + " threads, capacity " + std::to_string(capacity);
      EXPECT_EQ(outOfRange, 0) << where;
      for (int i = 0; i < kJobs; ++i) EXPECT_EQ(runs[i], 1) << where << ", job " << i;
      for (size_t t = 0; t < threads; ++t) EXPECT_EQ(ends[t], 1) << where << ", thread " << t;
      EXPECT_FALSE(pool.Submit([](Job&) {})) << where << ": a job after the end";
    }
  }
}

TEST(WorkerPoolTest, JobsStartInTheOrderTheyWereHandedIn) {
  std::mutex mutex;
  std::vector<int> order;
  hosts::vt::WorkerPool<int> pool(1, 4, [&](size_t, int& job) {
    std::lock_guard lock(mutex);
    order.push_back(job);
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.Submit([i](int& job) { job = i; }));
  pool.Close();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(WorkerPoolTest, StopDropsTheJobsWaitingAndCallsNoEndStep) {
  // The one thread is held inside its first job while three more wait; Stop lets it finish that
  // one and drops the rest.
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool release = false;
  std::atomic<int> runs{0};
  std::atomic<int> ends{0};
  hosts::vt::WorkerPool<int> pool(
      1, 3,
      [&](size_t, int&) {
        ++runs;
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
      },
      [&](size_t) { ++ends; });
  ASSERT_TRUE(pool.Submit([](int& job) { job = 0; }));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(pool.Submit([i](int& job) { job = i; }));
  // The queue is full, so a fourth job waits for room until Stop ends the waiting: once it has
  // returned, the pool is stopping and the held job may end.
  bool fourth = true;
  std::thread submitter([&] { fourth = pool.Submit([](int& job) { job = 4; }); });
  std::thread stopper([&] { pool.Stop(); });
  submitter.join();
  EXPECT_FALSE(fourth);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  stopper.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ends, 0);
  EXPECT_FALSE(pool.Submit([](int&) {}));
}

}  // namespace
