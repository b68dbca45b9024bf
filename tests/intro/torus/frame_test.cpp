// The torus frame: point rotation, the depth sort, the first frame's transform and cull, and what
// holds over all 260 frames of the turning torus. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "support/torus_fixture.h"

namespace {

using TorusFrameTest = tests::TorusTest;

struct RotateCase {
  std::string name;
  std::array<int16_t, 3> point;
  std::array<uint8_t, 3> angles;
  std::array<int16_t, 3> expected;
};

void PrintTo(const RotateCase& c, std::ostream* os) { *os << c.name; }

class RotatePointTest : public TorusFrameTest, public ::testing::WithParamInterface<RotateCase> {};

TEST_P(RotatePointTest, TurnsAboutXThenYThenZ) {
  const RotateCase& c = GetParam();
  int16_t x = c.point[0], y = c.point[1], z = c.point[2];
  RotatePoint(x, y, z, c.angles[0], c.angles[1], c.angles[2]);
  EXPECT_EQ((std::array{x, y, z}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, RotatePointTest,
    ::testing::Values(
        RotateCase{"NoTurn", {-123, 45, 67}, {0, 0, 0}, {-123, 45, 67}},
        // CosineTable[64] is -1 and SineTable[64] 128: a quarter turn falls just short.
        RotateCase{"QuarterTurnAboutX", {-7, 3, -1}, {64, 0, 0}, {-7, 0, 3}},
        RotateCase{"AllThreeAxes", {100, 50, 25}, {10, 20, 30}, {49, 101, -15}},
        // -3 div 128 is 0 where a shift would give -1, in each of the three turns.
        RotateCase{"NegativeProductAboutX", {0, -1, 0}, {1, 0, 0}, {0, -1, 0}},
        RotateCase{"NegativeProductAboutY", {5, 0, 0}, {0, 1, 0}, {5, 0, 0}},
        RotateCase{"NegativeProductAboutZ", {0, 5, 0}, {0, 0, 1}, {0, 5, 0}}),
    [](const ::testing::TestParamInfo<RotateCase>& c) { return c.param.name; });

class SortTest : public ::testing::Test {
 protected:
  void Load(const std::vector<int16_t>& keys) {
    for (size_t n = 0; n < keys.size(); ++n) {
      FaceDepth[n + 1] = keys[n];
      VisibleFaces[n + 1] = static_cast<int16_t>(n + 1);
    }
  }
  std::vector<int16_t> Faces(int n) const {
    return std::vector<int16_t>(VisibleFaces + 1, VisibleFaces + 1 + n);
  }
  std::vector<int16_t> Keys(int n) const {
    return std::vector<int16_t>(FaceDepth + 1, FaceDepth + 1 + n);
  }
};

TEST_F(SortTest, EqualKeysComeOutInTheQuicksortsOwnOrder) {
  // Worked through the partition steps by hand; a stable sort would give 1, 3, 5, 2, 4.
  Load({5, 3, 5, 3, 5});
  SortVisibleFaces(5);
  EXPECT_EQ(Keys(5), (std::vector<int16_t>{5, 5, 5, 3, 3}));
  EXPECT_EQ(Faces(5), (std::vector<int16_t>{3, 5, 1, 4, 2}));
}

TEST_F(SortTest, OrdersAFullListLargestFirst) {
  std::vector<int16_t> keys(320);
  std::mt19937 random(7);
  for (int16_t& key : keys) key = static_cast<int16_t>(248 * 3 + random() % 1200);
  Load(keys);
  SortVisibleFaces(320);
  std::vector<int16_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  EXPECT_EQ(Keys(320), sorted);
  for (int n = 1; n <= 320; ++n) {
    EXPECT_EQ(FaceDepth[n], keys[VisibleFaces[n] - 1]) << "position " << n << " lost its face";
  }
}

// The partition steps exactly as written, one key at a time, on a plain list.
void ReferenceQuicksort(std::vector<int16_t>& keys, std::vector<int16_t>& faces, int l, int r) {
  int i = l, j = r;
  const int16_t p = keys[(l + r) / 2];
  do {
    while (keys[i] > p) ++i;
    while (p > keys[j]) --j;
    if (i <= j) {
      std::swap(keys[i], keys[j]);
      std::swap(faces[i], faces[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) ReferenceQuicksort(keys, faces, l, j);
  if (i < r) ReferenceQuicksort(keys, faces, i, r);
}

TEST_F(SortTest, TiesEndWhereTheWrittenPartitionPutsThem) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(random() % 320);
    // Mostly few keys, ties everywhere; every fourth list nearly all different, as on the torus.
    const int distinct = 1 + static_cast<int>(random() % (round % 4 == 3 ? 3000 : 12));
    const int l = 1 + static_cast<int>(random() % n);
    const int r = l + static_cast<int>(random() % (n - l + 1));
    std::vector<int16_t> keys(n + 1), faces(n + 1);
    for (int k = 1; k <= n; ++k) {
      keys[k] = static_cast<int16_t>(-3 + static_cast<int>(random() % distinct) * 300);
      faces[k] = static_cast<int16_t>(k);
    }
    std::copy(keys.begin() + 1, keys.end(), FaceDepth + 1);
    std::copy(faces.begin() + 1, faces.end(), VisibleFaces + 1);
    QuickSortFaces(static_cast<int16_t>(l), static_cast<int16_t>(r));
    ReferenceQuicksort(keys, faces, l, r);
    ASSERT_TRUE(std::equal(keys.begin() + 1, keys.end(), FaceDepth + 1)) << "round " << round;
    ASSERT_TRUE(std::equal(faces.begin() + 1, faces.end(), VisibleFaces + 1)) << "round " << round;
  }
}

TEST_F(SortTest, EmptyAndSingleListsStayAsTheyAre) {
  // Stale keys above everything at position 0 would let an unguarded scan run off the list.
  std::fill(std::begin(FaceDepth), std::end(FaceDepth), int16_t{2000});
  FaceDepth[0] = 0;
  std::iota(std::begin(VisibleFaces), std::end(VisibleFaces), int16_t{0});
  FaceDepth[2] = 2100;
  SortVisibleFaces(0);
  EXPECT_EQ(FaceDepth[2], 2100);
  EXPECT_EQ(VisibleFaces[2], 2);
  SortVisibleFaces(1);
  EXPECT_EQ(FaceDepth[1], 2000);
  EXPECT_EQ(FaceDepth[2], 2100);
  EXPECT_EQ(VisibleFaces[1], 1);
}

TEST_F(TorusFrameTest, TransformTurnsEveryPointAsRotatePointDoes) {
  // Coordinates over the whole 16-bit range, where the turned values wrap when stored as 16 bits
  // and the projection divides far outside the torus' own depths; every fourth round keeps them
  // within 770, where the projected rows' dividends come up to 2^24.
  std::mt19937 random(5);
  auto any = [&random] { return static_cast<int16_t>(random() & 0xFFFF); };
  for (int round = 0; round < 20; ++round) {
    auto coordinate = [&] {
      return round % 4 == 3 ? static_cast<int16_t>(random() % 1541 - 770) : any();
    };
    AngleA = static_cast<uint8_t>(random());
    AngleB = static_cast<uint8_t>(random());
    AngleC = static_cast<uint8_t>(random());
    std::vector<std::array<int16_t, 5>> expected(kTorusVertices + 1);
    for (int i = 1; i <= kTorusVertices; ++i) {
      int16_t x, y, z;
      do {
        x = TorusMesh.VertexX[i] =
            round % 2 ? coordinate() : static_cast<int16_t>(random() % 512 - 256);
        y = TorusMesh.VertexY[i] = coordinate();
        z = TorusMesh.VertexZ[i] = coordinate();
        RotatePoint(x, y, z, AngleA, AngleB, AngleC);
        z = static_cast<int16_t>(z + 468);
      } while (z == 0);
      expected[i][0] = static_cast<int16_t>((x * 150) / z + 160);
      expected[i][1] = static_cast<int16_t>(((y * 150 * 83) / 100) / z + 100);
      expected[i][2] = z;
      int16_t nx = TorusMesh.VertexNormalX[i] = any();
      int16_t ny = TorusMesh.VertexNormalY[i] = any();
      int16_t nz = TorusMesh.VertexNormalZ[i] = any();
      RotatePoint(nx, ny, nz, AngleA, AngleB, AngleC);
      expected[i][3] = static_cast<int16_t>(nx + 128);
      expected[i][4] = static_cast<int16_t>(ny + 128);
    }
    TransformVertices();
    for (int i = 1; i <= kTorusVertices; ++i) {
      const std::array<int16_t, 5> got{ScreenX[i], ScreenY[i], DepthZ[i], MapU[i], MapV[i]};
      ASSERT_EQ(got, expected[i]) << "round " << round << ", vertex " << i;
    }
  }
}

TEST_F(TorusFrameTest, FirstFrameProjectionAndVisibleList) {
  TransformVertices();
  EXPECT_EQ(ScreenX[1], 230);
  EXPECT_EQ(ScreenY[1], 100);
  EXPECT_EQ(DepthZ[1], 468);
  EXPECT_EQ(MapU[1], 248);
  EXPECT_EQ(MapV[1], 128);
  CullFaces();
  EXPECT_EQ(VisibleCount, 156);
  EXPECT_EQ(std::vector<int16_t>(VisibleFaces + 1, VisibleFaces + 7),
            (std::vector<int16_t>{9, 10, 11, 12, 13, 14}));
  const TorusFace& face = TorusMesh.Faces[9];
  EXPECT_EQ(FaceDepth[1], DepthZ[face.V1] + DepthZ[face.V2] + DepthZ[face.V3]);
}

// What the 260 frames reach, exactly: the counts of visible and edge-on faces, the screen and map
// ranges that the filler relies on, the triangles' sizes (rows and columns covered), and the depth
// order of the drawing.
TEST_F(TorusFrameTest, AllFramesStayWithinTheirKnownRanges) {
  int edgeOn = 0;
  int minVisible = 320, maxVisible = 0;
  int minX = 320, maxX = -1, minY = 200, maxY = -1, minMap = 256, maxMap = -1;
  int minDepth = 10000, maxDepth = -1, tallest = 0, widest = 0;
  AngleA = 0;
  AngleB = 0;
  AngleC = 0;
  for (int frame = 0; frame < 260; ++frame) {
    ComposeTorusFrame();
    int visible = 0;
    for (int f = 1; f <= TorusMesh.FaceCount; ++f) {
      const TorusFace& face = TorusMesh.Faces[f];
      const int d = (ScreenX[face.V3] - ScreenX[face.V1]) * (ScreenY[face.V2] - ScreenY[face.V1]) -
                    (ScreenX[face.V2] - ScreenX[face.V1]) * (ScreenY[face.V3] - ScreenY[face.V1]);
      edgeOn += d == 0;
      visible += d > 0;
    }
    ASSERT_EQ(VisibleCount, visible) << "frame " << frame;
    minVisible = std::min(minVisible, visible);
    maxVisible = std::max(maxVisible, visible);
    for (int n = 1; n <= VisibleCount; ++n) {
      if (n > 1) {
        ASSERT_GE(FaceDepth[n - 1], FaceDepth[n]) << "frame " << frame;
      }
      const TorusFace& face = TorusMesh.Faces[VisibleFaces[n]];
      const std::array<int16_t, 3> corners{face.V1, face.V2, face.V3};
      int top = 200, bottom = -1, left = 320, right = -1;
      for (int16_t v : corners) {
        minX = std::min<int>(minX, ScreenX[v]);
        maxX = std::max<int>(maxX, ScreenX[v]);
        minY = std::min<int>(minY, ScreenY[v]);
        maxY = std::max<int>(maxY, ScreenY[v]);
        minMap = std::min({minMap, int{MapU[v]}, int{MapV[v]}});
        maxMap = std::max({maxMap, int{MapU[v]}, int{MapV[v]}});
        top = std::min<int>(top, ScreenY[v]);
        bottom = std::max<int>(bottom, ScreenY[v]);
        left = std::min<int>(left, ScreenX[v]);
        right = std::max<int>(right, ScreenX[v]);
      }
      tallest = std::max(tallest, bottom - top + 1);
      widest = std::max(widest, right - left + 1);
    }
    for (int v = 1; v <= TorusMesh.VertexCount; ++v) {
      minDepth = std::min<int>(minDepth, DepthZ[v]);
      maxDepth = std::max<int>(maxDepth, DepthZ[v]);
    }
    if (frame == 259) {
      EXPECT_EQ(AngleA, 6);
      EXPECT_EQ(AngleB, 253);
      EXPECT_EQ(AngleC, 3);
    }
    AngleA = static_cast<uint8_t>(AngleA + 2);
    AngleB = static_cast<uint8_t>(AngleB + 255);
    AngleC = static_cast<uint8_t>(AngleC + 1);
  }
  EXPECT_EQ(edgeOn, 575);
  EXPECT_EQ(minVisible, 115);
  EXPECT_EQ(maxVisible, 158);
  EXPECT_EQ(minX, 81);
  EXPECT_EQ(maxX, 239);
  EXPECT_EQ(minY, 34);
  EXPECT_EQ(maxY, 165);
  EXPECT_EQ(minMap, 8);
  EXPECT_EQ(maxMap, 248);
  EXPECT_EQ(minDepth, 248);
  EXPECT_EQ(maxDepth, 688);
  EXPECT_EQ(tallest, 47);
  EXPECT_EQ(widest, 57);
}

}  // namespace
