// Truncating division by a small positive divisor as a multiplication with its reciprocal: the
// divide instruction costs tens of cycles, and every torus frame divides by each vertex's depth and
// by each triangle's heights. Intro layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int32_t kReciprocalDivisors = 1024;  // divisors 1..1023 have a reciprocal

// floor(2^32 / d) + 1 for each divisor d. It exceeds 2^32 / d by e / d with 0 < e <= d, so the
// product n × reciprocal / 2^32 exceeds n / d by less than n × d / (d × 2^32); when n × d < 2^32
// that is below 1 / d, never enough to carry the quotient over a whole number.
inline constexpr std::array<uint64_t, kReciprocalDivisors> kReciprocals = [] {
  std::array<uint64_t, kReciprocalDivisors> table{};
  for (size_t d = 1; d < table.size(); ++d) table[d] = (uint64_t{1} << 32) / d + 1;
  return table;
}();

// n div d through d's reciprocal, truncated toward zero; exact when |n| × d < 2^32. The sign is
// taken off and put back with a mask rather than a jump: dividends of either sign come in random
// order.
inline int32_t DivideByReciprocal(int32_t n, uint64_t reciprocal) {
  const int64_t sign = n >> 31;  // 0 or -1
  const auto magnitude = static_cast<uint64_t>((n ^ sign) - sign);
  const auto quotient = static_cast<int64_t>((magnitude * reciprocal) >> 32);
  return static_cast<int32_t>((quotient ^ sign) - sign);
}

// n div d, truncated toward zero: the quotient of the divide instruction for every n and d != 0,
// through the reciprocal where that is exact and the divide instruction elsewhere.
inline int32_t TruncatingDivide(int32_t n, int32_t d) {
  const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
  if (d > 0 && d < kReciprocalDivisors && magnitude * d < (int64_t{1} << 32)) {
    return DivideByReciprocal(n, kReciprocals[static_cast<size_t>(d)]);
  }
  return n / d;
}
