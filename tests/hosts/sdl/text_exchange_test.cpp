// The text screen's way from the program thread to the display thread: the newest screen, whole.
// Tests.
#include "hosts/sdl/text_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

using hosts::sdl::TextExchange;
using hosts::sdl::TextPicture;

// A picture whose every byte says which one it is, so that a mix of two shows.
TextPicture Numbered(int64_t n) {
  TextPicture text;
  text.screen.memory.fill(static_cast<uint8_t>(n));
  text.screen.cursorRow = static_cast<int>(n % pc::kTextRows);
  text.screen.cursorColumn = static_cast<int>(n % pc::kTextColumns);
  text.screen.attributePalette.fill(static_cast<uint8_t>(n >> 8));
  text.dac.fill(static_cast<uint8_t>(n % 64));
  text.frame = n;
  return text;
}

TEST(TextExchangeTest, HandsOverTheNewestScreenOnceAndNothingBeforeOrAfter) {
  TextExchange exchange;
  TextPicture taken = Numbered(99);
  EXPECT_FALSE(exchange.Take(taken));
  EXPECT_EQ(taken, Numbered(99)) << "a Take with nothing published changed its target";

  exchange.Publish(Numbered(1));
  exchange.Publish(Numbered(2));  // replaces the one not taken
  ASSERT_TRUE(exchange.Take(taken));
  EXPECT_EQ(taken, Numbered(2));
  EXPECT_FALSE(exchange.Take(taken));
  EXPECT_EQ(taken, Numbered(2));

  exchange.Publish(Numbered(2));  // the same screen again is a new hand-over
  EXPECT_TRUE(exchange.Take(taken));
}

TEST(TextExchangeTest, AConsumerOnAnotherThreadTakesWholeScreensInOrderEndingWithTheLast) {
  constexpr int64_t kScreens = 20'000;
  TextExchange exchange;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int64_t n = 1; n <= kScreens; ++n) exchange.Publish(Numbered(n));
    done = true;
  });
  TextPicture taken;
  int64_t last = 0;
  int64_t takes = 0;
  bool whole = true;
  bool ordered = true;
  for (;;) {
    const bool finished = done.load();  // before the Take: a Take after it sees the last screen
    if (exchange.Take(taken)) {
      ++takes;
      whole = whole && taken == Numbered(taken.frame);
      ordered = ordered && taken.frame > last;
      last = taken.frame;
    }
    if (finished) break;
  }
  producer.join();
  EXPECT_TRUE(whole) << "a screen was taken half-written";
  EXPECT_TRUE(ordered) << "a screen was taken twice or after a newer one";
  EXPECT_EQ(last, kScreens);
  EXPECT_GE(takes, 1);
}

}  // namespace
