// Deterministic arithmetic for the data generators: a seeded random generator and sine, cosine,
// exponential and arctangent built from + - * / and sqrt only. Tool.
#pragma once

#include <cmath>
#include <cstdint>

// The generators must give the same bytes on every machine. IEEE + - * / and sqrt are exactly
// rounded everywhere; libm's sin, exp or pow are not, so the few transcendental functions the
// pictures and instruments need are computed here from those exact operations.
namespace tools {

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
double SinTurns(double x);
// Cosine of 2 pi x (x in turns).
double CosTurns(double x);
// Sine of an angle in radians.
double Sin(double radians);
// Cosine of an angle in radians.
double Cos(double radians);

// e^x: halved until small, a Taylor series, then squared back.
double Exp(double x);

// Arctangent of y / x in radians, in (-pi, pi], like atan2.
double Atan2(double y, double x);

// x clamped to [lo, hi].
double Clamp(double x, double lo = 0.0, double hi = 1.0);
// The smooth Hermite step from 0 at `edge0` to 1 at `edge1`.
double SmoothStep(double edge0, double edge1, double x);
// Linear interpolation from a (t = 0) to b (t = 1).
double Mix(double a, double b, double t);
// The nearest integer, halves away from zero.
int Round(double x);
// x to an integer power n >= 0 by repeated multiplication.
double PowInt(double x, int n);

}  // namespace tools
