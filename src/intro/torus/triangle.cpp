// The phong-mapped triangle filler: both sides stepped down row by row in 24.8, one table of map
// offsets from the middle row, each row drawn from its sides and the table. Intro layer.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "intro/display/primitives.h"
#include "intro/torus/divide.h"
#include "intro/torus/torus.h"
#include "platform/vga.h"

int16_t SpanOffsetTable[kSpanPixels + kSpanSlack];

namespace {

struct Corner {
  int16_t x, y, u, v;
};

using SidePoint = PhongSidePoint;

SidePoint operator+(SidePoint p, SidePoint q) { return {p.x + q.x, p.u + q.u, p.v + q.v}; }
SidePoint operator*(int32_t n, SidePoint p) { return {n * p.x, n * p.u, n * p.v}; }

SidePoint Fixed(const Corner& c) { return {c.x * 256, c.u * 256, c.v * 256}; }

// The change per row of an edge dy rows high: one truncating division per value. An edge of no
// rows has no steps. The differences of 16-bit values times 256 stay below 2^24, so the reciprocal
// is exact for any edge under 256 rows. Inlined, so that the three edges share their registers.
[[gnu::always_inline]] inline SidePoint StepOf(int32_t dx, int32_t du, int32_t dv, int32_t dy) {
  if (dy <= 0) return {0, 0, 0};
  if (dy < 256) {
    const uint64_t reciprocal = kReciprocals[static_cast<size_t>(dy)];
    return {DivideByReciprocal(dx * 256, reciprocal), DivideByReciprocal(du * 256, reciprocal),
            DivideByReciprocal(dv * 256, reciprocal)};
  }
  return {(dx * 256) / dy, (du * 256) / dy, (dv * 256) / dy};
}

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
  return first >= 0 && last < static_cast<int64_t>(pc::kScreenBytes);
}

// Entries 0..last of SpanOffsetTable for a span whose first pixel lies at the 24.8 map position
// (u, v), stepped by (du, dv) per pixel, one entry at a time. The positions are unsigned, so that
// far-out ones wrap as the 32-bit register does; only the low 16 bits of each offset are kept.
void FillOffsetTablePlain(int32_t u, int32_t v, int32_t du, int32_t dv, int32_t last) {
  const uint32_t first = MapOffset(u, v);
  uint32_t pu = static_cast<uint32_t>(u), pv = static_cast<uint32_t>(v);
  for (int32_t j = 0; j <= last; ++j) {
    SpanOffsetTable[j] = static_cast<int16_t>((pu >> 8) + ((pv >> 8) << 8) - first);
    pu += static_cast<uint32_t>(du);
    pv += static_cast<uint32_t>(dv);
  }
}

// FillOffsetTablePlain eight entries at a time, the last store reaching into the table's slack.
// Exact: each lane steps its position by four steps in the same wrapping 32-bit arithmetic, and
// the low 16 bits are sign-extended before the pack, which then never saturates.
void FillOffsetTable(int32_t u, int32_t v, int32_t du, int32_t dv, int32_t last) {
#if defined(__SSE2__)
  const uint32_t first = MapOffset(u, v);
  const auto su = static_cast<uint32_t>(u), sdu = static_cast<uint32_t>(du);
  const auto sv = static_cast<uint32_t>(v), sdv = static_cast<uint32_t>(dv);
  auto lanes = [](uint32_t start, uint32_t step) {
    return _mm_setr_epi32(static_cast<int32_t>(start), static_cast<int32_t>(start + step),
                          static_cast<int32_t>(start + 2 * step),
                          static_cast<int32_t>(start + 3 * step));
  };
  __m128i us = lanes(su, sdu), vs = lanes(sv, sdv);
  const __m128i stepU = _mm_set1_epi32(static_cast<int32_t>(4 * sdu));
  const __m128i stepV = _mm_set1_epi32(static_cast<int32_t>(4 * sdv));
  const __m128i firsts = _mm_set1_epi32(static_cast<int32_t>(first));
  auto four = [&]() {
    const __m128i columns = _mm_srli_epi32(us, 8);
    const __m128i rows = _mm_slli_epi32(_mm_srli_epi32(vs, 8), 8);
    const __m128i offsets = _mm_sub_epi32(_mm_add_epi32(columns, rows), firsts);
    us = _mm_add_epi32(us, stepU);
    vs = _mm_add_epi32(vs, stepV);
    return _mm_srai_epi32(_mm_slli_epi32(offsets, 16), 16);  // the low 16 bits, sign-extended
  };
  for (int32_t j = 0; j <= last; j += 8) {
    const __m128i low = four();
    const __m128i high = four();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(SpanOffsetTable + j), _mm_packs_epi32(low, high));
  }
