// The torus' start-up: heap blocks and their order, mesh, normals, trigonometric tables, light map.
// Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"

namespace {

class TorusInitTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetTorusState();
    ScreenBuffer = nullptr;
  }
  void TearDown() override { ScreenBuffer = nullptr; }
};

// A fresh InitTorus shared by the read-only checks of the built data.
class TorusDataTest : public TorusInitTest {
 protected:
  void SetUp() override {
    TorusInitTest::SetUp();
    ASSERT_EQ(Call(InitTorus), pc::kReturned);
  }
  const TorusMeshRecord& mesh = TorusMesh;
};

using Row = std::array<int16_t, kTorusSegments>;

// The ten values of one ring, vertex numbers 1 + 10 * ring .. 10 + 10 * ring.
Row RingOf(const int16_t* values, int ring) {
  Row row{};
  for (int k = 0; k < kTorusSegments; ++k) row[k] = values[1 + kTorusSegments * ring + k];
  return row;
}

TEST_F(TorusInitTest, TakesScreenBufferThenPhongMapFromTheHeap) {
  const size_t before = pc::HeapFree();
  ASSERT_EQ(Call(InitTorus), pc::kReturned);
  EXPECT_EQ(before - pc::HeapFree(), 64000u + 65536u);
  ASSERT_NE(ScreenBuffer, nullptr);
  EXPECT_EQ(PhongMap, ScreenBuffer + 64000);  // taken in that order, the heap hands out upwards
}

TEST_F(TorusInitTest, HeapTooSmallForScreenBufferEndsWith203BeforeBuildingAnything) {
  config.heapBytes = 63'992;
  pc::ResetMachine(config);
  EXPECT_EQ(Call(InitTorus), pc::kExitHeapOverflow);
  EXPECT_EQ(ScreenBuffer, nullptr);
  EXPECT_EQ(TorusMesh.VertexCount, 0);
  EXPECT_EQ(CosineTable[0], 0);
}

TEST_F(TorusInitTest, HeapTooSmallForPhongMapEndsWith203AfterTheTables) {
  config.heapBytes = 64'000 + 65'528;
  pc::ResetMachine(config);
  EXPECT_EQ(Call(InitTorus), pc::kExitHeapOverflow);
  EXPECT_NE(ScreenBuffer, nullptr);
  EXPECT_EQ(PhongMap, nullptr);
  EXPECT_EQ(TorusMesh.VertexCount, 160);
  EXPECT_EQ(TorusMesh.VertexNormalX[1], 120);
  EXPECT_EQ(CosineTable[0], 128);
}

TEST_F(TorusDataTest, VertexRowsKeepTheAsymmetryOfTheDivisors) {
  EXPECT_EQ(mesh.VertexCount, 160);
  EXPECT_EQ(RingOf(mesh.VertexX, 0), (Row{220, 210, 185, 155, 130, 120, 130, 154, 185, 210}));
  EXPECT_EQ(RingOf(mesh.VertexY, 0), Row{});
  for (int ring = 0; ring < kTorusRings; ++ring) {
    EXPECT_EQ(RingOf(mesh.VertexZ, ring), (Row{0, 53, 86, 86, 53, 0, -53, -86, -86, -53}))
        << "ring " << ring;
  }
  EXPECT_EQ(RingOf(mesh.VertexX, 1), (Row{203, 194, 171, 143, 120, 111, 120, 143, 171, 194}));
  EXPECT_EQ(RingOf(mesh.VertexY, 1), (Row{84, 81, 71, 59, 50, 46, 50, 59, 71, 81}));
  EXPECT_EQ(RingOf(mesh.VertexX, 4), Row{});
  EXPECT_EQ(RingOf(mesh.VertexY, 4), (Row{220, 210, 185, 155, 130, 120, 130, 154, 185, 210}));
  EXPECT_EQ(RingOf(mesh.VertexY, 15), (Row{-84, -80, -71, -59, -50, -46, -50, -59, -71, -80}));
}

TEST_F(TorusDataTest, FacesWrapAroundBothRingsAndSegments) {
  struct Expected {
    int face;
    TorusFace corners;
  };
  const Expected cases[] = {{1, {11, 2, 1}},   {2, {11, 12, 2}},      {19, {20, 1, 10}},
                            {20, {20, 11, 1}}, {319, {10, 151, 160}}, {320, {10, 1, 151}}};
  EXPECT_EQ(mesh.FaceCount, 320);
  for (const Expected& c : cases) {
    const TorusFace& f = mesh.Faces[c.face];
    EXPECT_EQ((std::array{f.V1, f.V2, f.V3}),
              (std::array{c.corners.V1, c.corners.V2, c.corners.V3}))
        << "face " << c.face;
  }
  std::array<int, kTorusVertices + 1> uses{};
  std::set<std::array<int16_t, 3>> distinct;
  for (int f = 1; f <= mesh.FaceCount; ++f) {
    const TorusFace& face = mesh.Faces[f];
    for (int16_t v : {face.V1, face.V2, face.V3}) {
      ASSERT_GE(v, 1) << "face " << f;
      ASSERT_LE(v, 160) << "face " << f;
      ++uses[v];
    }
    distinct.insert({face.V1, face.V2, face.V3});
  }
  for (int v = 1; v <= 160; ++v) EXPECT_EQ(uses[v], 6) << "vertex " << v;
  EXPECT_EQ(distinct.size(), 320u);
}

