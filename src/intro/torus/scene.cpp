// The torus scene: colour ramp, then 260 frames of the torus turning about three axes, each
// rotated, projected, culled, sorted far to near and filled off-screen, then shown at the retrace.
// Intro layer.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <utility>

#include "intro/display/primitives.h"
#include "intro/sequencer/program.h"
#include "intro/torus/divide.h"
#include "intro/torus/torus.h"

uint8_t AngleA = 0;
uint8_t AngleB = 0;
uint8_t AngleC = 0;
int16_t ProjectionScale = 0;
int16_t ScreenX[kTorusVertices + 1];
int16_t ScreenY[kTorusVertices + 1];
int16_t DepthZ[kTorusVertices + 1];
int16_t MapU[kTorusVertices + 1];
int16_t MapV[kTorusVertices + 1];
int16_t VisibleFaces[kTorusFaces + 1];
int16_t FaceDepth[kTorusFaces + 1];
int16_t VisibleCount = 0;

namespace {

constexpr int16_t kTorusFrames = 260;
constexpr int16_t kViewDistance = 468;  // moves the torus in front of the eye: z + 468 is 248..688

}  // namespace

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a1, uint8_t a2, uint8_t a3) {
  const int32_t s1 = SineTable[a1], c1 = CosineTable[a1];
  const int32_t s2 = SineTable[a2], c2 = CosineTable[a2];
  const int32_t s3 = SineTable[a3], c3 = CosineTable[a3];
  // Division, not a shift: negative products round toward zero.
  const int16_t y1 = static_cast<int16_t>((c1 * y - s1 * z) / 128);
  const int16_t z1 = static_cast<int16_t>((s1 * y + c1 * z) / 128);
  const int16_t x2 = static_cast<int16_t>((c2 * x + s2 * z1) / 128);
  z = static_cast<int16_t>((c2 * z1 - s2 * x) / 128);
  x = static_cast<int16_t>((c3 * x2 - s3 * y1) / 128);
  y = static_cast<int16_t>((s3 * x2 + c3 * y1) / 128);
}

namespace {

#if defined(__SSE2__)
// Eight 16-bit coordinates a and b turned into (ca × a + cb × b) div 128, each stored as 16 bits:
// one turned coordinate of RotatePoint for eight points at once. The products and their sum are
// the 32-bit values RotatePoint forms; the division rounds toward zero as there.
__m128i TurnEight(__m128i a, __m128i b, int32_t ca, int32_t cb) {
  const __m128i factors = _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(cb) << 16) | (static_cast<uint32_t>(ca) & 0xFFFF)));
  auto divide = [](__m128i sum) {
    const __m128i toward = _mm_srli_epi32(_mm_srai_epi32(sum, 31), 25);  // 127 below zero
    const __m128i quotient = _mm_srai_epi32(_mm_add_epi32(sum, toward), 7);
    return _mm_srai_epi32(_mm_slli_epi32(quotient, 16), 16);  // its low 16 bits, sign-extended
  };
  const __m128i low = divide(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors));
  const __m128i high = divide(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors));
  return _mm_packs_epi32(low, high);  // nothing saturates: every value already fits 16 bits
}
#endif

// RotatePoint for points first..last of three coordinate arrays, in place: eight at a time by
// TurnEight, the rest by RotatePoint itself. TransformVerticesPlain turns every point by
// RotatePoint.
void RotatePoints(int16_t* xs, int16_t* ys, int16_t* zs, int first, int last, uint8_t a1,
                  uint8_t a2, uint8_t a3) {
  int i = first;
#if defined(__SSE2__)
  const int32_t s1 = SineTable[a1], c1 = CosineTable[a1];
  const int32_t s2 = SineTable[a2], c2 = CosineTable[a2];
  const int32_t s3 = SineTable[a3], c3 = CosineTable[a3];
  for (; i + 7 <= last; i += 8) {
    auto load = [i](const int16_t* values) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    };
    const __m128i x = load(xs), y = load(ys), z = load(zs);
    const __m128i y1 = TurnEight(y, z, c1, -s1);
    const __m128i z1 = TurnEight(y, z, s1, c1);
    const __m128i x2 = TurnEight(x, z1, c2, s2);
    const __m128i z2 = TurnEight(z1, x, c2, -s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + i), TurnEight(x2, y1, c3, -s3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + i), TurnEight(x2, y1, s3, c3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(zs + i), z2);
  }
