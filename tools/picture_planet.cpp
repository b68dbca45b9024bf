// korvessa.005: a ringed gas giant and its moon over a starfield, in violets and rose. Tool.
#include <vector>

#include "picture_kit.h"
#include "pictures.h"

namespace tools {

namespace planet_detail {

// Seen from far away along +z; x to the right, y up, in display units (a pixel row is 1.2 units
// tall, as on a 4:3 monitor), the planet's centre at the origin.
constexpr double kRadius = 74.0;
constexpr double kRingInner = 1.32 * kRadius;
constexpr double kRingOuter = 2.25 * kRadius;

// The light and the planet's pole.
struct Scene {
  Vec3 light = Normalize({-0.62, 0.42, -0.66});
  Vec3 axis;  // the planet's pole, the rings' normal
  Scene() {
    // Rings tipped 17 degrees toward the viewer, then turned 18 degrees clockwise on the screen.
    const double tip = 17.0 / 360.0;
    const double turn = -18.0 / 360.0;
    const Vec3 tipped = {0.0, CosTurns(tip), -SinTurns(tip)};
    axis = {tipped.x * CosTurns(turn) - tipped.y * SinTurns(turn),
            tipped.x * SinTurns(turn) + tipped.y * CosTurns(turn), tipped.z};
  }
};

// How much the rings hold at distance r from the centre: bands of dust with a wide dark gap.
double RingDensity(double r) {
  if (r < kRingInner || r > kRingOuter) return 0.0;
  const double t = (r - kRingInner) / (kRingOuter - kRingInner);
  double d = 0.35 + 0.4 * SmoothStep(0.0, 0.35, t) - 0.3 * SmoothStep(0.8, 1.0, t);
  d *= 1.0 - 0.92 * (SmoothStep(0.6, 0.63, t) - SmoothStep(0.68, 0.71, t));  // the gap
  d *= 0.8 + 0.35 * (ValueNoise(t * 60.0, 0.5, 3u) - 0.5) +
       0.2 * (ValueNoise(t * 17.0, 2.5, 4u) - 0.5);
  return Clamp(d * (SmoothStep(0.0, 0.03, t) * (1.0 - SmoothStep(0.97, 1.0, t))));
}

// Where the line from `p` toward the light crosses the ring plane, how much the rings there hold.
double RingShadow(const Scene& s, Vec3 p) {
  const double along = Dot(s.light, s.axis);
  if (along == 0.0) return 0.0;
  const double t = -Dot(p, s.axis) / along;
  if (t <= 0.0) return 0.0;
  return RingDensity(Length(p + s.light * t));
}

// True when the planet hides the light from `p`.
bool InPlanetShadow(const Scene& s, Vec3 p) {
  const double b = Dot(p, s.light);
  const double c = Dot(p, p) - kRadius * kRadius;
  return b < 0.0 && b * b - c > 0.0;
}

// The cloud bands' own brightness where the surface normal is `n`: bands along the latitude,
// stirred by noise, and one pale storm.
double PlanetSurface(const Scene& s, Vec3 n) {
  const double latitude = Dot(n, s.axis);
  const double swirl = FractalNoise(n.x * 2.5 + 4.0, n.z * 2.5 + latitude * 3.0, 4, 11u) - 0.5;
  const double bands = FractalNoise(latitude * 7.0 + swirl * 0.9, 0.5, 4, 23u);
  const double storm = 1.0 - SmoothStep(0.0, 0.09, Length(n - Normalize({-0.3, -0.25, -0.92})));
  return 0.5 + (bands - 0.5) * 0.55 + 0.12 * storm;
}

}  // namespace planet_detail

// The giant, lit from the upper left, throws its shadow across the rings behind it; the rings'
// shadow crosses its face. A small moon hangs at the lower left; stars and a faint nebula behind.
IndexedImage RenderPlanet() {
  using namespace planet_detail;
  const Scene scene;
  const double cx = 186.0;
  const double cy = 112.0 * 1.2;
  const Vec3 moon = {-130.0, -72.0, -200.0};
  const double moonRadius = 13.0;

  // The starfield, one point of light per star, spread below by a tiny glow.
  std::vector<double> stars(kPictureWidth * kPictureHeight, 0.0);
  Random random(0x5A7E11u);
  for (int n = 0; n < 520; ++n) {
    const int x = random.Below(kPictureWidth);
    const int y = random.Below(kPictureHeight);
    const double u = random.Unit();
    const double bright = 0.15 + 0.85 * u * u * u;
    stars[static_cast<size_t>(y * kPictureWidth + x)] = bright;
    if (bright > 0.75) {
      for (int d = -2; d <= 2; ++d) {
        if (d == 0) continue;
        const double arm = bright * (d == -1 || d == 1 ? 0.45 : 0.18);
        const int xs = std::clamp(x + d, 0, kPictureWidth - 1);
        const int ys = std::clamp(y + d, 0, kPictureHeight - 1);
        stars[static_cast<size_t>(y * kPictureWidth + xs)] += arm;
        stars[static_cast<size_t>(ys * kPictureWidth + x)] += arm;
      }
    }
  }

  Canvas canvas;
  Supersample(canvas, 3, [&](double px, double py) {
    const Vec3 o = {px - cx, -(py * 1.2 - cy), -1000.0};
    // The background: a faint violet nebula and the stars.
    const double cloud = FractalNoise(px / 70.0, py / 50.0, 5, 41u);
    double value = 0.02 + 0.16 * SmoothStep(0.45, 0.85, cloud) * SmoothStep(40.0, 260.0, px);
    value +=
        stars[static_cast<size_t>(static_cast<int>(py) * kPictureWidth + static_cast<int>(px))];

    // The moon, a small rocky sphere.
    const Vec3 m = {o.x - moon.x, o.y - moon.y, 0.0};
    const double m2 = m.x * m.x + m.y * m.y;
    if (m2 < moonRadius * moonRadius) {
      const Vec3 n = {m.x / moonRadius, m.y / moonRadius,
                      -std::sqrt(1.0 - m2 / (moonRadius * moonRadius))};
      const double craters = FractalNoise(n.x * 4.0 + 7.0, n.y * 4.0, 4, 61u);
      return 0.04 + Clamp(Dot(n, scene.light)) * (0.55 + 0.3 * (craters - 0.5));
    }

    // The ring plane behind or in front of the planet.
    const double ringT = -Dot(o, scene.axis) / scene.axis.z;
    const Vec3 ringPoint = o + Vec3{0, 0, 1} * ringT;
    const double density = RingDensity(Length(ringPoint));
    double ring = 0.0;
    if (density > 0.0) {
      const bool shadowed = InPlanetShadow(scene, ringPoint);
      ring = density * (shadowed ? 0.05 : 0.95);
    }
    const double d2 = o.x * o.x + o.y * o.y;
    if (d2 < kRadius * kRadius) {
      const double z = -std::sqrt(kRadius * kRadius - d2);
      const Vec3 p = {o.x, o.y, z};
      const Vec3 n = p * (1.0 / kRadius);
      const double facing = -n.z;
      const double diffuse = SmoothStep(-0.08, 0.6, Dot(n, scene.light));
      const double ringShade = 1.0 - 0.7 * RingShadow(scene, p);
      double planet = PlanetSurface(scene, n) * diffuse * ringShade * (0.75 + 0.55 * facing);
      planet += 0.25 * PowInt(1.0 - facing, 3) *
                Clamp(Dot(n, scene.light) + 0.3);  // the haze at the limb
      planet = std::max(planet, 0.015);
      if (ringPoint.z < z && density > 0.0) return Mix(planet, ring, density * 0.9);
      return planet;
    }
    // The atmosphere's glow just outside the lit edge.
    const double edge = std::sqrt(d2) - kRadius;
    const Vec3 rim = Normalize({o.x, o.y, 0.0});
    value += 0.3 * Exp(-edge / 3.5) * Clamp(Dot(rim, scene.light) + 0.35);
    if (density > 0.0) value = Mix(value, ring, density * 0.9);
    return value;
  });
  Vignette(canvas, 0.25);
  return ToIndexed(canvas, RampPalette({{0.0, 0, 0, 0},
                                        {0.14, 16, 6, 40},
                                        {0.34, 72, 30, 120},
                                        {0.56, 170, 70, 158},
                                        {0.76, 238, 148, 150},
                                        {0.9, 255, 218, 188},
                                        {1.0, 255, 255, 255}}));
}

}  // namespace tools
