// What the picture generators share: the luminance-ordered colour ramps, a canvas of brightness
// values, a small vector type and our own 5 x 7 bitmap font with a smooth enlarger. Tool.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gen_math.h"
#include "gif_encoder.h"

namespace tools {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

// One key colour of a ramp: its place (0 = index 0, 1 = index 255) and its 8-bit components.
struct RampKey {
  double at;
  int red, green, blue;
};

// Rec. 601 luma of 6-bit components, in thousandths.
int Luma601(int red, int green, int blue);

// A 256-entry palette interpolated between `keys` (in order of `at`, 0 first, 1 last). The DAC
// keeps the top six bits of each component, so the ramp is made in six bits and each value is
// stored as v << 2 | v >> 4 (63 becomes 255). Where rounding would make an entry darker than the
// one before, the entry before is repeated: the dissolve lowers indices, so index order has to be
// brightness order.
std::array<uint8_t, 768> RampPalette(const std::vector<RampKey>& keys);

// A picture in the making: one brightness in [0, 1] per pixel, 0 black, 1 the ramp's top.
struct Canvas {
  std::vector<double> value = std::vector<double>(kPictureWidth * kPictureHeight, 0.0);
  // The brightness of pixel (x, y).
  double& At(int x, int y) { return value[static_cast<size_t>(y * kPictureWidth + x)]; }
  double At(int x, int y) const { return value[static_cast<size_t>(y * kPictureWidth + x)]; }
};

// Fills `canvas` with the mean of `shade` over an n x n grid of points inside each pixel (pixel
// (x, y) covers [x, x + 1) x [y, y + 1)).
void Supersample(Canvas& canvas, int n, const std::function<double(double, double)>& shade);

// Darkens the corners a little and the bottom edge down to black: the dissolve never changes the
// last two rows and keeps feeding them upward, so they have to be black for the picture to
// dissolve into darkness.
void Vignette(Canvas& canvas, double strength);

// The indexed picture of `canvas` in `colours`: brightness 0..1 to index 0..255, with an ordered
// 4 x 4 dither of a quarter index so that gentle gradients do not band.
IndexedImage ToIndexed(const Canvas& canvas, const std::array<uint8_t, 768>& colours);

// A small 3-vector for the renderers.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};
// Sum, difference and scaling of vectors; dot and cross product; length and unit vector.
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, double s);
double Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
double Length(Vec3 a);
Vec3 Normalize(Vec3 a);
// The mirror image of direction `d` about the surface normal `n`.
Vec3 Reflect(Vec3 d, Vec3 n);

// Smooth value noise on the integer lattice, 0..1, from a hash of the corners: `seed` picks the
// field.
double ValueNoise(double x, double y, uint32_t seed);
// Fractal sum of `octaves` layers of value noise, 0..1.
double FractalNoise(double x, double y, int octaves, uint32_t seed);

// Our own 5 x 7 capitals, '#' for a set pixel; a space is blank.
const std::array<const char*, 7>& Glyph(char c);

// A grid of 0/1 cells.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> cells;
  // The cell at (x, y); 0 outside the grid.
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return cells[static_cast<size_t>(y * width + x)];
  }
};

// `text` in the 5 x 7 font, one blank column between letters and a blank border of one cell.
Bitmap TextBitmap(std::string_view text);

// The Scale2x enlarger: each cell becomes four, and a corner follows a diagonal edge where two
// neighbours agree, so 45-degree strokes come out smooth instead of stepped.
Bitmap Scale2x(const Bitmap& in);

// `in` grown by `dx` cells to each side and `dy` cells up and down: bolder strokes.
Bitmap Dilate(const Bitmap& in, int dx, int dy);

// Where a line of big smooth letters lies: `text` placed with the font cell's top left corner at
// (left, top) and each font cell `cellWidth` x `cellHeight` pixels; `boldX` and `boldY` thicken
// the strokes by quarter cells on each side.
class BigText {
 public:
  BigText(std::string_view text, double left, double top, double cellWidth, double cellHeight,
          int boldX = 0, int boldY = 0)
      : fine_(Dilate(Scale2x(Scale2x(TextBitmap(text))), boldX, boldY)),
        left_(left - cellWidth),  // the bitmap's blank border
        top_(top - cellHeight),
        cellWidth_(cellWidth),
        cellHeight_(cellHeight) {}

  // True inside a letter at the point (x, y): the enlarged bitmap, interpolated bilinearly and
  // cut at one half, which rounds the corners the enlarger leaves.
  bool Inside(double x, double y) const {
    const double u = (x - left_) / cellWidth_ * 4.0 - 0.5;
    const double v = (y - top_) / cellHeight_ * 4.0 - 0.5;
    const double fu = std::floor(u);
    const double fv = std::floor(v);
    const int i = static_cast<int>(fu);
    const int j = static_cast<int>(fv);
    const double s = u - fu;
    const double t = v - fv;
    const double value = Mix(Mix(fine_.At(i, j), fine_.At(i + 1, j), s),
                             Mix(fine_.At(i, j + 1), fine_.At(i + 1, j + 1), s), t);
    return value > 0.5;
  }
  // The width in pixels of the text (without its border).
  static double Width(std::string_view text, double cellWidth) {
    return (static_cast<double>(text.size()) * 6.0 - 1.0) * cellWidth;
  }

 private:
  Bitmap fine_;
  double left_, top_, cellWidth_, cellHeight_;
};

// Coverage (0..1) of the pixels by `inside`, from an n x n grid of points per pixel.
std::vector<double> CoverageMap(const std::function<bool(double, double)>& inside, int n);

// The distance in pixels from each pixel whose coverage is over one half to the nearest one
// whose coverage is not, up to `limit`; 0 outside.
std::vector<double> InsideDistance(const std::vector<double>& coverage, int limit);

// `map` blurred by `passes` box filters of radius `radius` (edges clamp): a soft height field for
// bevels and glows.
std::vector<double> BoxBlur(std::vector<double> map, int radius, int passes);

}  // namespace tools