#endif
  for (; i <= last; ++i) RotatePoint(xs[i], ys[i], zs[i], a1, a2, a3);
}

int16_t TurnedX[kTorusVertices + 1];
int16_t TurnedY[kTorusVertices + 1];
int16_t TurnedZ[kTorusVertices + 1];

#if defined(__SSE2__)
// The projection of vertices i..i + 7 as TransformVertices writes it, in single precision: while
// every dividend is below 2^24 and no depth is 0, each truncated quotient is the integer one (the
// rounded quotient never reaches the next whole number). Returns false, writing nothing, when a
// vertex is outside those bounds; the torus' own never are.
bool ProjectEight(int i) {
  auto load = [i](const int16_t* values) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
  };
  const __m128i x = load(TurnedX), y = load(TurnedY);
  const __m128i z = _mm_add_epi16(load(TurnedZ), _mm_set1_epi16(kViewDistance));
  const __m128i scale = _mm_set1_epi16(ProjectionScale);
  // 32-bit products of 16-bit values, four lanes at a time.
  auto times = [](__m128i a, __m128i b, bool high) {
    const __m128i low16 = _mm_mullo_epi16(a, b), high16 = _mm_mulhi_epi16(a, b);
    return high ? _mm_unpackhi_epi16(low16, high16) : _mm_unpacklo_epi16(low16, high16);
  };
  auto widen = [](__m128i a, bool high) {
    return _mm_srai_epi32(high ? _mm_unpackhi_epi16(a, a) : _mm_unpacklo_epi16(a, a), 16);
  };
  auto magnitude = [](__m128i n) {
    const __m128i sign = _mm_srai_epi32(n, 31);
    return _mm_sub_epi32(_mm_xor_si128(n, sign), sign);
  };
  const __m128i limit = _mm_set1_epi32((1 << 24) - 1);
  __m128i outside = _mm_cmpeq_epi16(z, _mm_setzero_si128());
  __m128i columns[2], rows[2];
  for (int half = 0; half < 2; ++half) {
    const bool high = half == 1;
    const __m128i nx = times(x, scale, high);
    const __m128i yScaled = times(y, scale, high);
    // y * scale * 83 as the 32-bit register forms it: 64 + 16 + 2 + 1 times.
    const __m128i ny83 =
        _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(yScaled, 6), _mm_slli_epi32(yScaled, 4)),
                      _mm_add_epi32(_mm_slli_epi32(yScaled, 1), yScaled));
    outside = _mm_or_si128(outside, _mm_packs_epi32(_mm_cmpgt_epi32(magnitude(nx), limit),
                                                    _mm_cmpgt_epi32(magnitude(ny83), limit)));
    const __m128 depth = _mm_cvtepi32_ps(widen(z, high));
    const __m128i rowsSquashed =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(ny83), _mm_set1_ps(100.0F)));
    columns[half] = _mm_add_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(nx), depth)),
                                  _mm_set1_epi32(160));
    rows[half] = _mm_add_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(rowsSquashed), depth)),
                               _mm_set1_epi32(100));
  }
  if (_mm_movemask_epi8(outside) != 0) return false;
  auto low16 = [](__m128i a) { return _mm_srai_epi32(_mm_slli_epi32(a, 16), 16); };
  auto store = [i](int16_t* values, __m128i eight) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), eight);
  };
  store(ScreenX, _mm_packs_epi32(low16(columns[0]), low16(columns[1])));
  store(ScreenY, _mm_packs_epi32(low16(rows[0]), low16(rows[1])));
  store(DepthZ, z);
  return true;
}
#endif

// The projection of turned vertex i, as designed.
void ProjectVertex(int i) {
  const int16_t x = TurnedX[i], y = TurnedY[i];
  const auto z = static_cast<int16_t>(TurnedZ[i] + kViewDistance);
  ScreenX[i] = static_cast<int16_t>(TruncatingDivide(x * ProjectionScale, z) + 160);
  // Rows are 83/100 of a column high on the 4:3 screen; the two divisions keep this order.
  ScreenY[i] = static_cast<int16_t>(TruncatingDivide((y * ProjectionScale * 83) / 100, z) + 100);
  DepthZ[i] = z;
}

