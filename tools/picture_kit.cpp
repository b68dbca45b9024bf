// The pictures' common kit: palettes, canvases, vectors, noise and lettering. Tool.
#include "picture_kit.h"

namespace tools {

// Turns shapes and brightness functions into indexed pictures. Text goes from glyph rows to a
// bordered bitmap, which BigText enlarges and thickens; CoverageMap samples an inside test into a
// fraction per pixel, and InsideDistance and BoxBlur make height fields or soft shadows from such
// maps. A canvas filled by Supersample or by hand is darkened by Vignette and then mapped to
// palette indices by ToIndexed. The map functions assume kPictureWidth x kPictureHeight values
// stored row by row and do not check the size.
int Luma601(int red, int green, int blue) { return 299 * red + 587 * green + 114 * blue; }

// Needs at least two keys with strictly rising places: the second key of a pair is read unchecked,
// and the interpolation divides by the gap between them.
std::array<uint8_t, 768> RampPalette(const std::vector<RampKey>& keys) {
  std::array<uint8_t, 768> colours{};
  int previous[3] = {0, 0, 0};
  for (int i = 0; i < 256; ++i) {
    const double t = i / 255.0;
    // The search stops at the last pair, so k + 1 stays a valid key.
    size_t k = 0;
    while (k + 2 < keys.size() && t > keys[k + 1].at) ++k;
    const RampKey& a = keys[k];
    const RampKey& b = keys[k + 1];
    const double f = Clamp((t - a.at) / (b.at - a.at));
    int v[3] = {Round(Mix(a.red, b.red, f) * 63.0 / 255.0),
                Round(Mix(a.green, b.green, f) * 63.0 / 255.0),
                Round(Mix(a.blue, b.blue, f) * 63.0 / 255.0)};
    // Index 0 is black whatever the first key says.
    if (i == 0) v[0] = v[1] = v[2] = 0;
    // The test uses the rounded six-bit values. After (10, 10, 10) with luma 10000, (12, 9, 10)
    // passes with 10011, but (12, 9, 9) with 9897 is replaced by the entry before.
    if (Luma601(v[0], v[1], v[2]) < Luma601(previous[0], previous[1], previous[2])) {
      std::copy(previous, previous + 3, v);
    }
    for (int c = 0; c < 3; ++c) {
      previous[c] = v[c];
      // Six-bit 50 is stored as 200 | 3 = 203.
      colours[static_cast<size_t>(i * 3 + c)] = static_cast<uint8_t>(v[c] << 2 | v[c] >> 4);
    }
  }
  return colours;
}

// `n` must be at least 1, because the mean divides by n * n. With n = 3 the samples lie at 1/6,
// 1/2 and 5/6 of the pixel, and `shade` runs 576,000 times.
void Supersample(Canvas& canvas, int n, const std::function<double(double, double)>& shade) {
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) sum += shade(x + (i + 0.5) / n, y + (j + 0.5) / n);
      }
      canvas.At(x, y) = sum / (n * n);
    }
  }
}

// Has to come after all drawing, since whatever is drawn later keeps its full brightness, even in
// the bottom rows.
void Vignette(Canvas& canvas, double strength) {
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      // Both offsets are near 1 at a corner, so the squares sum to about 2 and the halved term
      // darkens by about `strength`.
      const double dx = (x + 0.5 - 160.0) / 160.0;
      const double dy = (y + 0.5 - 100.0) / 100.0;
      // The limits run from high to low, so the factor falls as y grows: 1 up to row 185 (centre
      // 185.5), 0 from row 198 (centre 198.5).
      const double edge = SmoothStep(kPictureHeight - 1.5, kPictureHeight - 14.0, y + 0.5);
      canvas.At(x, y) *= (1.0 - strength * (dx * dx + dy * dy) * 0.5) * edge;
    }
  }
}

IndexedImage ToIndexed(const Canvas& canvas, const std::array<uint8_t, 768>& colours) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  IndexedImage image;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.colours = colours;
  image.pixels.resize(canvas.value.size());
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      // The offsets run from -0.234 to +0.234. A level of 100.5 thus becomes 101 in half of the 16
      // cells and 100 in the others, while 100.2 stays 100 everywhere.
      const double dither = (kBayer[y & 3][x & 3] - 7.5) / 16.0 * 0.5;
      const int index = Round(Clamp(canvas.At(x, y)) * 255.0 + dither);
      image.pixels[static_cast<size_t>(y * kPictureWidth + x)] =
          static_cast<uint8_t>(std::clamp(index, 0, 255));
    }
  }
  return image;
}

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }

