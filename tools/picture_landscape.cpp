// korvessa.003: a fractal landscape at dusk, a diamond-square height map seen in perspective. Tool.
#include <vector>

#include "picture_kit.h"
#include "pictures.h"

namespace tools {

namespace landscape_detail {

constexpr int kMapSize = 256;  // the map wraps around at its edges
constexpr double kHeightScale = 72.0;
constexpr double kSeaLevel = 0.26;

struct HeightMap {
  std::vector<double> h = std::vector<double>(kMapSize * kMapSize, 0.0);
  // The height at grid point (x, y), wrapping around.
  double& At(int x, int y) { return h[static_cast<size_t>((y & 255) * kMapSize + (x & 255))]; }
  double At(int x, int y) const { return h[static_cast<size_t>((y & 255) * kMapSize + (x & 255))]; }
  // The height between the grid points, interpolated bilinearly.
  double Sample(double x, double y) const {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int i = static_cast<int>(fx);
    const int j = static_cast<int>(fy);
    const double u = x - fx;
    const double v = y - fy;
    return Mix(Mix(At(i, j), At(i + 1, j), u), Mix(At(i, j + 1), At(i + 1, j + 1), u), v);
  }
};

// Diamond-square: the corners of ever smaller squares get the mean of their neighbours plus a
// random offset that shrinks by `roughness` at each halving; then scaled to 0..1.
HeightMap DiamondSquare(uint32_t seed, double roughness) {
  HeightMap map;
  Random random(seed);
  double amplitude = 1.0;
  for (int step = kMapSize; step > 1; step /= 2) {
    const int half = step / 2;
    for (int y = 0; y < kMapSize; y += step) {
      for (int x = 0; x < kMapSize; x += step) {
        const double mean = (map.At(x, y) + map.At(x + step, y) + map.At(x, y + step) +
                             map.At(x + step, y + step)) *
                            0.25;
        map.At(x + half, y + half) = mean + random.Signed() * amplitude;
      }
    }
    for (int y = 0; y < kMapSize; y += half) {
      for (int x = (y / half) % 2 == 0 ? half : 0; x < kMapSize; x += step) {
        const double mean = (map.At(x - half, y) + map.At(x + half, y) + map.At(x, y - half) +
                             map.At(x, y + half)) *
                            0.25;
        map.At(x, y) = mean + random.Signed() * amplitude;
      }
    }
    amplitude *= roughness;
  }
  double lo = map.h[0];
  double hi = map.h[0];
  for (const double v : map.h) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  for (double& v : map.h) {
    const double t = (v - lo) / (hi - lo);
    v = t * t * (1.4 - 0.4 * t);  // flatter valleys, steeper peaks
  }
  return map;
}

// Brightness of each grid point in the low sun: the slope toward the sun, darkened where a ridge
// between the point and the sun casts its shadow.
std::vector<double> LightMap(const HeightMap& map, Vec3 sun) {
  std::vector<double> light(map.h.size());
  const double flat = std::sqrt(sun.x * sun.x + sun.z * sun.z);
  const double slopeToSun = sun.y / flat;
  for (int y = 0; y < kMapSize; ++y) {
    for (int x = 0; x < kMapSize; ++x) {
      const double dx = (map.At(x + 1, y) - map.At(x - 1, y)) * kHeightScale * 0.5;
      const double dz = (map.At(x, y + 1) - map.At(x, y - 1)) * kHeightScale * 0.5;
      const Vec3 n = Normalize({-dx, 1.0, -dz});
      double lit = Clamp(Dot(n, sun));
      const double start = std::max(map.At(x, y), kSeaLevel) * kHeightScale;
      double shade = 1.0;
      for (double d = 1.0; d < 90.0; d += 1.0) {
        const double ray = start + d * slopeToSun;
        const double ground = map.Sample(x + sun.x / flat * d, y + sun.z / flat * d) * kHeightScale;
        shade = std::min(shade, Clamp(1.0 - (ground - ray) / 3.0));
        if (shade <= 0.0) break;
      }
      // Sunlight where it reaches, and the evening sky's light on the slopes that face up.
      light[static_cast<size_t>(y * kMapSize + x)] = lit * shade + 0.3 * (n.y * n.y - 0.4);
    }
  }
  return light;
}

}  // namespace landscape_detail

// A range of mountains with a lake in the valley, lit from the left by a low sun, fading into the
// evening haze; drawn column by column, front to back, at twice the resolution and averaged down.
IndexedImage RenderLandscape() {
  using namespace landscape_detail;
  const HeightMap map = DiamondSquare(0x13572468u, 0.53);
  const Vec3 sun = Normalize({-0.9, 0.32, -0.12});
  const std::vector<double> light = LightMap(map, sun);
  const auto lightAt = [&](double x, double y) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int i = static_cast<int>(fx) & 255;
    const int j = static_cast<int>(fy) & 255;
    const auto l = [&](int a, int b) {
      return light[static_cast<size_t>((b & 255) * kMapSize + (a & 255))];
    };
    return Mix(Mix(l(i, j), l(i + 1, j), x - fx), Mix(l(i, j + 1), l(i + 1, j + 1), x - fx),
               y - fy);
  };