// The mesh's vertices, or its vertex normals, into TurnedX, TurnedY and TurnedZ.
void CopyToTurned(const int16_t* xs, const int16_t* ys, const int16_t* zs, int last) {
  std::copy(xs + 1, xs + last + 1, TurnedX + 1);
  std::copy(ys + 1, ys + last + 1, TurnedY + 1);
  std::copy(zs + 1, zs + last + 1, TurnedZ + 1);
}

// The turned normals as PhongMap positions.
void StoreMapPositions(int last) {
  for (int i = 1; i <= last; ++i) {
    MapU[i] = static_cast<int16_t>(TurnedX[i] + 128);
    MapV[i] = static_cast<int16_t>(TurnedY[i] + 128);
  }
}

}  // namespace

// TransformVerticesPlain with the points turned and projected eight at a time where SSE2 has it.
void TransformVertices() {
  const TorusMeshRecord& mesh = TorusMesh;
  const int last = mesh.VertexCount;
  CopyToTurned(mesh.VertexX, mesh.VertexY, mesh.VertexZ, last);
  RotatePoints(TurnedX, TurnedY, TurnedZ, 1, last, AngleA, AngleB, AngleC);
  int projected = 1;
#if defined(__SSE2__)
  while (projected + 7 <= last && ProjectEight(projected)) projected += 8;
#endif
  for (int i = projected; i <= last; ++i) ProjectVertex(i);
  CopyToTurned(mesh.VertexNormalX, mesh.VertexNormalY, mesh.VertexNormalZ, last);
  RotatePoints(TurnedX, TurnedY, TurnedZ, 1, last, AngleA, AngleB, AngleC);
  StoreMapPositions(last);
}

void TransformVerticesPlain() {
  const TorusMeshRecord& mesh = TorusMesh;
  const int last = mesh.VertexCount;
  CopyToTurned(mesh.VertexX, mesh.VertexY, mesh.VertexZ, last);
  for (int i = 1; i <= last; ++i) {
    RotatePoint(TurnedX[i], TurnedY[i], TurnedZ[i], AngleA, AngleB, AngleC);
    ProjectVertex(i);
  }
  CopyToTurned(mesh.VertexNormalX, mesh.VertexNormalY, mesh.VertexNormalZ, last);
  for (int i = 1; i <= last; ++i) {
    RotatePoint(TurnedX[i], TurnedY[i], TurnedZ[i], AngleA, AngleB, AngleC);
  }
  StoreMapPositions(last);
}

void CullFaces() {
  const TorusMeshRecord& mesh = TorusMesh;
  VisibleCount = 0;
  for (int f = 1; f <= mesh.FaceCount; ++f) {
    const TorusFace& face = mesh.Faces[f];
    // 16-bit arithmetic throughout, as the sign test was written; edge-on faces (0) are dropped.
    const int16_t ax = static_cast<int16_t>(ScreenX[face.V3] - ScreenX[face.V1]);
    const int16_t ay = static_cast<int16_t>(ScreenY[face.V2] - ScreenY[face.V1]);
    const int16_t bx = static_cast<int16_t>(ScreenX[face.V2] - ScreenX[face.V1]);
    const int16_t by = static_cast<int16_t>(ScreenY[face.V3] - ScreenY[face.V1]);
    const int16_t d =
        static_cast<int16_t>(static_cast<int16_t>(ax * ay) - static_cast<int16_t>(bx * by));
    if (d > 0) {
      ++VisibleCount;
      VisibleFaces[VisibleCount] = static_cast<int16_t>(f);
      FaceDepth[VisibleCount] =
          static_cast<int16_t>(DepthZ[face.V1] + DepthZ[face.V2] + DepthZ[face.V3]);
    }
  }
}

