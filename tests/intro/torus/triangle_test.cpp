// The phong-mapped triangle filler on shapes that break fillers, on the worked triangles, and on
// triangles that leave the screen or the filler's tables. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;  // the background; the cases keep their map positions off 238
constexpr int kGuard = 4096;          // bytes either side of the screen that must stay as they are

struct Vertex {
  int16_t x, y, u, v;
};
struct Triangle {
  Vertex a, b, c;
};
struct Span {
  int first, last;  // columns, both drawn; first > last: an empty row
};

// A screen with guard bands, and two maps that name each pixel's map column and row: drawing with
// each gives the (u, v) that every pixel took.
class TriangleTest : public ::testing::Test {
 protected:
  TriangleTest() : memory_(64000 + 2 * kGuard, kUntouched), columns_(65536), rows_(65536) {
    for (int offset = 0; offset < 65536; ++offset) {
      columns_[offset] = static_cast<uint8_t>(offset & 0xFF);
      rows_[offset] = static_cast<uint8_t>(offset >> 8);
    }
  }
  void SetUp() override { ScreenBuffer = memory_.data() + kGuard; }
  void TearDown() override { ScreenBuffer = nullptr; }

  void Draw(const Triangle& t, const uint8_t* map) {
    DrawPhongTriangle(t.a.x, t.a.y, t.a.u, t.a.v, t.b.x, t.b.y, t.b.u, t.b.v, t.c.x, t.c.y, t.c.u,
                      t.c.v, map);
  }
  void Clear() { std::fill(memory_.begin(), memory_.end(), kUntouched); }
  uint8_t Pixel(int x, int y) const { return ScreenBuffer[y * 320 + x]; }

  // Draws `t` with both naming maps and returns the map position of every pixel (-1: untouched).
  struct MapPosition {
    int u = -1, v = -1;
  };
  std::vector<MapPosition> PositionsOf(const Triangle& t) {
    std::vector<MapPosition> positions(64000);
    Clear();
    Draw(t, columns_.data());
    std::vector<uint8_t> column(ScreenBuffer, ScreenBuffer + 64000);
    Clear();
    Draw(t, rows_.data());
    for (int i = 0; i < 64000; ++i) {
      // 0xEE is a map column and row too; a pixel is drawn when the column pass or the row pass
      // changed it, or when both read 0xEE, which the cases below avoid.
      if (column[i] != kUntouched || ScreenBuffer[i] != kUntouched) {
        positions[i] = {column[i], ScreenBuffer[i]};
      }
    }
    return positions;
  }

  // The drawn columns of row y: one run, or an empty span; fails on a row with a gap.
  Span SpanOf(int y) const {
    int first = -1, last = -2;
    for (int x = 0; x < 320; ++x) {
      if (Pixel(x, y) == kUntouched) continue;
      if (first < 0) first = x;
      EXPECT_TRUE(last < 0 || last == x - 1) << "gap in row " << y;
      last = x;
    }
    return first < 0 ? Span{1, 0} : Span{first, last};
  }

  // Rows `firstRow` onward must hold exactly `spans`; every other row of the screen stays
  // untouched.
  void ExpectRows(int firstRow, const std::vector<Span>& spans) const {
    for (int y = 0; y < 200; ++y) {
      const Span got = SpanOf(y);
      const int n = y - firstRow;
      if (n >= 0 && n < static_cast<int>(spans.size()) && spans[n].first <= spans[n].last) {
        EXPECT_EQ(got.first, spans[n].first) << "row " << y;
        EXPECT_EQ(got.last, spans[n].last) << "row " << y;
      } else {
        EXPECT_GT(got.first, got.last) << "row " << y << " should be empty";
      }
    }
  }

  bool GuardsIntact() const {
    return std::all_of(memory_.begin(), memory_.begin() + kGuard,
                       [](uint8_t b) { return b == kUntouched; }) &&
           std::all_of(memory_.end() - kGuard, memory_.end(),
                       [](uint8_t b) { return b == kUntouched; });
  }

  std::vector<uint8_t> memory_;
  std::vector<uint8_t> columns_;
  std::vector<uint8_t> rows_;
};

