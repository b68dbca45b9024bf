// korvessa.004: the title logo, bevelled letters in a fire, in reds and oranges. Tool.
#include <string_view>
#include <vector>

#include "picture_kit.h"
#include "pictures.h"

namespace tools {

namespace logo_detail {

constexpr std::string_view kTitle = "KORVESSA";
constexpr std::string_view kGroup = "VELVET STATIC";

// A cellular fire: each cell passes its heat to the cell above it, a column to the left or right
// at random and now and then a step cooler, so heat fed in at the letters rises as flickering
// tongues. The sources and the spread come from a fixed seed.
std::vector<double> Fire(const std::vector<double>& sources, int iterations) {
  constexpr int kW = kPictureWidth;
  constexpr int kH = kPictureHeight;
  std::vector<double> heat(static_cast<size_t>(kW * kH), 0.0);
  Random random(0x4B4F5256u);
  for (int it = 0; it < iterations; ++it) {
    for (size_t i = 0; i < heat.size(); ++i) {
      if (sources[i] > 0.0) heat[i] = sources[i] * (0.75 + 0.25 * random.Unit());
    }
    for (int x = 0; x < kW; ++x) {
      for (int y = 1; y < kH; ++y) {
        const uint32_t r = random.Next();
        const int to = std::clamp(x + static_cast<int>(r % 3) - 1, 0, kW - 1);
        const double cooling = (r >> 8) % 3 == 0 ? 0.0 : 1.0 / 26.0;
        const size_t dst = static_cast<size_t>((y - 1) * kW + to);
        if (sources[dst] > 0.0) continue;
        heat[dst] = std::max(0.0, heat[static_cast<size_t>(y * kW + x)] - cooling);
      }
    }
  }
  return heat;
}

}  // namespace logo_detail

// "KORVESSA" in big bevelled letters with flames rising from them and a faint mirror image
// below, "VELVET STATIC" small above. Indices 0 to 63 are black rising to pure red, the same
// colours that the light-blob scene puts there, so that what the dissolve leaves of this picture
// (all of it below 64) looks the same when the blob colours take over; above 63 the ramp goes on
// through orange and yellow to white.
IndexedImage RenderLogo() {
  using namespace logo_detail;
  const double cellW = 6.0;
  const double cellH = 8.0;
  const double left = (kPictureWidth - BigText::Width(kTitle, cellW)) / 2.0;
  const double top = 78.0;
  const BigText title(kTitle, left, top, cellW, cellH, 1, 1);
  const double letterBottom = top + 7.0 * cellH;
  const std::vector<double> cover =
      CoverageMap([&](double x, double y) { return title.Inside(x, y); }, 4);
  // The mirror image on a dark floor under the letters.
  const double mirrorAxis = letterBottom + 3.0;
  const std::vector<double> mirror =
      CoverageMap([&](double x, double y) { return title.Inside(x, 2.0 * mirrorAxis - y); }, 2);
  // A chiselled bevel three pixels wide, and a wide blur for the shadow around the letters.
  std::vector<double> height = InsideDistance(cover, 4);
  for (double& d : height) d = std::min(d, 3.0) / 3.0;
  height = BoxBlur(height, 1, 1);
  const std::vector<double> glow = BoxBlur(cover, 4, 3);

  std::vector<double> sources(cover.size(), 0.0);
  for (size_t i = 0; i < cover.size(); ++i) sources[i] = cover[i] > 0.5 ? 1.0 : 0.0;
  const std::vector<double> fire = BoxBlur(Fire(sources, 220), 1, 1);
  // A dark rim just outside the letters keeps them apart from the flames.
  const std::vector<double> rim = BoxBlur(cover, 2, 1);

  const BigText group(kGroup, (kPictureWidth - BigText::Width(kGroup, 2.0)) / 2.0, 26.0, 2.0, 2.0);
  const std::vector<double> groupCover =
      CoverageMap([&](double x, double y) { return group.Inside(x, y); }, 4);
  const std::vector<double> groupRim = BoxBlur(groupCover, 1, 1);

  Canvas canvas;
  const auto h = [&](int x, int y) {
    x = std::clamp(x, 0, kPictureWidth - 1);
    y = std::clamp(y, 0, kPictureHeight - 1);
    return height[static_cast<size_t>(y * kPictureWidth + x)];
  };
  const Vec3 light = Normalize({-0.5, -0.7, 0.6});  // from the upper left, screen y pointing down
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const size_t i = static_cast<size_t>(y * kPictureWidth + x);
      // A dark red sky, a little lighter toward the horizon of the floor.
      double value = 0.03 + 0.06 * SmoothStep(10.0, mirrorAxis, y);
      if (y > mirrorAxis) value = 0.05 * (1.0 - SmoothStep(mirrorAxis, 199.0, y));
      value += fire[i] * 0.5;
      value = Mix(value, value * 0.4, glow[i] * (1.0 - cover[i]) * 0.6);  // shadow around letters
      value *= 1.0 - Clamp(rim[i] * 2.5) * 0.85;
      if (y > mirrorAxis)
        value += mirror[i] * 0.16 * (1.0 - SmoothStep(mirrorAxis, mirrorAxis + 40.0, y));
      if (cover[i] > 0.0) {
        const Vec3 n =
            Normalize({(h(x - 1, y) - h(x + 1, y)) * 1.6, (h(x, y - 1) - h(x, y + 1)) * 1.6, 1.0});
        const double diffuse = Clamp(Dot(n, light));
        const double specular = PowInt(Clamp(Dot(Reflect(light * -1.0, n), {0, 0, 1})), 12);
        // Bright along the top of each letter, darker to the bottom, like polished copper.
        const double band = (y - top) / (letterBottom - top);
        const double metal = 0.78 - 0.38 * band + 0.12 * SmoothStep(0.48, 0.52, band);
        const double letter = metal * (0.4 + 0.65 * diffuse) + 0.5 * specular;
        value = Mix(value, letter, cover[i]);
      }
      value = Mix(value, value * 0.3, Clamp(groupRim[i] * 2.5));
      value = Mix(value, 0.62, groupCover[i]);
      canvas.At(x, y) = value;
    }
  }
  Vignette(canvas, 0.3);
  return ToIndexed(canvas, RampPalette({{0.0, 0, 0, 0},
                                        {63.0 / 255.0, 255, 0, 0},
                                        {0.47, 255, 120, 0},
                                        {0.7, 255, 210, 40},
                                        {1.0, 255, 255, 255}}));
}

}  // namespace tools