#else
  FillOffsetTablePlain(u, v, du, dv, last);
#endif
}

// The rows of one triangle, drawn top to bottom from its two sides and the offset table. The right
// side's map position plays no part in the rows, so only its x is stepped. Both steps are inlined
// into the triangle, which keeps the sides in registers instead of in the painter.
class RowPainter {
 public:
  RowPainter(const uint8_t* map, int32_t y, SidePoint left, int32_t rightX)
      : map_(map), y_(y), left_(left), rightX_(rightX) {}

  // Steps both sides `rows` times, drawing each row reached.
  [[gnu::always_inline]] void StepAndDraw(int32_t rows, SidePoint leftStep, int32_t rightStepX) {
    for (int32_t n = 0; n < rows; ++n) {
      left_ = left_ + leftStep;
      rightX_ += rightStepX;
      ++y_;
      DrawRow();
    }
  }

  // Draws the current row from the two sides and the offset table. A span of up to four pixels is
  // four fixed stores, at 0, count / 2 rounded down and up, and count, which between them cover it
  // and cost no loop. A longer one goes four pixels a step, then its last four, which may draw up
  // to three pixels a second time with the same byte: no remainder to branch on.
  [[gnu::always_inline]] void DrawRow() {
    const uint32_t xl = Whole(left_.x), xr = Whole(rightX_);
    if (!SpanFits(y_, xl, xr)) return;
    const int32_t count = static_cast<int32_t>(xr - xl);
    const uint16_t start = MapOffset(left_.u, left_.v);
    uint8_t* pixel = ScreenBuffer + (y_ * 320 + static_cast<int32_t>(xl));
    const auto* offset = reinterpret_cast<const uint16_t*>(SpanOffsetTable);
    const uint8_t* const map = map_;
    auto at = [&](int32_t j) { return map[static_cast<uint16_t>(start + offset[j])]; };
    if (count < 4) {
      pixel[0] = at(0);
      pixel[count >> 1] = at(count >> 1);
      pixel[(count + 1) >> 1] = at((count + 1) >> 1);
      pixel[count] = at(count);
      return;
    }
    for (int32_t j = 0; j + 3 < count; j += 4) {
      pixel[j] = at(j);
      pixel[j + 1] = at(j + 1);
      pixel[j + 2] = at(j + 2);
      pixel[j + 3] = at(j + 3);
    }
    pixel[count - 3] = at(count - 3);
    pixel[count - 2] = at(count - 2);
    pixel[count - 1] = at(count - 1);
    pixel[count] = at(count);
  }

 private:
  const uint8_t* map_;
  int32_t y_;
  SidePoint left_;
  int32_t rightX_;
};

}  // namespace