using FillerTest = TriangleTest;

const Triangle kWorked{{20, 10, 100, 100}, {30, 14, 140, 100}, {16, 18, 100, 132}};

TEST_F(FillerTest, WorkedTriangleRowsAndOffsetTable) {
  const std::vector<MapPosition> at = PositionsOf(kWorked);
  const std::array<int16_t, 13> offsets{0,     -509,  -762,  -1015, -1523, -1776, -2029,
                                        -2537, -2790, -3043, -3551, -3804, -4057};
  for (int j = 0; j < 13; ++j) EXPECT_EQ(SpanOffsetTable[j], offsets[j]) << "entry " << j;

  ExpectRows(
      10,
      {{20, 20}, {19, 22}, {19, 25}, {18, 27}, {18, 30}, {17, 26}, {17, 23}, {16, 19}, {16, 16}});
  EXPECT_EQ(at[11 * 320 + 20].u, 103);
  EXPECT_EQ(at[11 * 320 + 20].v, 102);
  EXPECT_EQ(at[14 * 320 + 30].u, 139);
  EXPECT_EQ(at[14 * 320 + 30].v, 100);
  EXPECT_EQ(at[10 * 320 + 20].u, 100);  // the top corner takes its own map position
  EXPECT_EQ(at[10 * 320 + 20].v, 100);
}

TEST_F(FillerTest, EveryOrderOfTheCornersGivesTheSamePicture) {
  Draw(kWorked, columns_.data());
  const std::vector<uint8_t> expected(ScreenBuffer, ScreenBuffer + 64000);
  std::array<Vertex, 3> corners{kWorked.a, kWorked.b, kWorked.c};
  std::sort(corners.begin(), corners.end(),
            [](const Vertex& p, const Vertex& q) { return p.y < q.y; });
  do {
    Clear();
    Draw({corners[0], corners[1], corners[2]}, columns_.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ScreenBuffer))
        << "corner order y " << corners[0].y << ", " << corners[1].y << ", " << corners[2].y;
  } while (std::next_permutation(corners.begin(), corners.end(),
                                 [](const Vertex& p, const Vertex& q) { return p.y < q.y; }));
}

TEST_F(FillerTest, FlatTopStartsFromItsLeftCorner) {
  const Triangle flatTop{{25, 5, 10, 10}, {15, 5, 50, 10}, {20, 9, 30, 50}};
  const std::vector<MapPosition> at = PositionsOf(flatTop);
  ExpectRows(5, {{15, 25}, {16, 23}, {17, 22}, {18, 21}, {20, 20}});
  // du = -1023, dv = 0 from the left corner (u 50) on row 5.
  const std::array<int16_t, 4> offsets{0, -4, -8, -12};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(SpanOffsetTable[j], offsets[j]) << "entry " << j;
  EXPECT_EQ(SpanOffsetTable[10], -40);
  EXPECT_EQ(at[5 * 320 + 15].u, 50);
  EXPECT_EQ(at[5 * 320 + 25].u, 10);
  EXPECT_EQ(at[5 * 320 + 25].v, 10);
}

TEST_F(FillerTest, FlatBottomEndsOnItsMiddleRow) {
  const Triangle flatBottom{{10, 0, 0, 0}, {0, 5, 50, 0}, {20, 5, 0, 50}};
  PositionsOf(flatBottom);
  ExpectRows(0, {{10, 10}, {8, 12}, {6, 14}, {4, 16}, {2, 18}, {0, 20}});
}

TEST_F(FillerTest, OneRowRunsFromTheFirstToTheSecondCorner) {
  // All three y equal: the flat-top exchange orders the first two; the third plays no part.
  PositionsOf({{30, 7, 90, 20}, {10, 7, 10, 20}, {50, 7, 200, 20}});
  ExpectRows(7, {{10, 30}});
  const std::vector<MapPosition> at =
      PositionsOf({{30, 7, 90, 20}, {10, 7, 10, 20}, {50, 7, 200, 20}});
  EXPECT_EQ(at[7 * 320 + 10].u, 10);
  EXPECT_EQ(at[7 * 320 + 30].u,
            89);  // stepping truncated toward the first corner, not onto the end
}