double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

// `a` must not be the zero vector, since its length is the divisor.
Vec3 Normalize(Vec3 a) { return a * (1.0 / Length(a)); }

// `n` must have unit length. For d = (1, -1, 0) and n = (0, 1, 0) the dot product is -1 and the
// result is (1, 1, 0).
Vec3 Reflect(Vec3 d, Vec3 n) { return d - n * (2.0 * Dot(d, n)); }

double ValueNoise(double x, double y, uint32_t seed) {
  const auto hash = [seed](int i, int j) {
    // Unsigned arithmetic wraps, so negative lattice coordinates hash as well as positive ones.
    uint32_t h = static_cast<uint32_t>(i) * 0x8DA6B343u ^ static_cast<uint32_t>(j) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFFFF) / 16777215.0;
  };
  // Floor, unlike a plain cast, rounds negative values down: -0.25 lies in cell -1 at fraction
  // 0.75.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int i = static_cast<int>(fx);
  const int j = static_cast<int>(fy);
  // The smoothed weights flatten out at the lattice lines, so neighbouring cells meet without a
  // crease.
  const double u = SmoothStep(0.0, 1.0, x - fx);
  const double v = SmoothStep(0.0, 1.0, y - fy);
  return Mix(Mix(hash(i, j), hash(i + 1, j), u), Mix(hash(i, j + 1), hash(i + 1, j + 1), u), v);
}

double FractalNoise(double x, double y, int octaves, uint32_t seed) {
  double sum = 0.0;
  double weight = 0.5;
  double total = 0.0;
  for (int o = 0; o < octaves; ++o) {
    // Each layer takes the next seed, so calls with nearby seeds share some fields: seed 17 with 3
    // octaves uses 17, 18 and 19.
    sum += ValueNoise(x, y, seed + static_cast<uint32_t>(o)) * weight;
    total += weight;
    x = x * 2.03 + 17.1;
    y = y * 2.03 + 5.7;
    weight *= 0.5;
  }
  // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing by that restores the range 0..1. With
  // no octaves the divisor would be 0.
  return sum / total;
}