namespace {

// The bodies of PlanPhongTriangle and DrawPlannedTriangle, inlined into DrawPhongTriangle too,
// which then keeps the plan in registers.
[[gnu::always_inline]] inline void PlanTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1,
                                                int16_t x2, int16_t y2, int16_t u2, int16_t v2,
                                                int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                                                PhongTrianglePlan& plan) {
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

  // The middle row decides the sides and the offsets; a triangle taller than 201 rows draws its
  // first 201 rows, and nothing when the middle row lies beyond them.
  const int32_t m = dy12;
  if (m >= kEdgeRows) {
    plan.lastRow = -1;
    return;
  }
  const int32_t lastRow = std::min(dy13, kEdgeRows - 1);

  // Each side's steps are truncated once per half and accumulated row by row; as the accumulated
  // sums stay far inside 32 bits, row i of a half is its start plus i steps. The short edge starts
  // at the second corner on a flat top, and its lower half goes on from where the upper half ended.
  const SidePoint longStep = StepOf(c.x - a.x, c.u - a.u, c.v - a.v, dy13);
  const SidePoint upperStep = StepOf(b.x - a.x, b.u - a.u, b.v - a.v, dy12);
  const SidePoint lowerStep = StepOf(c.x - b.x, c.u - b.u, c.v - b.v, dy23);
  const SidePoint longTop = Fixed(a);
  const SidePoint shortTop = dy12 == 0 ? Fixed(b) : longTop;
  const SidePoint longMiddle = longTop + m * longStep;
  const SidePoint shortMiddle = shortTop + m * upperStep;

  // One choice of sides for the whole triangle, made on the middle row; a tie puts the short edge
  // on the left.
  const bool longIsLeft = longMiddle.x < shortMiddle.x;
  const SidePoint& leftMiddle = longIsLeft ? longMiddle : shortMiddle;
  const SidePoint& rightMiddle = longIsLeft ? shortMiddle : longMiddle;

  // The per-pixel change of map position, worked out once on the middle row. The divisor is the
  // row's width in 1/256 pixel plus one, at least 1 because the right side is never left of the
  // left one there.
  const int32_t width = rightMiddle.x - leftMiddle.x + 1;
  const int32_t du = Times256(rightMiddle.u - leftMiddle.u) / width;
  const int32_t dv = Times256(rightMiddle.v - leftMiddle.v) / width;

  // The offset table, stepped on from the middle row's left side as far as the widest row can
  // reach. The distance between the sides changes linearly over each half, so it is largest on the
  // top, middle or bottom row, and rounding each side down adds at most one pixel to it; the widest
  // span drawn is never more. A span wider than the table is never drawn.
  const SidePoint leftBottom = leftMiddle + (lastRow - m) * (longIsLeft ? longStep : lowerStep);
  const SidePoint rightBottom = rightMiddle + (lastRow - m) * (longIsLeft ? lowerStep : longStep);
  const int32_t topDistance = (longIsLeft ? shortTop.x - longTop.x : longTop.x - shortTop.x);
  const int32_t distance =
      std::max({topDistance, rightMiddle.x - leftMiddle.x, rightBottom.x - leftBottom.x});
  plan = {.top = a.y,
          .middleRow = m,
          .lastRow = lastRow,
          .reach = std::min((distance >> 8) + 1, kSpanPixels - 1),
          .left = longIsLeft ? longTop : shortTop,
          .rightX = (longIsLeft ? shortTop : longTop).x,
          .upperLeft = longIsLeft ? longStep : upperStep,
          .upperRightX = (longIsLeft ? upperStep : longStep).x,
          .lowerLeft = longIsLeft ? longStep : lowerStep,
          .lowerRightX = (longIsLeft ? lowerStep : longStep).x,
          .tableU = leftMiddle.u,
          .tableV = leftMiddle.v,
          .du = du,
          .dv = dv};
}

// kPlain: the offset table one entry at a time.
template <bool kPlain>
[[gnu::always_inline]] inline void DrawPlan(const PhongTrianglePlan& plan, const uint8_t* map) {
  if (plan.lastRow < 0) return;
  if constexpr (kPlain) {
    FillOffsetTablePlain(plan.tableU, plan.tableV, plan.du, plan.dv, plan.reach);
  } else {
    FillOffsetTable(plan.tableU, plan.tableV, plan.du, plan.dv, plan.reach);
  }
  RowPainter rows(map, plan.top, plan.left, plan.rightX);
  rows.DrawRow();
  rows.StepAndDraw(plan.middleRow, plan.upperLeft, plan.upperRightX);
  rows.StepAndDraw(plan.lastRow - plan.middleRow, plan.lowerLeft, plan.lowerRightX);
}

}  // namespace

void PlanPhongTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                       int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                       PhongTrianglePlan& plan) {
  PlanTriangle(x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3, plan);
}

void DrawPlannedTriangle(const PhongTrianglePlan& plan, const uint8_t* map) {
  DrawPlan<false>(plan, map);
}

void DrawPlannedTrianglePlain(const PhongTrianglePlan& plan, const uint8_t* map) {
  DrawPlan<true>(plan, map);
}

void DrawPhongTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                       int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                       const uint8_t* map) {
  PhongTrianglePlan plan;
  PlanTriangle(x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3, plan);
  DrawPlan<false>(plan, map);
}

void DrawPhongTrianglePlain(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                            int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                            const uint8_t* map) {
  PhongTrianglePlan plan;
  PlanTriangle(x1, y1, u1, v1, x2, y2, u2, v2, x3, y3, u3, v3, plan);
  DrawPlan<true>(plan, map);
}