TEST_F(FillerTest, OnePixelTriangle) {
  const std::vector<MapPosition> at = PositionsOf({{5, 6, 60, 70}, {5, 6, 61, 71}, {5, 6, 62, 72}});
  ExpectRows(6, {{5, 5}});
  // Equal x on the middle row: the short edge, which starts at the second corner, is the left side.
  EXPECT_EQ(at[6 * 320 + 5].u, 61);
  EXPECT_EQ(at[6 * 320 + 5].v, 71);
}

TEST_F(FillerTest, CrossedSidesLeaveTheirRowEmpty) {
  // The long edge lags behind its end by truncation while the short edge reaches it: on the last
  // row the left side lies right of the right side.
  PositionsOf({{10, 0, 0, 0}, {5, 1, 0, 0}, {11, 3, 0, 0}});
  ExpectRows(0, {{10, 10}, {5, 10}, {8, 10}, {1, 0}});
}

TEST_F(FillerTest, RowWiderThanTheMiddleRowUsesFurtherOffsets) {
  // Width 0 on the middle row (row 1), two pixels on row 2.
  const Triangle t{{20, 0, 100, 100}, {16, 1, 120, 90}, {6, 4, 100, 140}};
  const std::vector<MapPosition> at = PositionsOf(t);
  ExpectRows(0, {{20, 20}, {16, 16}, {12, 13}, {9, 9}, {6, 6}});
  EXPECT_EQ(SpanOffsetTable[1], 9944);  // (80, 129) - (120, 90) from the middle row's stepping
  EXPECT_EQ(at[2 * 320 + 12].u, 113);
  EXPECT_EQ(at[2 * 320 + 12].v, 106);
  EXPECT_EQ(at[2 * 320 + 13].u, 73);
  EXPECT_EQ(at[2 * 320 + 13].v, 145);
}

TEST_F(FillerTest, MapBytesAreWrittenAsTheyAre) {
  const std::vector<uint8_t> zeros(65536, 0);
  Draw(kWorked, zeros.data());
  EXPECT_EQ(Pixel(20, 10), 0);  // 0 is a colour like any other, not transparent
  EXPECT_EQ(Pixel(24, 14), 0);
}

TEST_F(FillerTest, NeighboursShareTheirEdgeAndTheLaterWins) {
  // A quad cut along its diagonal, which steps exactly one column a row: no pixel inside is
  // missed, and the diagonal belongs to the triangle drawn later.
  const std::vector<uint8_t> first(65536, 1), second(65536, 2);
  const Vertex p{40, 20, 0, 0}, q{100, 30, 0, 0}, r{90, 70, 0, 0}, s{30, 60, 0, 0};
  Draw({p, q, r}, first.data());
  Draw({p, r, s}, second.data());
  for (int y = 20; y <= 70; ++y) {
    const Span span = SpanOf(y);  // one run per row: no gap along the diagonal
    ASSERT_LE(span.first, span.last) << "row " << y;
    EXPECT_EQ(Pixel(40 + (y - 20), y), 2) << "diagonal, row " << y;
    if (y > 20 && y < 70) {
      EXPECT_EQ(Pixel(41 + (y - 20), y), 1) << "right of diagonal, row " << y;
    }
  }
}

