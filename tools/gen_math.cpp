// Deterministic arithmetic for the data generators, from + - * / and sqrt only. Tool.
#include "gen_math.h"

namespace tools {

// Computes sine, exponential and arctangent by shrinking the argument until a short series is
// accurate, then undoing the shrinking. Sin, Cos and CosTurns all end in SinTurns, which folds its
// argument to a quarter turn; floor makes that work for negatives, so -0.25 becomes 0.75 and
// yields -1.
double SinTurns(double x) {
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

double CosTurns(double x) { return SinTurns(x + 0.25); }

double Sin(double radians) { return SinTurns(radians / (2.0 * kPi)); }

double Cos(double radians) { return CosTurns(radians / (2.0 * kPi)); }

double Exp(double x) {
  if (x < -700.0) return 0.0;
  int halvings = 0;
  // For x = 3 three halvings give 0.375; squaring the series' sum three times then restores e^3.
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

double Atan2(double y, double x) {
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
  // Two halvings of the angle are undone by the factor 4. The steps below restore the octant and
  // quadrant: y = 1, x = -1 gives pi/4, then 3 pi/4.
  double angle = 4.0 * sum;
  if (ay > ax) angle = kPi / 2.0 - angle;
  if (x < 0.0) angle = kPi - angle;
  return y < 0.0 ? -angle : angle;
}

double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

double SmoothStep(double edge0, double edge1, double x) {
  const double t = Clamp((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

int Round(double x) {
  // Negatives are mirrored first, so -2.5 becomes -3 just as 2.5 becomes 3.
  return static_cast<int>(x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

double PowInt(double x, int n) {
  double result = 1.0;
  while (n-- > 0) result *= x;
  return result;
}

}  // namespace tools
