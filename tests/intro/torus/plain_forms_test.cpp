// The torus' fast paths against their plain forms: the 260 frames of the scene, and generated
// vertices, depth lists and triangles where the fast paths take their other branches. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "support/torus_fixture.h"

namespace {

using PlainFormTest = tests::TorusTest;

// What a frame leaves behind besides the screen: the projected vertices and the sorted list.
struct FrameState {
  std::vector<int16_t> screenX, screenY, depthZ, mapU, mapV, faces, depths;
  bool operator==(const FrameState&) const = default;
};
FrameState CurrentFrameState() {
  auto vertices = [](const int16_t* values) {
    return std::vector<int16_t>(values + 1, values + kTorusVertices + 1);
  };
  return {vertices(ScreenX),
          vertices(ScreenY),
          vertices(DepthZ),
          vertices(MapU),
          vertices(MapV),
          std::vector<int16_t>(VisibleFaces + 1, VisibleFaces + VisibleCount + 1),
          std::vector<int16_t>(FaceDepth + 1, FaceDepth + VisibleCount + 1)};
}

TEST_F(PlainFormTest, EveryFrameOfTheSceneIsTheSame) {
  std::vector<uint8_t> fast(64000);
  for (int frame = 0; frame < 260; ++frame) {
    AngleA = static_cast<uint8_t>(2 * frame);
    AngleB = static_cast<uint8_t>(-frame);
    AngleC = static_cast<uint8_t>(frame);
    ComposeTorusFrame();
    std::copy(ScreenBuffer, ScreenBuffer + 64000, fast.begin());
    const FrameState fastState = CurrentFrameState();
    ComposeTorusFramePlain();
    ASSERT_TRUE(CurrentFrameState() == fastState) << "frame " << frame;
    ASSERT_TRUE(std::equal(fast.begin(), fast.end(), ScreenBuffer)) << "frame " << frame;
  }
}

// Vertices whose groups of eight the fast projection takes or leaves to the plain one: the torus'
// own range, the whole 16-bit range (where turned values wrap and the fast projection's bounds
// fail), rows just past its bounds, the torus' range with a single far-out vertex in some group,
// and depths next to 0. No depth is 0, which neither form can divide by.
using Vertex = std::array<int16_t, 3>;
struct VertexCase {
  std::string name;
  std::function<Vertex(std::mt19937&, int)> vertex;  // given the vertex number
  bool turned = true;  // false: all angles 0, which leaves every point where it is
};

int16_t Within(std::mt19937& r, int limit) {
  return static_cast<int16_t>(static_cast<int>(r() % (2 * limit + 1)) - limit);
}

TEST_F(PlainFormTest, TransformMatchesOnGeneratedVertices) {
  const std::vector<VertexCase> cases{
      {"TorusRange",
       [](std::mt19937& r, int) {
         return Vertex{Within(r, 770), Within(r, 770), Within(r, 770)};
       }},
      {"Whole16Bits",
       [](std::mt19937& r, int) {
         return Vertex{static_cast<int16_t>(r()), static_cast<int16_t>(r()),
                       static_cast<int16_t>(r())};
       }},
      // Rows' dividends y * 150 * 83 just past 2^26, y = 2 mod 4: a multiple of 100 four
      // from the multiples of eight that single precision rounds to, over depths that divide it.
      {"RowsPastSinglePrecision",
       [](std::mt19937& r, int) {
         const int y = 5394 + 4 * static_cast<int>(r() % 300);
         return Vertex{Within(r, 100), static_cast<int16_t>(r() % 2 ? y : -y),
                       static_cast<int16_t>(-468 + 1 + static_cast<int>(r() % 2))};
       },
       false},
      {"OneFarOutPerGroup",
       [](std::mt19937& r, int i) {
         const bool far = i % 8 == 5 && i % 24 < 8;
         return Vertex{Within(r, 250), static_cast<int16_t>(far ? 20000 + r() % 12000 : 0),
                       Within(r, 250)};
       }},
      {"DepthsNextToZero",
       [](std::mt19937& r, int) {
         return Vertex{Within(r, 20), Within(r, 20), static_cast<int16_t>(-468 + Within(r, 3))};
       },
       false},
  };
  std::mt19937 random(18);
  for (const VertexCase& c : cases) {
    for (int round = 0; round < 24; ++round) {
      AngleA = static_cast<uint8_t>(random());
      AngleB = static_cast<uint8_t>(random());
      AngleC = static_cast<uint8_t>(random());
      if (!c.turned) AngleA = AngleB = AngleC = 0;
      for (int i = 1; i <= kTorusVertices; ++i) {
        Vertex v;
        do {
          v = c.vertex(random, i);
          TorusMesh.VertexX[i] = v[0];
          TorusMesh.VertexY[i] = v[1];
          TorusMesh.VertexZ[i] = v[2];
          RotatePoint(v[0], v[1], v[2], AngleA, AngleB, AngleC);
        } while (static_cast<int16_t>(v[2] + 468) == 0);
        TorusMesh.VertexNormalX[i] = static_cast<int16_t>(random());
        TorusMesh.VertexNormalY[i] = static_cast<int16_t>(random());
        TorusMesh.VertexNormalZ[i] = static_cast<int16_t>(random());
      }
      TransformVertices();
      const FrameState fast = CurrentFrameState();
      TransformVerticesPlain();
      ASSERT_TRUE(CurrentFrameState() == fast) << c.name << ", round " << round;
    }
  }
}

// Lists of every length the fast sort treats apart (one, two, about the 62 keys of a short range,
// the torus' own lengths, all 320), with ties everywhere or almost none, keys at the ends of 16
// bits, and ranges inside a longer list, whose neighbours must stay untouched.
TEST(PlainSortTest, QuickSortMatchesOnGeneratedLists) {
  struct KeyCase {
    std::string name;
    std::function<int16_t(std::mt19937&)> key;
  };
  const std::vector<KeyCase> cases{
      {"FewKeys", [](std::mt19937& r) { return static_cast<int16_t>(700 + r() % 4 * 300); }},
      {"TorusDepths", [](std::mt19937& r) { return static_cast<int16_t>(744 + r() % 1320); }},
      {"Whole16Bits", [](std::mt19937& r) { return static_cast<int16_t>(r()); }},
      {"Extremes",
       [](std::mt19937& r) { return static_cast<int16_t>(r() % 2 ? 32767 : -32768 + r() % 2); }},
  };
  const std::vector<int> lengths{1, 2, 3, 4, 9, 16, 17, 60, 61, 62, 63, 64, 65, 126, 127, 156, 320};
  std::mt19937 random(62);
  for (const KeyCase& c : cases) {
    for (int n : lengths) {
      for (int round = 0; round < 6; ++round) {
        // Round 0 sorts the whole list; the others a range inside it.
        const int l = round == 0 ? 1 : 1 + static_cast<int>(random() % n);
        const int r = round == 0 ? n : l + static_cast<int>(random() % (n - l + 1));
        for (int k = 0; k <= kTorusFaces; ++k) {
          FaceDepth[k] = c.key(random);
          VisibleFaces[k] = static_cast<int16_t>(k);
        }
        const std::vector<int16_t> keys(std::begin(FaceDepth), std::end(FaceDepth));
        const std::vector<int16_t> faces(std::begin(VisibleFaces), std::end(VisibleFaces));
        QuickSortFaces(static_cast<int16_t>(l), static_cast<int16_t>(r));
        const std::vector<int16_t> fastKeys(std::begin(FaceDepth), std::end(FaceDepth));
        const std::vector<int16_t> fastFaces(std::begin(VisibleFaces), std::end(VisibleFaces));
        std::copy(keys.begin(), keys.end(), FaceDepth);
        std::copy(faces.begin(), faces.end(), VisibleFaces);
        QuickSortFacesPlain(static_cast<int16_t>(l), static_cast<int16_t>(r));
        const std::string where = c.name + ", " + std::to_string(l) + ".." + std::to_string(r);
        ASSERT_TRUE(std::equal(fastKeys.begin(), fastKeys.end(), FaceDepth)) << where;
        ASSERT_TRUE(std::equal(fastFaces.begin(), fastFaces.end(), VisibleFaces)) << where;
      }
    }
  }
}

// The filler with its offset table filled eight entries at a time against one at a time: every
// pixel of the screen and the guards around it, and the table's entries as far as the plan's reach,
// on triangles of the kinds the plans are generated from (see PlanTest), with a map of noise.
TEST(PlainFillerTest, DrawnTrianglesMatch) {
  constexpr int kGuard = 4096;
  std::mt19937 random(321);
  auto between = [&random](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  std::vector<uint8_t> map(65536);
  for (uint8_t& b : map) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> fast(64000 + 2 * kGuard), plain(64000 + 2 * kGuard);
  std::vector<int16_t> fastTable(kSpanPixels);
  struct Kind {
    std::string name;
    std::function<std::array<int16_t, 4>(int16_t, int16_t)> corner;  // given a base column, row
  };
  const std::vector<Kind> kinds{
      {"Anywhere",
       [&](int16_t, int16_t) {
         return std::array<int16_t, 4>{between(-32768, 32767), between(-150, 150),
                                       between(-32768, 32767), between(-32768, 32767)};
       }},
      {"OnTheScreen",
       [&](int16_t, int16_t) {
         return std::array<int16_t, 4>{between(-20, 340), between(-20, 220), between(0, 255),
                                       between(0, 255)};
       }},
      {"TorusSized",
       [&](int16_t x, int16_t y) {
         return std::array<int16_t, 4>{static_cast<int16_t>(x + between(-12, 12)),
                                       static_cast<int16_t>(y + between(-12, 12)), between(8, 248),
                                       between(8, 248)};
       }},
      {"NarrowFarApartMap",
       [&](int16_t x, int16_t y) {
         return std::array<int16_t, 4>{static_cast<int16_t>(x + between(-2, 2)),
                                       static_cast<int16_t>(y + between(-10, 10)),
                                       between(-32768, 32767), between(-32768, 32767)};
       }},
      {"WideAndTall",
       [&](int16_t, int16_t) {
         return std::array<int16_t, 4>{between(-400, 700), between(-300, 500), between(-300, 300),
                                       between(-300, 300)};
       }},
  };
  for (const Kind& kind : kinds) {
    int drawn = 0;
    for (int n = 0; n < 400; ++n) {
      const int16_t baseX = between(-20, 340), baseY = between(-20, 220);
      const std::array<int16_t, 4> a = kind.corner(baseX, baseY), b = kind.corner(baseX, baseY),
                                   c = kind.corner(baseX, baseY);
      PhongTrianglePlan plan{};
      PlanPhongTriangle(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3],
                        plan);
      std::fill(fast.begin(), fast.end(), uint8_t{0xEE});
      ScreenBuffer = fast.data() + kGuard;
      DrawPhongTriangle(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3],
                        map.data());
      std::copy(SpanOffsetTable, SpanOffsetTable + kSpanPixels, fastTable.begin());
      std::fill(plain.begin(), plain.end(), uint8_t{0xEE});
      ScreenBuffer = plain.data() + kGuard;
      DrawPhongTrianglePlain(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3],
                             map.data());
      ScreenBuffer = nullptr;
      ASSERT_TRUE(fast == plain) << kind.name << ", triangle " << n;
      if (plan.lastRow < 0) continue;
      ++drawn;
      ASSERT_TRUE(std::equal(SpanOffsetTable, SpanOffsetTable + plan.reach + 1, fastTable.begin()))
          << kind.name << ", triangle " << n;
    }
    EXPECT_GT(drawn, 100) << kind.name;
  }
}

}  // namespace
