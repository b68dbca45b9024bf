// Deterministic arithmetic for the data generators: a seeded random generator and sine, cosine,
// exponential and arctangent built from + - * / and sqrt only. Tool.
#pragma once

#include <cmath>
#include <cstdint>

// The generators must give the same bytes on every machine. IEEE + - * / and sqrt are exactly
// rounded everywhere; libm's sin, exp or pow are not, so the few transcendental functions the
// pictures and instruments need are computed here from those exact operations.
namespace gen {

constexpr double kPi = 3.14159265358979323846;

// xorshift32 with a fixed, non-zero seed: the same sequence on every run and every machine.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  // The next 32 random bits.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // A value in [0, 1), in steps of 2^-24.
  double Unit() { return static_cast<double>(Next() >> 8) / 16777216.0; }
  // A value in [-1, 1).
  double Signed() { return Unit() * 2.0 - 1.0; }
  // An integer in [0, n).
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

// Sine of 2 pi x (x in turns). The argument is folded to a quarter turn and a Taylor series of
// degree 13 does the rest: error below 1e-10 over the whole range.
inline double SinTurns(double x) {
  double t = x - std::floor(x);  // [0, 1)
  double sign = 1.0;
  if (t >= 0.5) {
    t -= 0.5;
    sign = -1.0;
  }
  if (t > 0.25) t = 0.5 - t;  // [0, 0.25]
  const double a = t * 2.0 * kPi;
  const double a2 = a * a;
  double term = a;
  double sum = a;
  for (int n = 3; n <= 13; n += 2) {
    term *= -a2 / static_cast<double>((n - 1) * n);
    sum += term;
  }
  return sign * sum;
}
// Cosine of 2 pi x (x in turns).
inline double CosTurns(double x) { return SinTurns(x + 0.25); }
// Sine of an angle in radians.
inline double Sin(double radians) { return SinTurns(radians / (2.0 * kPi)); }
// Cosine of an angle in radians.
inline double Cos(double radians) { return CosTurns(radians / (2.0 * kPi)); }

// e^x: halved until small, a Taylor series, then squared back.
inline double Exp(double x) {
  if (x < -700.0) return 0.0;
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x *= 0.5;
    ++halvings;
  }
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 14; ++n) {
    term *= x / n;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

// Arctangent of y / x in radians, in (-pi, pi], like atan2.
inline double Atan2(double y, double x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  // atan of a ratio in [0, 1], halved twice by atan(z) = 2 atan(z / (1 + sqrt(1 + z^2))) so the
  // series converges fast.
  double z = ax > ay ? ay / ax : ax / ay;
  z = z / (1.0 + std::sqrt(1.0 + z * z));
  z = z / (1.0 + std::sqrt(1.0 + z * z));
  const double z2 = z * z;
  double term = z;
  double sum = z;
  for (int n = 3; n <= 21; n += 2) {
    term *= -z2;
    sum += term / n;
  }
  double angle = 4.0 * sum;
  if (ay > ax) angle = kPi / 2.0 - angle;
  if (x < 0.0) angle = kPi - angle;
  return y < 0.0 ? -angle : angle;
}

// x clamped to [lo, hi].
inline double Clamp(double x, double lo = 0.0, double hi = 1.0) {
  return x < lo ? lo : (x > hi ? hi : x);
}
// The smooth Hermite step from 0 at `edge0` to 1 at `edge1`.
inline double SmoothStep(double edge0, double edge1, double x) {
  const double t = Clamp((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}
// Linear interpolation from a (t = 0) to b (t = 1).
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
// The nearest integer, halves away from zero.
inline int Round(double x) {
  return static_cast<int>(x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}
// x to an integer power n >= 0 by repeated multiplication.
inline double PowInt(double x, int n) {
  double result = 1.0;
  while (n-- > 0) result *= x;
  return result;
}

}  // namespace gen