void PlanPhongTrianglesPlain(const TorusFace* faces, const int16_t* order, int count,
                             const int16_t* xs, const int16_t* ys, const int16_t* us,
                             const int16_t* vs, PhongTrianglePlan* plans) {
  for (int n = 0; n < count; ++n) {
    const TorusFace& face = faces[order[n]];
    PlanPhongTriangle(xs[face.V1], ys[face.V1], us[face.V1], vs[face.V1], xs[face.V2], ys[face.V2],
                      us[face.V2], vs[face.V2], xs[face.V3], ys[face.V3], us[face.V3], vs[face.V3],
                      plans[n]);
  }
}

#if defined(__SSE2__)
namespace {

// Four 32-bit lanes, one triangle each.
using Lanes = __m128i;

Lanes Select(Lanes mask, Lanes ifSet, Lanes otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}
Lanes Smaller(Lanes a, Lanes b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
Lanes Larger(Lanes a, Lanes b) { return Select(_mm_cmpgt_epi32(a, b), a, b); }

struct CornerLanes {
  Lanes x, y, u, v;
};
struct SideLanes {
  Lanes x, u, v;
};

SideLanes Add(const SideLanes& p, const SideLanes& q) {
  return {_mm_add_epi32(p.x, q.x), _mm_add_epi32(p.u, q.u), _mm_add_epi32(p.v, q.v)};
}
SideLanes SelectSide(Lanes mask, const SideLanes& ifSet, const SideLanes& otherwise) {
  return {Select(mask, ifSet.x, otherwise.x), Select(mask, ifSet.u, otherwise.u),
          Select(mask, ifSet.v, otherwise.v)};
}

// Exchanges the corners in the lanes where `mask` is set.
void SwapWhere(Lanes mask, CornerLanes& p, CornerLanes& q) {
  auto swap = [mask](Lanes& a, Lanes& b) {
    const Lanes change = _mm_and_si128(_mm_xor_si128(a, b), mask);
    a = _mm_xor_si128(a, change);
    b = _mm_xor_si128(b, change);
  };
  swap(p.x, q.x);
  swap(p.y, q.y);
  swap(p.u, q.u);
  swap(p.v, q.v);
}

// n div d, truncated, for |n| < 2^24 and 0 < d < 2^24, in single precision: the quotient is
// rounded by less than |n / d| / 2^24, less than 1 / d, and no whole number is nearer to it than
// that, so the rounding never reaches one.
Lanes DivideSmall(Lanes n, __m128 d) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), d)); }

// count × step when the product stays below 2^24: a whole number single precision holds exactly.
Lanes TimesSmall(__m128 count, Lanes step) {
  return _mm_cvttps_epi32(_mm_mul_ps(count, _mm_cvtepi32_ps(step)));
}

// n div d, truncated, for any 32-bit n and d > 0, in double precision: by the same reasoning with
// 2^53 in place of 2^24.
Lanes Divide(Lanes n, Lanes d) {
  const __m128d low = _mm_div_pd(_mm_cvtepi32_pd(n), _mm_cvtepi32_pd(d));
  const __m128d high =
      _mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(n, 8)), _mm_cvtepi32_pd(_mm_srli_si128(d, 8)));
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// StepOf for four edges: differences of 16-bit values times 256 stay below 2^24.
SideLanes StepLanes(const CornerLanes& from, const CornerLanes& to, Lanes dy) {
  const Lanes hasRows = _mm_cmpgt_epi32(dy, _mm_setzero_si128());
  const __m128 rows = _mm_cvtepi32_ps(Larger(dy, _mm_set1_epi32(1)));
  auto step = [&](Lanes a, Lanes b) {
    return _mm_and_si128(hasRows, DivideSmall(_mm_slli_epi32(_mm_sub_epi32(b, a), 8), rows));
  };
  return {step(from.x, to.x), step(from.u, to.u), step(from.v, to.v)};
}

SideLanes FixedLanes(const CornerLanes& c) {
  return {_mm_slli_epi32(c.x, 8), _mm_slli_epi32(c.u, 8), _mm_slli_epi32(c.v, 8)};
}

// Four fields of four plans, stored as one group of each plan.
void StoreGroup(PhongTrianglePlan* plans, int group, Lanes f0, Lanes f1, Lanes f2, Lanes f3) {
  const Lanes t0 = _mm_unpacklo_epi32(f0, f1), t1 = _mm_unpacklo_epi32(f2, f3);
  const Lanes t2 = _mm_unpackhi_epi32(f0, f1), t3 = _mm_unpackhi_epi32(f2, f3);
  const Lanes rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                         _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&plans[k].top) + group, rows[k]);
  }
}

}  // namespace
#endif