  constexpr int kScale = 2;
  constexpr int kW = kPictureWidth * kScale;
  constexpr int kH = kPictureHeight * kScale;
  const double horizon = 74.0 * kScale;
  const double camX = 40.0;
  const double camZ = 10.0;
  const double camY = 46.0;
  const double focal = 180.0 * kScale;
  const auto sky = [&](double row, double column) {
    const double up = Clamp((horizon - row) / horizon);
    const double sunGlow = Clamp(1.0 - column / kW * 1.4);
    double value = 0.84 - 0.5 * up * (2.0 - up) + 0.16 * sunGlow * sunGlow * (1.0 - up);
    const double cloud = FractalNoise(column / (110.0 * kScale), up * up * 9.0 + 3.0, 5, 91u);
    value += (SmoothStep(0.5, 0.75, cloud) * 0.18 - 0.04) * SmoothStep(0.05, 0.35, up);
    return value;
  };

  std::vector<double> fine(static_cast<size_t>(kW * kH), 0.0);
  for (int column = 0; column < kW; ++column) {
    const double across = (column + 0.5 - kW / 2.0) / focal;
    int drawnTo = kH;  // rows at and below this are drawn
    for (double z = 2.0; z < 420.0 && drawnTo > 0; z += 0.25 + z * 0.006) {
      const double wx = camX + across * z;
      const double wz = camZ + z;
      const double ground = map.Sample(wx, wz);
      const bool water = ground < kSeaLevel;
      const double height = std::max(ground, kSeaLevel) * kHeightScale;
      const double screenY = horizon + (camY - height) / z * focal / 1.2;
      const int top = std::max(0, static_cast<int>(std::ceil(screenY)));
      if (top >= drawnTo) continue;
      const double fog = 1.0 - Exp(-z / 170.0);
      double surface;
      if (water) {
        // The lake mirrors the sky above the horizon, ruffled a little.
        const double ripple = ValueNoise(wx * 0.8, wz * 3.0, 5u) - 0.5;
        surface = sky(2.0 * horizon - screenY + ripple * 6.0, column) * 0.55 + 0.05;
      } else {
        const double lit = lightAt(wx, wz);
        const double peak = SmoothStep(0.72, 0.9, ground);
        const double grain = FractalNoise(wx * 0.6, wz * 0.6, 3, 17u) - 0.5;
        surface = 0.2 + 0.55 * lit + 0.22 * peak * (0.4 + lit) + grain * 0.06;
      }
      const double value = Mix(surface, sky(horizon, column), fog);
      for (int row = top; row < drawnTo; ++row)
        fine[static_cast<size_t>(row * kW + column)] = value;
      drawnTo = top;
    }
    for (int row = 0; row < drawnTo; ++row) {
      fine[static_cast<size_t>(row * kW + column)] = sky(std::min<double>(row, horizon), column);
    }
  }

  Canvas canvas;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      double sum = 0.0;
      for (int j = 0; j < kScale; ++j) {
        for (int i = 0; i < kScale; ++i)
          sum += fine[static_cast<size_t>((y * kScale + j) * kW + x * kScale + i)];
      }
      canvas.At(x, y) = sum / (kScale * kScale);
    }
  }
  Vignette(canvas, 0.3);
  return ToIndexed(canvas, RampPalette({{0.0, 0, 0, 0},
                                        {0.15, 8, 16, 42},
                                        {0.32, 22, 62, 82},
                                        {0.5, 62, 112, 84},
                                        {0.7, 172, 162, 96},
                                        {0.86, 240, 222, 168},
                                        {1.0, 255, 255, 255}}));
}

}  // namespace tools