// Triangles the torus never draws: corners on the screen's edges, off the screen, or taller than
// the tables. Nothing outside ScreenBuffer is written, and rows that fit are drawn as usual.
struct HostileCase {
  std::string name;
  Triangle triangle;
  std::vector<int> drawnRows;  // rows that must hold pixels
  std::vector<int> emptyRows;  // rows that must stay untouched
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTriangleTest : public TriangleTest,
                            public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTriangleTest, StaysInsideTheScreenBuffer) {
  const HostileCase& c = GetParam();
  const std::vector<uint8_t> map(65536, 1);
  Draw(c.triangle, map.data());
  EXPECT_TRUE(GuardsIntact());
  for (int y : c.drawnRows) EXPECT_LE(SpanOf(y).first, SpanOf(y).last) << "row " << y;
  for (int y : c.emptyRows) EXPECT_GT(SpanOf(y).first, SpanOf(y).last) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Triangles, HostileTriangleTest,
    ::testing::Values(
        // The lower short edge overshoots column 0 by less than a pixel: -1 after the logical
        // shift is a huge column, and that row's span would run far past the buffer.
        HostileCase{"LeftSideBelowColumnZero",
                    {{0, 0, 0, 0}, {10, 3, 0, 0}, {0, 4, 0, 0}},
                    {0, 1, 2, 3},
                    {4}},
        HostileCase{"MirroredAtColumn319",
                    {{319, 0, 0, 0}, {309, 3, 0, 0}, {319, 4, 0, 0}},
                    {0, 1, 2, 3, 4},
                    {}},
        HostileCase{"WholeScreenUpperLeft",
                    {{0, 0, 0, 0}, {319, 0, 255, 0}, {0, 199, 0, 255}},
                    {0, 100, 199},
                    {}},
        HostileCase{"WholeScreenLowerRight",
                    {{319, 0, 255, 0}, {319, 199, 255, 255}, {0, 199, 0, 255}},
                    {0, 100, 199},
                    {}},
        HostileCase{"BottomRightCornerPixel",
                    {{319, 199, 9, 9}, {319, 199, 9, 9}, {319, 199, 9, 9}},
                    {199},
                    {198}},
        HostileCase{"RowsAboveTheScreen",
                    {{50, -20, 0, 0}, {90, 10, 0, 0}, {10, 30, 0, 0}},
                    {0, 10, 29},
                    {31}},
        HostileCase{"RowsBelowTheScreen",
                    {{50, 180, 0, 0}, {90, 210, 0, 0}, {10, 230, 0, 0}},
                    {180, 199},
                    {179}},
        // Taller than the 201 rows of the tables, middle row inside them: rows past them left out.
        HostileCase{"TallerThanTheTables",
                    {{100, -150, 0, 0}, {160, 0, 0, 0}, {100, 300, 0, 0}},
                    {0, 50},
                    {51}},
        // Middle row beyond the tables: no choice of sides can be made, nothing is drawn.
        HostileCase{"MiddleRowBeyondTheTables",
                    {{100, -150, 0, 0}, {160, 100, 0, 0}, {100, 120, 0, 0}},
                    {},
                    {0, 100, 120}},
        // Row -1 ends inside the buffer but starts before it: left out like any row that would
        // write outside.
        HostileCase{"RowStartingBeforeTheBuffer",
                    {{316, -1, 0, 0}, {324, -1, 0, 0}, {320, 3, 0, 0}},
                    {0, 3},
                    {}},
        HostileCase{"SpanPastTheEndOfTheLastRow",
                    {{319, 198, 0, 0}, {400, 199, 0, 0}, {250, 199, 0, 0}},
                    {198},
                    {199}},
        // Still inside the buffer: the row runs on into the start of the next, as written.
        HostileCase{"SpanPastTheRightEdgeRunsIntoTheNextRow",
                    {{319, 100, 0, 0}, {330, 101, 0, 0}, {310, 101, 0, 0}},
                    {100, 101, 102},
                    {103}},
        HostileCase{"SpanWiderThanTheOffsetTable",
                    {{0, 5, 0, 0}, {600, 5, 0, 0}, {300, 6, 0, 0}},
                    {6},
                    {5}},
        HostileCase{"NegativeColumns",
                    {{-50, 10, 0, 0}, {-10, 20, 0, 0}, {-30, 40, 0, 0}},
                    {},
                    {10, 20, 40}},
        HostileCase{"Int16Extremes",
                    {{-32768, -32768, -32768, 32767},
                     {32767, 32767, 32767, -32768},
                     {-32768, 32767, 32767, 32767}},
                    {},
                    {}},
        HostileCase{"Int16ExtremesOnOneRow",
                    {{-32768, 100, -32768, -32768}, {32767, 100, 32767, 32767}, {0, 100, 0, 0}},
                    {},
                    {100}},
        HostileCase{"MapPositionsFarOutside",
                    {{10, 10, -30000, 30000}, {200, 60, 30000, -30000}, {40, 150, 32767, -32768}},
                    {10, 60, 149},
                    {}}),
    [](const ::testing::TestParamInfo<HostileCase>& c) { return c.param.name; });