void QuickSortFacesPlain(int16_t l, int16_t r) {
  // An empty range would take its pivot from outside the list and let the scans run off it.
  if (l > r) return;
  int16_t i = l;
  int16_t j = r;
  const int16_t p = FaceDepth[(l + r) / 2];
  do {
    while (FaceDepth[i] > p) ++i;
    while (p > FaceDepth[j]) --j;
    if (i <= j) {
      std::swap(FaceDepth[i], FaceDepth[j]);
      std::swap(VisibleFaces[i], VisibleFaces[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) QuickSortFacesPlain(l, j);
  if (i < r) QuickSortFacesPlain(i, r);
}

#if defined(__SSE2__)
namespace {

// The sort runs on a copy of the list with unused keys on either side, so that the scans can
// compare eight keys at a time, and the stops of a short range be marked sixteen at a time, without
// reading outside it. Each scan still stops exactly where the one-key-at-a-time scan stops: always
// inside the range, at the first key that ends it.
constexpr int kScanWidth = 8;
constexpr int kMarkWidth = 16;
int16_t SortKeys[kScanWidth + kTorusFaces + 1 + kMarkWidth];
int16_t SortFaces[kTorusFaces + 1];
int16_t* const Keys = SortKeys + kScanWidth;  // list positions 0..320, as in FaceDepth

// The first position from i on whose key is not larger than p.
int ScanUp(int i, int16_t p) {
  const __m128i pivot = _mm_set1_epi16(p);
  for (;; i += kScanWidth) {
    const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + i));
    const int stops = ~_mm_movemask_epi8(_mm_cmpgt_epi16(keys, pivot)) & 0xFFFF;
    if (stops != 0) return i + __builtin_ctz(static_cast<unsigned>(stops)) / 2;
  }
}

// The last position from j down whose key is not smaller than p.
int ScanDown(int j, int16_t p) {
  const __m128i pivot = _mm_set1_epi16(p);
  for (;; j -= kScanWidth) {
    const int first = j - (kScanWidth - 1);
    const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + first));
    const int stops = ~_mm_movemask_epi8(_mm_cmpgt_epi16(pivot, keys)) & 0xFFFF;
    if (stops != 0) return first + (31 - __builtin_clz(static_cast<unsigned>(stops))) / 2;
  }
}

void SortRange(int l, int r);

// The quicksort's recursion into positions l..r. Two keys are settled at once: the partition
// exchanges them when the second is not smaller than the first, equal keys included.
void SortPart(int l, int r) {
  if (r - l == 1) {
    if (Keys[r] >= Keys[l]) {
      std::swap(Keys[l], Keys[r]);
      std::swap(SortFaces[l], SortFaces[r]);
    }
  } else if (l < r) {
    SortRange(l, r);
  }
}

// A range of up to 62 keys, short enough for one word of stops with a place on either side.
constexpr int kShortRange = 62;

// The partition of a short range l..r, with the scans read off two words of stops: bit k + 1
// stands for position l + k, the upward scan's word holding the positions whose key is not larger
// than the pivot, the downward scan's those whose key is not smaller. Between the two scan
// positions the keys are still the ones the range started with: each exchange leaves a key that
// stops the upward scan just past the downward scan's position and one that stops the downward
// scan just before the upward one's. So each scan stops at its next stop from the start, or there,
// whichever comes first; a stop once used is taken off its word. Returns the positions where the
// scans ended, as the written steps leave i and j.
std::pair<int, int> PartitionShort(int l, int r) {
  const int n = r - l + 1;
  const int16_t p = Keys[(l + r) / 2];
  uint64_t upStops = 0, downStops = 0;
  const __m128i pivot = _mm_set1_epi16(p);
  for (int k = 0; k < n; k += kMarkWidth) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + l + k));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + l + k + 8));
    const auto larger = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpgt_epi16(low, pivot), _mm_cmpgt_epi16(high, pivot))));
    const auto smaller = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpgt_epi16(pivot, low), _mm_cmpgt_epi16(pivot, high))));
    upStops |= static_cast<uint64_t>(~larger & 0xFFFF) << (k + 1);
    downStops |= static_cast<uint64_t>(~smaller & 0xFFFF) << (k + 1);
  }
  // Bits past the range's end came from keys beyond it; then the stops past either end.
  const uint64_t inRange = (uint64_t{2} << n) - 1;
  upStops = (upStops & inRange) | uint64_t{1} << (n + 1);
  downStops = (downStops & inRange) | 1;
  int i = 1, j = n;  // as bit numbers
  for (;;) {
    const int up = std::min(std::countr_zero(upStops), j + 1);
    const int downBit = 63 - std::countl_zero(downStops);
    const int down = std::max(downBit, i - 1);
    if (up > down) {
      i = up;
      j = down;
      break;
    }
    std::swap(Keys[l + up - 1], Keys[l + down - 1]);
    std::swap(SortFaces[l + up - 1], SortFaces[l + down - 1]);
    upStops &= upStops - 1;
    downStops &= ~(uint64_t{1} << downBit);
    i = up + 1;
    j = down - 1;
    if (i > j) break;
  }
  return {l + i - 1, l + j - 1};
}

