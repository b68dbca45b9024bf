// The window host's ways to shared state: a Guarded value only under its lock, a ThreadOwned
// value only on its owner's thread. Tests.
#include "hosts/sdl/thread_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using hosts::sdl::Guarded;
using hosts::sdl::ThreadOwned;

TEST(GuardedTest, ChangesFromManyThreadsAreNeverLost) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 20'000;
  Guarded<int> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) {
        auto value = counter.Lock();
        *value = *value + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(*counter.Lock(), kThreads * kSteps);
}

TEST(GuardedTest, AWaiterWakesOnTheChangeItWaitsForAndADeadlinePassesWithout) {
  Guarded<int> stage;
  std::thread other([&] {
    auto value = stage.Lock();
    value.Wait([](int s) { return s == 1; });
    *value = 2;
    value.Unlock();
    stage.Notify();
  });
  *stage.Lock() = 1;
  stage.Notify();
  {
    auto value = stage.Lock();
    EXPECT_TRUE(value.WaitFor(std::chrono::seconds(20), [](int s) { return s == 2; }));
  }
  other.join();
  auto value = stage.Lock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  EXPECT_FALSE(value.WaitUntil(deadline, [](int s) { return s == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

TEST(ThreadOwnedTest, TheOwnerIsTheMakerUntilAnotherThreadAdoptsIt) {
  ThreadOwned<int> owned("the test's state", 7);
  EXPECT_EQ(owned.Get(), 7);
  std::thread adopter([&] {
    owned.Adopt();
    owned.Get() = 8;
  });
  adopter.join();
  owned.Adopt();  // back, ordered by the join
  EXPECT_EQ(owned.Get(), 8);
}

TEST(ThreadOwnedDeathTest, AnotherThreadThatReachesForItEndsTheProcessNamingTheState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadOwned<int> owned("the test's state", 7);
  EXPECT_DEATH(
      {
        std::thread intruder([&] { owned.Get() = 9; });
        intruder.join();
      },
      "internal error: the test's state used on a thread that does not own it");
}

}  // namespace
