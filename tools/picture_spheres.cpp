// korvessa.002: chrome spheres on a checkered floor under a blue sky, ray traced. Tool.
#include <array>

#include "picture_kit.h"
#include "pictures.h"

namespace tools {

namespace spheres_detail {

// A ball of the scene and how its surface takes the light.
struct Sphere {
  Vec3 centre;
  double radius;
  double mirror;  // share of the reflection in the colour
  double diffuse;
};

const std::array<Sphere, 6> kSpheres = {{
    {{0.0, 1.15, 0.6}, 1.15, 0.78, 0.20},
    {{-2.45, 0.7, -0.1}, 0.7, 0.35, 0.55},
    {{2.2, 0.85, -0.6}, 0.85, 0.70, 0.25},
    {{-1.0, 0.32, -1.9}, 0.32, 0.55, 0.45},
    {{0.95, 0.26, -2.35}, 0.26, 0.40, 0.60},
    {{3.8, 0.55, 2.6}, 0.55, 0.60, 0.35},
}};
const Vec3 kLight = Normalize({-0.75, 0.6, 0.05});

// Distance along the ray to sphere `s`, or a negative value for a miss.
double HitSphere(const Sphere& s, Vec3 origin, Vec3 dir) {
  const Vec3 oc = origin - s.centre;
  const double b = Dot(oc, dir);
  const double c = Dot(oc, oc) - s.radius * s.radius;
  const double h = b * b - c;
  if (h < 0.0) return -1.0;
  const double t = -b - std::sqrt(h);
  return t > 1e-6 ? t : -1.0;
}

// How much of the light reaches `p`: 1 in the open, falling off softly near a sphere's shadow.
double Shadow(Vec3 p) {
  double light = 1.0;
  for (const Sphere& s : kSpheres) {
    const Vec3 oc = s.centre - p;
    const double along = Dot(oc, kLight);
    if (along <= 0.0) continue;
    const double miss = Length(oc - kLight * along) - s.radius;  // closest approach to the surface
    light = std::min(light, SmoothStep(0.0, 0.05 + along * 0.12, miss));
  }
  return light;
}

// The sky: pale at the horizon, deep blue overhead, with a layer of thin clouds seen in
// perspective and a glow around the sun.
double Sky(Vec3 dir) {
  const double up = Clamp(dir.y);
  const double glow = PowInt(Clamp(Dot(dir, kLight)), 24);
  double sky = 0.9 - 0.55 * std::sqrt(up) + 0.35 * glow;
  if (dir.y > 0.01) {
    const double u = dir.x / dir.y * 0.35;
    const double v = dir.z / dir.y * 0.35;
    const double cloud = SmoothStep(0.45, 0.8, FractalNoise(u + 3.0, v * 2.2, 5, 7u));
    sky = Mix(sky, 0.9, cloud * 0.55 * SmoothStep(0.0, 0.12, dir.y));
  }
  return sky;
}

// The brightness seen along the ray from `origin` in direction `dir`, following up to `depth`
// reflections.
double Trace(Vec3 origin, Vec3 dir, int depth) {
  double nearest = 1e30;
  const Sphere* hit = nullptr;
  for (const Sphere& s : kSpheres) {
    const double t = HitSphere(s, origin, dir);
    if (t > 0.0 && t < nearest) {
      nearest = t;
      hit = &s;
    }
  }
  const double floorT = dir.y < -1e-9 ? -origin.y / dir.y : -1.0;
  if (hit != nullptr) {
    const Vec3 p = origin + dir * nearest;
    const Vec3 n = (p - hit->centre) * (1.0 / hit->radius);
    const Vec3 r = Reflect(dir, n);
    const double light = Shadow(p + n * 1e-4);
    const double diffuse = Clamp(Dot(n, kLight)) * light;
    const double specular = PowInt(Clamp(Dot(r, kLight)), 60) * light;
    const double facing = Clamp(-Dot(dir, n));
    const double mirror = hit->mirror + (1.0 - hit->mirror) * 0.6 * PowInt(1.0 - facing, 4);
    const double reflected = depth > 0 ? Trace(p + n * 1e-4, r, depth - 1) : Sky(r);
    const double own = hit->diffuse * (0.12 + 0.88 * diffuse);
    return own * (1.0 - mirror) + reflected * mirror + 1.1 * specular;
  }
  if (floorT > 0.0) {
    const Vec3 p = origin + dir * floorT;
    const int tile = (static_cast<int>(std::floor(p.x)) + static_cast<int>(std::floor(p.z))) & 1;
    double occlusion = 1.0;
    for (const Sphere& s : kSpheres) {
      const Vec3 d = s.centre - p;
      occlusion -= 0.5 * s.radius * s.radius * s.radius / (Dot(d, d) * Length(d)) * s.centre.y;
    }
    occlusion = Clamp(occlusion, 0.25, 1.0);
    const double base = tile ? 0.62 : 0.16;
    const double light = Shadow(p + Vec3{0, 1e-4, 0});
    const double lit = base * (0.25 + 0.75 * light * kLight.y / 0.75) * occlusion;
    const Vec3 r = Reflect(dir, {0, 1, 0});
    const double reflected = depth > 0 ? Trace(p + Vec3{0, 1e-4, 0}, r, depth - 1) : Sky(r);
    const double colour = lit * 0.8 + reflected * 0.2;
    const double fog = 1.0 - Exp(-floorT / 28.0);
    return Mix(colour, Sky({dir.x, 0.0, dir.z}), fog);
  }
  return Sky(dir);
}

}  // namespace spheres_detail

// Three chrome balls and three small ones on an endless checkerboard, the sun behind the viewer's
// left shoulder; the screen's pixels are 1.2 times as tall as wide, as on a 4:3 monitor.
IndexedImage RenderSpheres() {
  using namespace spheres_detail;
  const Vec3 eye = {0.4, 1.45, -6.8};
  const Vec3 forward = Normalize(Vec3{0.0, 0.75, 0.0} - eye);
  const Vec3 right = Normalize(Cross({0, 1, 0}, forward));
  const Vec3 up = Cross(forward, right);
  const double tanHalf = 0.62;
  Canvas canvas;
  Supersample(canvas, 3, [&](double x, double y) {
    const double px = (x - 160.0) / 160.0 * tanHalf;
    const double py = (100.0 - y) / 160.0 * 1.2 * tanHalf;
    const Vec3 dir = Normalize(forward + right * px + up * py);
    return Trace(eye, dir, 3);
  });
  Vignette(canvas, 0.35);
  return ToIndexed(canvas, RampPalette({{0.0, 0, 0, 0},
                                        {0.18, 6, 12, 48},
                                        {0.42, 24, 64, 150},
                                        {0.68, 80, 160, 226},
                                        {0.86, 180, 228, 250},
                                        {1.0, 255, 255, 255}}));
}

}  // namespace tools