void SortRange(int l, int r) {
  if (r - l + 1 <= kShortRange) {
    const auto [i, j] = PartitionShort(l, r);
    SortPart(l, j);
    SortPart(i, r);
    return;
  }
  int i = l;
  int j = r;
  const int16_t p = Keys[(l + r) / 2];
  do {
    i = ScanUp(i, p);
    j = ScanDown(j, p);
    if (i <= j) {
      std::swap(Keys[i], Keys[j]);
      std::swap(SortFaces[i], SortFaces[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  SortPart(l, j);
  SortPart(i, r);
}

}  // namespace
#endif

// QuickSortFacesPlain on a padded copy of the list, its scans eight keys at a time and its short
// ranges partitioned from words of stops; without SSE2, QuickSortFacesPlain itself.
void QuickSortFaces(int16_t l, int16_t r) {
#if defined(__SSE2__)
  if (l > r) return;
  std::copy(FaceDepth + l, FaceDepth + r + 1, Keys + l);
  std::copy(VisibleFaces + l, VisibleFaces + r + 1, SortFaces + l);
  SortRange(l, r);
  std::copy(Keys + l, Keys + r + 1, FaceDepth + l);
  std::copy(SortFaces + l, SortFaces + r + 1, VisibleFaces + l);
#else
  QuickSortFacesPlain(l, r);
#endif
}

void SortVisibleFaces(int16_t n) { QuickSortFaces(1, n); }

namespace {

constexpr int kPlanSlack = 3;  // the plans are worked out four at a time
PhongTrianglePlan FacePlans[kTorusFaces + kPlanSlack];

}  // namespace

void DrawVisibleFaces() {
  // Every triangle is worked out before any is drawn, four at a time: the corner order, the
  // divisions and the choice of sides then take no jump that depends on the triangle.
  PlanPhongTriangles(TorusMesh.Faces, VisibleFaces + 1, VisibleCount, ScreenX, ScreenY, MapU, MapV,
                     FacePlans);
  for (int n = 0; n < VisibleCount; ++n) DrawPlannedTriangle(FacePlans[n], PhongMap);
}

void DrawVisibleFacesPlain() {
  PlanPhongTrianglesPlain(TorusMesh.Faces, VisibleFaces + 1, VisibleCount, ScreenX, ScreenY, MapU,
                          MapV, FacePlans);
  for (int n = 0; n < VisibleCount; ++n) DrawPlannedTrianglePlain(FacePlans[n], PhongMap);
}

void ComposeTorusFrame() {
  ClearBuffer(ScreenBuffer);
  TransformVertices();
  CullFaces();
  SortVisibleFaces(VisibleCount);
  DrawVisibleFaces();  // farthest first: nearer faces paint over them
}

void ComposeTorusFramePlain() {
  ClearBuffer(ScreenBuffer);
  TransformVerticesPlain();
  CullFaces();
  QuickSortFacesPlain(1, VisibleCount);
  DrawVisibleFacesPlain();
}

void TorusScene() {
  // Index i gets red i, green 10 + Round(i / 1.4), blue 20 + Round(i / 1.6), halves rounding up,
  // straight into the DAC: Palette keeps the black of the fade before.
  for (int i = 1; i <= 63; ++i) {
    SetDacEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                static_cast<uint8_t>(10 + (10 * i + 7) / 14),
                static_cast<uint8_t>(20 + (5 * i + 4) / 8));
  }

  ProjectionScale = 150;
  AngleA = 0;
  AngleB = 0;
  AngleC = 0;
  for (int16_t frame = 0; frame < kTorusFrames; ++frame) {
    ComposeTorusFrame();
    AngleA = static_cast<uint8_t>(AngleA + 2);
    AngleB = static_cast<uint8_t>(AngleB + 255);  // one step back
    AngleC = static_cast<uint8_t>(AngleC + 1);
    ShowScreenBuffer();
    CheckEscape();
  }
}