// StoreGroup writes each plan as five rows of four 32-bit lanes (the groups of its calls in
// PlanPhongTriangles), so the order of the fields is part of the SIMD form: a reordered struct
// keeps its size but every plan would come out scrambled. Each field is held here to the lane it is
// stored in, on every build, SIMD or not.
namespace {
using Plan = PhongTrianglePlan;
constexpr size_t LaneOffset(size_t group, size_t lane) {
  return (4 * group + lane) * sizeof(int32_t);
}
}  // namespace
static_assert(std::is_standard_layout_v<Plan> && sizeof(Plan) == LaneOffset(5, 0));
static_assert(offsetof(Plan, top) == LaneOffset(0, 0));
static_assert(offsetof(Plan, middleRow) == LaneOffset(0, 1));
static_assert(offsetof(Plan, lastRow) == LaneOffset(0, 2));
static_assert(offsetof(Plan, reach) == LaneOffset(0, 3));
static_assert(offsetof(Plan, left) + offsetof(PhongSidePoint, x) == LaneOffset(1, 0));
static_assert(offsetof(Plan, left) + offsetof(PhongSidePoint, u) == LaneOffset(1, 1));
static_assert(offsetof(Plan, left) + offsetof(PhongSidePoint, v) == LaneOffset(1, 2));
static_assert(offsetof(Plan, rightX) == LaneOffset(1, 3));
static_assert(offsetof(Plan, upperLeft) + offsetof(PhongSidePoint, x) == LaneOffset(2, 0));
static_assert(offsetof(Plan, upperLeft) + offsetof(PhongSidePoint, u) == LaneOffset(2, 1));
static_assert(offsetof(Plan, upperLeft) + offsetof(PhongSidePoint, v) == LaneOffset(2, 2));
static_assert(offsetof(Plan, upperRightX) == LaneOffset(2, 3));
static_assert(offsetof(Plan, lowerLeft) + offsetof(PhongSidePoint, x) == LaneOffset(3, 0));
static_assert(offsetof(Plan, lowerLeft) + offsetof(PhongSidePoint, u) == LaneOffset(3, 1));
static_assert(offsetof(Plan, lowerLeft) + offsetof(PhongSidePoint, v) == LaneOffset(3, 2));
static_assert(offsetof(Plan, lowerRightX) == LaneOffset(3, 3));
static_assert(offsetof(Plan, tableU) == LaneOffset(4, 0));
static_assert(offsetof(Plan, tableV) == LaneOffset(4, 1));
static_assert(offsetof(Plan, du) == LaneOffset(4, 2));
static_assert(offsetof(Plan, dv) == LaneOffset(4, 3));