const std::array<const char*, 7>& Glyph(char c) {
  static const std::array<const char*, 7> kBlank = {".....", ".....", ".....", ".....",
                                                    ".....", ".....", "....."};
  static const std::array<std::array<const char*, 7>, 26> kLetters = {{
      {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
      {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
      {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
      {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
      {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
      {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
      {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
      {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
      {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
      {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
      {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
      {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
      {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
      {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
      {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
      {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
      {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
      {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
      {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
      {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
      {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
      {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
      {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
      {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
      {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
      {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
  }};
  // Only capitals have a shape; lower case, digits and punctuation come out blank like a space.
  if (c >= 'A' && c <= 'Z') return kLetters[static_cast<size_t>(c - 'A')];
  return kBlank;
}

Bitmap TextBitmap(std::string_view text) {
  Bitmap b;
  // Each letter takes five columns and a blank one, and the extra column is the left border: seven
  // characters make 43 columns.
  b.width = static_cast<int>(text.size()) * 6 + 1;
  b.height = 9;
  b.cells.assign(static_cast<size_t>(b.width * b.height), 0);
  for (size_t n = 0; n < text.size(); ++n) {
    const auto& glyph = Glyph(text[n]);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 5; ++x) {
        if (glyph[static_cast<size_t>(y)][x] == '#') {
          b.cells[static_cast<size_t>((y + 1) * b.width + 1 + static_cast<int>(n) * 6 + x)] = 1;
        }
      }
    }
  }
  return b;
}

Bitmap Scale2x(const Bitmap& in) {
  Bitmap out;
  out.width = in.width * 2;
  out.height = in.height * 2;
  out.cells.assign(static_cast<size_t>(out.width * out.height), 0);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int p = in.At(x, y);
      // Neighbours beyond the rim read as 0, so the border needs no special case.
      const int a = in.At(x, y - 1), b = in.At(x + 1, y), c = in.At(x - 1, y), d = in.At(x, y + 1);
      int e0 = p, e1 = p, e2 = p, e3 = p;
      // With a and c set and b and d clear, e0 becomes 1 and e3 becomes 0 whatever p is: one
      // corner is filled, the opposite one cut.
      if (c == a && c != d && a != b) e0 = a;
      if (a == b && a != c && b != d) e1 = b;
      if (d == c && d != b && c != a) e2 = c;
      if (b == d && b != a && d != c) e3 = d;
      const auto set = [&](int ox, int oy, int v) {
        out.cells[static_cast<size_t>((2 * y + oy) * out.width + 2 * x + ox)] =
            static_cast<uint8_t>(v);
      };
      set(0, 0, e0);
      set(1, 0, e1);
      set(0, 1, e2);
      set(1, 1, e3);
    }
  }
  return out;
}

// The grid keeps its size, so growth past the rim is lost. After BigText's two doublings the blank
// border is 4 cells wide, which is the room a stroke has.
Bitmap Dilate(const Bitmap& in, int dx, int dy) {
  Bitmap out = in;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      int v = 0;
      // Both loops stop at the first set cell; otherwise a later blank one would overwrite `v`.
      for (int j = -dy; j <= dy && v == 0; ++j) {
        for (int i = -dx; i <= dx && v == 0; ++i) v = in.At(x + i, y + j);
      }
      out.cells[static_cast<size_t>(y * out.width + x)] = static_cast<uint8_t>(v);
    }
  }
  return out;
}

std::vector<double> CoverageMap(const std::function<bool(double, double)>& inside, int n) {
  std::vector<double> map(kPictureWidth * kPictureHeight, 0.0);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      int hits = 0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) hits += inside(x + (i + 0.5) / n, y + (j + 0.5) / n) ? 1 : 0;
      }
      // With n = 4, 8 hits of 16 give exactly 0.5, which InsideDistance still counts as outside.
      map[static_cast<size_t>(y * kPictureWidth + x)] = static_cast<double>(hits) / (n * n);
    }
  }
  return map;
}

std::vector<double> InsideDistance(const std::vector<double>& coverage, int limit) {
  std::vector<double> distance(coverage.size(), 0.0);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (coverage[static_cast<size_t>(y * kPictureWidth + x)] <= 0.5) continue;
      double best = limit;
      for (int j = -limit; j <= limit; ++j) {
        for (int i = -limit; i <= limit; ++i) {
          const int u = x + i;
          const int v = y + j;
          // The picture's edge counts as outside, and testing it first keeps the coverage index in
          // range.
          const bool outside = u < 0 || v < 0 || u >= kPictureWidth || v >= kPictureHeight ||
                               coverage[static_cast<size_t>(v * kPictureWidth + u)] <= 0.5;
          // Half a pixel is taken off to measure to the border between pixels, not to the next
          // centre: a direct neighbour gives 0.5, a diagonal one about 0.91.
          if (outside) best = std::min(best, std::sqrt(static_cast<double>(i * i + j * j)) - 0.5);
        }
      }
      distance[static_cast<size_t>(y * kPictureWidth + x)] = best;
    }
  }
  return distance;
}

std::vector<double> BoxBlur(std::vector<double> map, int radius, int passes) {
  std::vector<double> tmp(map.size());
  const auto at = [](const std::vector<double>& m, int x, int y) {
    x = std::clamp(x, 0, kPictureWidth - 1);
    y = std::clamp(y, 0, kPictureHeight - 1);
    return m[static_cast<size_t>(y * kPictureWidth + x)];
  };
  // Blurring rows into `tmp` and then columns back into `map` equals a square box at less cost: 14
  // reads per pixel instead of 49 at radius 3. The column pass must read `tmp`, or the row blur
  // would be lost.
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        double s = 0.0;
        for (int d = -radius; d <= radius; ++d) s += at(map, x + d, y);
        tmp[static_cast<size_t>(y * kPictureWidth + x)] = s / (2 * radius + 1);
      }
    }
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        double s = 0.0;
        for (int d = -radius; d <= radius; ++d) s += at(tmp, x, y + d);
        map[static_cast<size_t>(y * kPictureWidth + x)] = s / (2 * radius + 1);
      }
    }
  }
  return map;
}

}  // namespace tools