// The plans worked out four at a time, as the torus draws them, against the plans of one triangle
// at a time (PlanPhongTrianglesPlain), on triangles of every kind: columns and map positions
// anywhere in 16 bits, on the screen, torus-sized, with corners sharing rows, narrow with far-apart
// map positions, and taller than the tables. A count that is no multiple of four leaves the last
// group part empty.
TEST(PlanTest, FourAtATimeMatchesOneAtATime) {
  std::mt19937 random(2026);
  auto between = [&random](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  std::vector<int16_t> xs{0}, ys{0}, us{0}, vs{0};
  std::vector<TorusFace> faces{{0, 0, 0}};
  auto add = [&](int16_t x, int16_t y, int16_t u, int16_t v) {
    xs.push_back(x);
    ys.push_back(y);
    us.push_back(u);
    vs.push_back(v);
    return static_cast<int16_t>(xs.size() - 1);
  };
  for (int n = 0; n < 6001; ++n) {
    const int kind = n % 6;
    const int16_t baseX = between(-20, 340), baseY = between(-20, 220);
    std::array<int16_t, 3> corner{};
    for (int16_t& number : corner) {
      switch (kind) {
        case 0:  // columns and map positions anywhere in 16 bits
          number = add(between(-32768, 32767), between(-150, 150), between(-32768, 32767),
                       between(-32768, 32767));
          break;
        case 1:  // on and around the screen, map positions inside the map
          number = add(between(-20, 340), between(-20, 220), between(0, 255), between(0, 255));
          break;
        case 2:  // torus-sized
          number =
              add(static_cast<int16_t>(baseX + between(-12, 12)),
                  static_cast<int16_t>(baseY + between(-12, 12)), between(8, 248), between(8, 248));
          break;
        case 3:  // corners sharing rows: flat tops and bottoms, single rows, single pixels
          number = add(between(-5, 5), static_cast<int16_t>(between(0, 1) * 3), between(0, 9),
                       between(0, 9));
          break;
        case 4:  // narrow, with map positions far apart: large steps across a short middle row
          number = add(static_cast<int16_t>(baseX + between(-2, 2)),
                       static_cast<int16_t>(baseY + between(-10, 10)), between(-32768, 32767),
                       between(-32768, 32767));
          break;
        default:  // taller than the tables
          number =
              add(between(-400, 400), between(-600, 600), between(-300, 300), between(-300, 300));
          break;
      }
    }
    faces.push_back({corner[0], corner[1], corner[2]});
  }
  std::vector<int16_t> order(faces.size() - 1);
  for (size_t n = 0; n < order.size(); ++n) order[n] = static_cast<int16_t>(n + 1);
  std::shuffle(order.begin(), order.end(), random);

  std::vector<PhongTrianglePlan> plans(order.size() + 3);
  PlanPhongTriangles(faces.data(), order.data(), static_cast<int>(order.size()), xs.data(),
                     ys.data(), us.data(), vs.data(), plans.data());
  std::vector<PhongTrianglePlan> plainPlans(order.size());
  PlanPhongTrianglesPlain(faces.data(), order.data(), static_cast<int>(order.size()), xs.data(),
                          ys.data(), us.data(), vs.data(), plainPlans.data());
  std::array<int, 6> drawn{};  // by kind
  int notDrawn = 0;
  for (size_t n = 0; n < order.size(); ++n) {
    const PhongTrianglePlan& one = plainPlans[n];
    if (one.lastRow < 0) {
      EXPECT_EQ(plans[n].lastRow, -1) << "triangle " << n;
      ++notDrawn;
      continue;
    }
    ++drawn[(order[n] - 1) % 6];
    ASSERT_EQ(std::memcmp(&plans[n], &one, sizeof one), 0)
        << "triangle " << n << " of face " << order[n];
  }
  for (int kind = 0; kind < 6; ++kind) EXPECT_GT(drawn[kind], 100) << "kind " << kind;
  EXPECT_GT(notDrawn, 100);  // middle rows beyond the tables
}

}  // namespace
