// korvessa.006: the closing picture, "THE END" and the group's name in gold chrome. Tool.
#include <string_view>
#include <vector>

#include "picture_kit.h"
#include "pictures.h"

namespace tools {

namespace end_detail {

constexpr std::string_view kEnd = "THE END";
constexpr std::string_view kGroup = "VELVET STATIC";

// The old chrome trick: a surface that mirrors a bright sky above a dark horizon and a warm
// ground below, looked up by the height within the letter (0 top, 1 bottom), bent by the bevel.
double Chrome(double v) {
  if (v < 0.5) return Mix(0.95, 0.55, SmoothStep(0.0, 0.5, v));
  if (v < 0.56) return Mix(0.12, 0.3, SmoothStep(0.5, 0.56, v));
  return Mix(0.3, 0.88, SmoothStep(0.56, 1.0, v));
}

// One line of chrome letters: its coverage, bevel and place.
struct ChromeLine {
  std::vector<double> cover;
  std::vector<double> height;
  double top, bottom;
};

ChromeLine MakeLine(std::string_view text, double top, double cellW, double cellH, int bold,
                    int bevel) {
  const BigText line(text, (kPictureWidth - BigText::Width(text, cellW)) / 2.0, top, cellW, cellH,
                     bold, bold);
  ChromeLine result;
  result.cover = CoverageMap([&](double x, double y) { return line.Inside(x, y); }, 4);
  result.height = InsideDistance(result.cover, bevel + 1);
  for (double& d : result.height) d = std::min(d, static_cast<double>(bevel)) / bevel;
  result.height = BoxBlur(result.height, 1, 1);
  result.top = top;
  result.bottom = top + 7.0 * cellH;
  return result;
}

// The brightness of chrome line `line` at pixel (x, y), or -1 outside it.
double ShadeLine(const ChromeLine& line, int x, int y) {
  const size_t i = static_cast<size_t>(y * kPictureWidth + x);
  if (line.cover[i] <= 0.0) return -1.0;
  const auto h = [&](int u, int v) {
    u = std::clamp(u, 0, kPictureWidth - 1);
    v = std::clamp(v, 0, kPictureHeight - 1);
    return line.height[static_cast<size_t>(v * kPictureWidth + u)];
  };
  const double gx = h(x + 1, y) - h(x - 1, y);
  const double gy = h(x, y + 1) - h(x, y - 1);
  const double v = (y + 0.5 - line.top) / (line.bottom - line.top) - gy * 0.35;
  double value = Chrome(Clamp(v));
  value *= 0.8 + 0.35 * Clamp(-gx - gy + 0.5);  // the upper left bevels catch the light
  value -= 0.25 * Clamp(gx + gy);               // the lower right ones fall into shade
  return value;
}

}  // namespace end_detail

// Gold chrome "THE END" above "VELVET STATIC", over a perspective grid that runs to a glowing
// horizon, a dark sky with a little static in it.
IndexedImage RenderEnd() {
  using namespace end_detail;
  const ChromeLine end = MakeLine(kEnd, 26.0, 6.6, 10.0, 1, 3);
  const ChromeLine group = MakeLine(kGroup, 112.0, 3.4, 4.6, 1, 2);
  std::vector<double> shadow(end.cover.size());
  for (size_t i = 0; i < shadow.size(); ++i) shadow[i] = std::max(end.cover[i], group.cover[i]);
  shadow = BoxBlur(shadow, 3, 2);
  const double horizon = 150.0;

  Canvas canvas;
  Supersample(canvas, 3, [&](double x, double y) {
    if (y < horizon) {
      const double up = (horizon - y) / horizon;
      double sky = 0.05 + 0.4 * PowInt(1.0 - up, 6);
      sky += 0.03 * (ValueNoise(x * 1.7, y * 1.7, 77u) - 0.5);  // the static
      return sky;
    }
    // The floor: lines of equal x and equal depth on a plane below the eye.
    const double depth = 22.0 / (y - horizon + 0.35);
    const double gx = (x - 160.0) * depth / 40.0;
    const double gz = depth + 0.3;
    const double fx = gx - std::floor(gx);
    const double fz = gz - std::floor(gz);
    const double width = 0.035 * depth + 0.02;
    const double line = std::max(1.0 - SmoothStep(0.0, width, std::min(fx, 1.0 - fx)),
                                 1.0 - SmoothStep(0.0, width * 0.6, std::min(fz, 1.0 - fz)));
    const double haze = Exp(-(y - horizon) / 14.0);
    return 0.04 + line * 0.55 * (1.0 - haze) + haze * 0.45;
  });
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const size_t i = static_cast<size_t>(y * kPictureWidth + x);
      const int sx = std::max(0, x - 3);
      const int sy = std::max(0, y - 4);
      canvas.At(x, y) *= 1.0 - 0.75 * shadow[static_cast<size_t>(sy * kPictureWidth + sx)];
      for (const ChromeLine* line : {&end, &group}) {
        const double value = ShadeLine(*line, x, y);
        if (value >= 0.0) canvas.At(x, y) = Mix(canvas.At(x, y), value, line->cover[i]);
      }
    }
  }
  // Four-pointed glints where the light catches a corner: x, y and arm length.
  const int glints[3][3] = {{24, 25, 14}, {289, 24, 11}, {190, 112, 8}};
  for (const auto& g : glints) {
    for (int d = -g[2]; d <= g[2]; ++d) {
      const double arm = 1.0 - std::abs(d) / static_cast<double>(g[2]);
      double& across = canvas.At(g[0] + d, g[1]);
      double& down = canvas.At(g[0], g[1] + d / 2);
      across = std::max(across, arm * arm);
      down = std::max(down, arm * arm);
    }
  }
  Vignette(canvas, 0.3);
  return ToIndexed(canvas, RampPalette({{0.0, 0, 0, 0},
                                        {0.16, 30, 14, 4},
                                        {0.4, 112, 56, 16},
                                        {0.64, 204, 132, 40},
                                        {0.84, 246, 212, 122},
                                        {1.0, 255, 255, 250}}));
}

}  // namespace tools