TEST_F(TorusDataTest, FaceNormalsAreCrossProductsPointingOut) {
  EXPECT_EQ(mesh.FaceNormalX[1], 4452);
  EXPECT_EQ(mesh.FaceNormalY[1], 901);
  EXPECT_EQ(mesh.FaceNormalZ[1], 840);
  int maxXY = 0, maxZ = 0;
  for (int f = 1; f <= mesh.FaceCount; ++f) {
    maxXY = std::max({maxXY, std::abs(mesh.FaceNormalX[f]), std::abs(mesh.FaceNormalY[f])});
    maxZ = std::max(maxZ, std::abs(static_cast<int>(mesh.FaceNormalZ[f])));
    // Out of the torus: the normal points away from the tube's centre line at the first corner.
    const TorusFace& face = mesh.Faces[f];
    const int ring = (face.V3 - 1) / kTorusSegments;
    const double cx = std::cos(ring / 2.546479089) * 170, cy = std::sin(ring / 2.546479089) * 170;
    const double out = (mesh.VertexX[face.V3] - cx) * mesh.FaceNormalX[f] +
                       (mesh.VertexY[face.V3] - cy) * mesh.FaceNormalY[f] +
                       mesh.VertexZ[face.V3] * mesh.FaceNormalZ[f];
    EXPECT_GT(out, 0) << "face " << f;
  }
  EXPECT_EQ(maxXY, 4452);
  EXPECT_EQ(maxZ, 2201);
}

TEST_F(TorusDataTest, VertexNormalsHaveLength120) {
  struct Expected {
    int vertex;
    int16_t x, y, z;
  };
  const Expected cases[] = {{1, 120, 0, 0},  {2, 111, 2, 44},   {3, 64, 5, 101},
                            {6, -120, 0, 0}, {9, 64, -5, -102}, {41, 0, 120, 0}};
  for (const Expected& c : cases) {
    EXPECT_EQ((std::array{mesh.VertexNormalX[c.vertex], mesh.VertexNormalY[c.vertex],
                          mesh.VertexNormalZ[c.vertex]}),
              (std::array{c.x, c.y, c.z}))
        << "vertex " << c.vertex;
  }
  for (int v = 1; v <= 160; ++v) {
    const double length =
        std::hypot(mesh.VertexNormalX[v], mesh.VertexNormalY[v], mesh.VertexNormalZ[v]);
    EXPECT_NEAR(length, 120, 1.5) << "vertex " << v;
  }
}

TEST_F(TorusDataTest, TrigTablesTurnIn255Steps) {
  struct Entry {
    int t;
    int32_t cosine, sine;
  };
  const Entry cases[] = {{0, 128, 0},   {1, 128, 3},     {4, 127, 13},   {7, 126, 22},
                         {64, -1, 128}, {128, -128, -2}, {192, 2, -128}, {255, 128, 0}};
  for (const Entry& c : cases) {
    EXPECT_EQ(CosineTable[c.t], c.cosine) << "t " << c.t;
    EXPECT_EQ(SineTable[c.t], c.sine) << "t " << c.t;
  }
  const std::array<int32_t, 8> cos0{128, 128, 128, 128, 127, 127, 127, 126};
  const std::array<int32_t, 8> sin0{0, 3, 6, 9, 13, 16, 19, 22};
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(CosineTable[t], cos0[t]) << "t " << t;
    EXPECT_EQ(SineTable[t], sin0[t]) << "t " << t;
  }
  for (int t = 0; t < 256; ++t) {
    ASSERT_LE(std::abs(CosineTable[t]), 128);
    ASSERT_LE(std::abs(SineTable[t]), 128);
  }
}

TEST_F(TorusDataTest, PhongMapPeaksInTheMiddleAndIsOneOnTheBorders) {
  const int positions[] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                           144, 160, 176, 192, 208, 224, 240, 255};
  const int row128[] = {1, 1, 2, 7, 17, 31, 46, 58, 63, 58, 46, 31, 16, 7, 2, 1, 1};
  const int diagonal[] = {1, 1, 1, 2, 5, 15, 34, 54, 63, 54, 34, 15, 5, 2, 1, 1, 1};
  for (int n = 0; n < 17; ++n) {
    const int p = positions[n];
    EXPECT_EQ(PhongMap[128 * 256 + p], row128[n]) << "row 128, column " << p;
    EXPECT_EQ(PhongMap[p * 256 + 128], row128[n]) << "column 128, row " << p;
    EXPECT_EQ(PhongMap[p * 256 + p], diagonal[n]) << "diagonal " << p;
  }
  int ones = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t value = PhongMap[y * 256 + x];
      ASSERT_GE(value, 1);
      ASSERT_LE(value, 63);
      ASSERT_EQ(value, PhongMap[x * 256 + y]) << "not symmetric at " << x << ", " << y;
      ones += value == 1;
    }
    EXPECT_EQ(PhongMap[y * 256], 1);
    EXPECT_EQ(PhongMap[y * 256 + 255], 1);
  }
  EXPECT_EQ(ones, 28691);
  EXPECT_EQ(PhongMap[0], 1);
  EXPECT_EQ(PhongMap[65535], 1);
}

}  // namespace