// PlanPhongTrianglesPlain four triangles at a time, one per lane: the corner order by masked
// exchanges, both choices of sides worked out and one selected, the divisions in floating point
// where each truncated quotient is the integer one (see DivideSmall, TimesSmall and Divide).
void PlanPhongTriangles(const TorusFace* faces, const int16_t* order, int count, const int16_t* xs,
                        const int16_t* ys, const int16_t* us, const int16_t* vs,
                        PhongTrianglePlan* plans) {
#if defined(__SSE2__)
  for (int n = 0; n < count; n += 4) {
    const TorusFace* face[4];
    for (int k = 0; k < 4; ++k) face[k] = &faces[order[std::min(n + k, count - 1)]];
    auto corner = [&face, xs, ys, us, vs](int16_t TorusFace::*which) {
      auto lanes = [&](const int16_t* values) {
        return _mm_setr_epi32(values[face[0]->*which], values[face[1]->*which],
                              values[face[2]->*which], values[face[3]->*which]);
      };
      return CornerLanes{lanes(xs), lanes(ys), lanes(us), lanes(vs)};
    };
    CornerLanes a = corner(&TorusFace::V1), b = corner(&TorusFace::V2), c = corner(&TorusFace::V3);

    for (int pass = 0; pass < 2; ++pass) {
      SwapWhere(_mm_cmplt_epi32(c.y, b.y), c, b);
      SwapWhere(_mm_cmplt_epi32(b.y, a.y), b, a);
      SwapWhere(_mm_cmplt_epi32(c.y, a.y), c, a);
    }
    SwapWhere(_mm_and_si128(_mm_cmpeq_epi32(a.y, b.y), _mm_cmpgt_epi32(a.x, b.x)), a, b);

    const Lanes m = _mm_sub_epi32(b.y, a.y);
    const Lanes dy13 = _mm_sub_epi32(c.y, a.y), dy23 = _mm_sub_epi32(c.y, b.y);
    const Lanes drawn = _mm_cmplt_epi32(m, _mm_set1_epi32(kEdgeRows));
    const Lanes lastRow = Smaller(dy13, _mm_set1_epi32(kEdgeRows - 1));

    // Each product of rows and steps is at most the edge's whole change, below 2^24.
    const SideLanes longStep = StepLanes(a, c, dy13);
    const SideLanes upperStep = StepLanes(a, b, m);
    const SideLanes lowerStep = StepLanes(b, c, dy23);
    const SideLanes longTop = FixedLanes(a);
    const SideLanes shortTop =
        SelectSide(_mm_cmpeq_epi32(m, _mm_setzero_si128()), FixedLanes(b), longTop);
    const __m128 upperRows = _mm_cvtepi32_ps(m);
    auto times = [](__m128 rows, const SideLanes& step) {
      return SideLanes{TimesSmall(rows, step.x), TimesSmall(rows, step.u),
                       TimesSmall(rows, step.v)};
    };
    const SideLanes longMiddle = Add(longTop, times(upperRows, longStep));
    const SideLanes shortMiddle = Add(shortTop, times(upperRows, upperStep));

    const Lanes longIsLeft = _mm_cmplt_epi32(longMiddle.x, shortMiddle.x);
    const SideLanes leftMiddle = SelectSide(longIsLeft, longMiddle, shortMiddle);
    const SideLanes rightMiddle = SelectSide(longIsLeft, shortMiddle, longMiddle);
    const Lanes width =
        _mm_add_epi32(_mm_sub_epi32(rightMiddle.x, leftMiddle.x), _mm_set1_epi32(1));
    const Lanes du = Divide(_mm_slli_epi32(_mm_sub_epi32(rightMiddle.u, leftMiddle.u), 8), width);
    const Lanes dv = Divide(_mm_slli_epi32(_mm_sub_epi32(rightMiddle.v, leftMiddle.v), 8), width);

    const SideLanes leftTop = SelectSide(longIsLeft, longTop, shortTop);
    const Lanes rightTopX = Select(longIsLeft, shortTop.x, longTop.x);
    const SideLanes upperLeft = SelectSide(longIsLeft, longStep, upperStep);
    const SideLanes lowerLeft = SelectSide(longIsLeft, longStep, lowerStep);
    const Lanes upperRight = Select(longIsLeft, upperStep.x, longStep.x);
    const Lanes lowerRight = Select(longIsLeft, lowerStep.x, longStep.x);
    const __m128 lowerRows = _mm_cvtepi32_ps(_mm_sub_epi32(lastRow, m));
    const Lanes leftBottomX = _mm_add_epi32(leftMiddle.x, TimesSmall(lowerRows, lowerLeft.x));
    const Lanes rightBottomX = _mm_add_epi32(rightMiddle.x, TimesSmall(lowerRows, lowerRight));
    const Lanes distance = Larger(
        Larger(_mm_sub_epi32(rightTopX, leftTop.x), _mm_sub_epi32(rightMiddle.x, leftMiddle.x)),
        _mm_sub_epi32(rightBottomX, leftBottomX));
    const Lanes reach = Smaller(_mm_add_epi32(_mm_srai_epi32(distance, 8), _mm_set1_epi32(1)),
                                _mm_set1_epi32(kSpanPixels - 1));

    PhongTrianglePlan* const four = plans + n;
    StoreGroup(four, 0, a.y, m, Select(drawn, lastRow, _mm_set1_epi32(-1)), reach);
    StoreGroup(four, 1, leftTop.x, leftTop.u, leftTop.v, rightTopX);
    StoreGroup(four, 2, upperLeft.x, upperLeft.u, upperLeft.v, upperRight);
    StoreGroup(four, 3, lowerLeft.x, lowerLeft.u, lowerLeft.v, lowerRight);
    StoreGroup(four, 4, leftMiddle.u, leftMiddle.v, du, dv);
  }
#else
  PlanPhongTrianglesPlain(faces, order, count, xs, ys, us, vs, plans);
#endif
}
