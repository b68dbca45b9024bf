// The phong-mapped triangle filler: both sides stepped into 24.8 edge tables, one table of map
// offsets from the middle row, then the rows drawn from the tables. Intro layer.
#include <algorithm>
#include <utility>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"

int32_t LongEdgeX[kEdgeRows];
int32_t LongEdgeU[kEdgeRows];
int32_t LongEdgeV[kEdgeRows];
int32_t ShortEdgeX[kEdgeRows];
int32_t ShortEdgeU[kEdgeRows];
int32_t ShortEdgeV[kEdgeRows];
int16_t SpanOffsetTable[kSpanPixels];

namespace {

constexpr int64_t kScreenBufferBytes = 64000;

struct Corner {
  int16_t x, y, u, v;
};

// A 32-bit register product: the low 32 bits, as the CPU keeps them. Only map positions far outside
// 0..255 get there.
int32_t Times256(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << 8); }

// The 24.8 value shifted right by 8 with zeros shifted in: a negative side becomes a huge column.
uint32_t Whole(int32_t fixed) { return static_cast<uint32_t>(fixed) >> 8; }

// The map offset of a 24.8 (u, v): column plus row times 256, in 16 bits.
uint16_t MapOffset(int32_t u, int32_t v) {
  return static_cast<uint16_t>(Whole(u) + (Whole(v) << 8));
}

// Whether the span xl..xr of screen row y can be drawn as it stands: both ends inside ScreenBuffer
// and the span within SpanOffsetTable. A side that has wrapped through the logical shift, a row off
// the screen or a span wider than the table is left out instead of writing outside the buffer.
bool SpanFits(int32_t y, uint32_t xl, uint32_t xr) {
  if (xl > xr || xr - xl >= static_cast<uint32_t>(kSpanPixels)) return false;
  const int64_t first = int64_t{y} * 320 + xl;
  const int64_t last = int64_t{y} * 320 + xr;
  return first >= 0 && last < kScreenBufferBytes;
}

}  // namespace

void DrawPhongTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                       int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                       const uint8_t* map) {
  Corner a{x1, y1, u1, v1}, b{x2, y2, u2, v2}, c{x3, y3, u3, v3};

  // Two passes of three swaps; corners of equal y are never exchanged.
  for (int pass = 0; pass < 2; ++pass) {
    if (c.y < b.y) std::swap(c, b);
    if (b.y < a.y) std::swap(b, a);
    if (c.y < a.y) std::swap(c, a);
  }
  // A flat top starts with its left corner.
  if (a.y == b.y && a.x > b.x) {
    std::swap(a.x, b.x);
    std::swap(a.u, b.u);
    std::swap(a.v, b.v);
  }

  const int32_t dy12 = b.y - a.y, dy13 = c.y - a.y, dy23 = c.y - b.y;
  const int32_t dx12 = b.x - a.x, dx13 = c.x - a.x, dx23 = c.x - b.x;
  const int32_t du12 = b.u - a.u, du13 = c.u - a.u, du23 = c.u - b.u;
  const int32_t dv12 = b.v - a.v, dv13 = c.v - a.v, dv23 = c.v - b.v;

  // The middle row decides the sides and the offsets; without it in the tables nothing is drawn.
  const int32_t m = dy12;
  if (m >= kEdgeRows) return;
  // Rows past the tables' end are left out.
  const int32_t lastRow = std::min(dy13, kEdgeRows - 1);

  LongEdgeX[0] = a.x * 256;
  LongEdgeU[0] = a.u * 256;
  LongEdgeV[0] = a.v * 256;
  if (dy12 == 0) {
    ShortEdgeX[0] = b.x * 256;
    ShortEdgeU[0] = b.u * 256;
    ShortEdgeV[0] = b.v * 256;
  } else {
    ShortEdgeX[0] = LongEdgeX[0];
    ShortEdgeU[0] = LongEdgeU[0];
    ShortEdgeV[0] = LongEdgeV[0];
  }

  // One truncating division per edge value and half; the steps accumulate row by row.
  if (dy13 > 0) {
    const int32_t longX = (dx13 * 256) / dy13;
    const int32_t longU = (du13 * 256) / dy13;
    const int32_t longV = (dv13 * 256) / dy13;
    for (int32_t i = 1; i <= lastRow; ++i) {
      LongEdgeX[i] = LongEdgeX[i - 1] + longX;
      LongEdgeU[i] = LongEdgeU[i - 1] + longU;
      LongEdgeV[i] = LongEdgeV[i - 1] + longV;
    }
  }
  if (dy12 > 0) {
    const int32_t shortX = (dx12 * 256) / dy12;
    const int32_t shortU = (du12 * 256) / dy12;
    const int32_t shortV = (dv12 * 256) / dy12;
    for (int32_t i = 1; i <= m; ++i) {
      ShortEdgeX[i] = ShortEdgeX[i - 1] + shortX;
      ShortEdgeU[i] = ShortEdgeU[i - 1] + shortU;
      ShortEdgeV[i] = ShortEdgeV[i - 1] + shortV;
    }
  }
  // The lower half goes on from where the upper half ended, not from the middle corner itself.
  if (dy23 > 0) {
    const int32_t shortX = (dx23 * 256) / dy23;
    const int32_t shortU = (du23 * 256) / dy23;
    const int32_t shortV = (dv23 * 256) / dy23;
    for (int32_t i = m + 1; i <= lastRow; ++i) {
      ShortEdgeX[i] = ShortEdgeX[i - 1] + shortX;
      ShortEdgeU[i] = ShortEdgeU[i - 1] + shortU;
      ShortEdgeV[i] = ShortEdgeV[i - 1] + shortV;
    }
  }

  // One choice of sides for the whole triangle, made on the middle row; a tie puts the short edge
  // on the left.
  const bool longIsLeft = LongEdgeX[m] < ShortEdgeX[m];
  const int32_t* leftX = longIsLeft ? LongEdgeX : ShortEdgeX;
  const int32_t* leftU = longIsLeft ? LongEdgeU : ShortEdgeU;
  const int32_t* leftV = longIsLeft ? LongEdgeV : ShortEdgeV;
  const int32_t* rightX = longIsLeft ? ShortEdgeX : LongEdgeX;
  const int32_t* rightU = longIsLeft ? ShortEdgeU : LongEdgeU;
  const int32_t* rightV = longIsLeft ? ShortEdgeV : LongEdgeV;

  // Sides are rounded down each on its own, so a row other than the middle one can be the widest.
  int32_t widest = -1;
  for (int32_t i = 0; i <= lastRow; ++i) {
    const uint32_t xl = Whole(leftX[i]), xr = Whole(rightX[i]);
    if (SpanFits(a.y + i, xl, xr)) widest = std::max(widest, static_cast<int32_t>(xr - xl));
  }
  if (widest < 0) return;

  // The per-pixel change of map position, worked out once on the middle row. The divisor is the
  // row's width in 1/256 pixel plus one, at least 1 because the right side is never left of the
  // left one there.
  const int32_t width = rightX[m] - leftX[m] + 1;
  const int32_t du = Times256(rightU[m] - leftU[m]) / width;
  const int32_t dv = Times256(rightV[m] - leftV[m]) / width;
  // Unsigned, so that far-out map positions wrap as the 32-bit register does.
  uint32_t u = static_cast<uint32_t>(leftU[m]);
  uint32_t v = static_cast<uint32_t>(leftV[m]);
  const uint16_t first = MapOffset(leftU[m], leftV[m]);
  for (int32_t j = 0; j <= widest; ++j) {
    SpanOffsetTable[j] =
        static_cast<int16_t>(static_cast<uint16_t>((u >> 8) + ((v >> 8) << 8)) - first);
    u += static_cast<uint32_t>(du);
    v += static_cast<uint32_t>(dv);
  }

  for (int32_t i = 0; i <= lastRow; ++i) {
    const int32_t y = a.y + i;
    const uint32_t xl = Whole(leftX[i]), xr = Whole(rightX[i]);
    if (!SpanFits(y, xl, xr)) continue;
    const uint16_t start = MapOffset(leftU[i], leftV[i]);
    uint8_t* pixel = ScreenBuffer + (y * 320 + static_cast<int32_t>(xl));
    const int32_t count = static_cast<int32_t>(xr - xl);
    for (int32_t j = 0; j <= count; ++j) {
      pixel[j] = map[static_cast<uint16_t>(start + SpanOffsetTable[j])];
    }
  }
}
