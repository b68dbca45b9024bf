// Division through reciprocals against the divide instruction, at the dividends where a reciprocal
// is closest to failing. Tests.
#include "intro/torus/divide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {

TEST(DivideTest, ReciprocalsAreExactUpToTheirBound) {
  // For a divisor d the reciprocal's error grows with the dividend, so among dividends of one
  // remainder the largest is the hardest: the d largest dividends within the bound cover every
  // remainder at its worst.
  for (int32_t d = 1; d < kReciprocalDivisors; ++d) {
    const auto largest = static_cast<int64_t>((uint64_t{1} << 32) - 1) / d;
    for (int64_t n = largest; n > largest - d && n >= 0; --n) {
      const auto dividend = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
      ASSERT_EQ(DivideByReciprocal(dividend, kReciprocals[d]), dividend / d)
          << dividend << " / " << d;
      ASSERT_EQ(DivideByReciprocal(-dividend, kReciprocals[d]), -dividend / d)
          << -dividend << " / " << d;
    }
  }
}

TEST(DivideTest, TruncatingDivideMatchesTheDivideInstructionEverywhere) {
  struct Case {
    int32_t n, d;
  };
  for (const Case c :
       {Case{7, 2}, Case{-7, 2}, Case{-1, 1000}, Case{0, 3}, Case{INT32_MIN, 1},
        Case{INT32_MAX, 1023}, Case{INT32_MIN, 1023}, Case{5000000, 1024}, Case{-5000000, 70000},
        Case{1000, -7}, Case{-1000, -7}, Case{4194303, 1023}, Case{4198404, 1023}}) {
    EXPECT_EQ(TruncatingDivide(c.n, c.d), c.n / c.d) << c.n << " / " << c.d;
  }
  std::mt19937 random(3);
  for (int k = 0; k < 200000; ++k) {
    const auto n = static_cast<int32_t>(random());
    auto d = static_cast<int32_t>(random() % 2400) - 1200;
    if (d == 0 || (n == INT32_MIN && d == -1)) continue;
    ASSERT_EQ(TruncatingDivide(n, d), n / d) << n << " / " << d;
    const int32_t small = n >> (random() % 31);
    ASSERT_EQ(TruncatingDivide(small, d), small / d) << small << " / " << d;
  }
}

}  // namespace
