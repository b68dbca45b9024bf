// The real-time host's arithmetic: the picture's 4:3 place in a window, the size a window opens
// at. Tests.
#include "hosts/sdl/picture.h"

#include <gtest/gtest.h>

#include "hosts/sdl/sdl_host.h"
#include "platform/clock.h"

namespace {

struct PlaceCase {
  const char* name;
  int outputWidth, outputHeight;
  int x, y, width, height, factorX, factorY;
  bool integer;
};

class PlacePictureTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacePictureTest, LargestCentredFourByThreeWithNearestFactors) {
  const PlaceCase& c = GetParam();
  const hosts::sdl::Placement p = hosts::sdl::PlacePicture(c.outputWidth, c.outputHeight);
  EXPECT_EQ(p.x, c.x);
  EXPECT_EQ(p.y, c.y);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.factorX, c.factorX);
  EXPECT_EQ(p.factorY, c.factorY);
  EXPECT_EQ(hosts::sdl::IsIntegerScale(p), c.integer);
  if (p.width > 0) {
    // Each VGA pixel 1.2 times as tall as wide, to within the rounding of one output pixel.
    const double aspect = (p.height / 200.0) / (p.width / 320.0);
    EXPECT_NEAR(aspect, 1.2, 1.2 * 2.0 / p.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PlacePictureTest,
    ::testing::Values(PlaceCase{"Default", 960, 720, 0, 0, 960, 720, 3, 4, false},
                      PlaceCase{"Wide", 1000, 600, 100, 0, 800, 600, 3, 3, false},
                      PlaceCase{"Tall", 640, 700, 0, 110, 640, 480, 2, 3, false},
                      PlaceCase{"Integer", 1600, 1200, 0, 0, 1600, 1200, 5, 6, true},
                      PlaceCase{"FullHd", 1920, 1080, 240, 0, 1440, 1080, 5, 6, false},
                      PlaceCase{"Smallest", 320, 240, 0, 0, 320, 240, 1, 2, false},
                      PlaceCase{"TooSmall", 30, 20, 0, 0, 0, 0, 1, 1, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(InitialWindowSizeTest, NineSixtyBySevenTwentyWhereItFitsOtherwiseFourByThreeThatFits) {
  EXPECT_EQ(hosts::sdl::InitialWindowSize(1280, 1024).width, 960);
  EXPECT_EQ(hosts::sdl::InitialWindowSize(1280, 1024).height, 720);
  EXPECT_EQ(hosts::sdl::InitialWindowSize(3840, 2160).width, 960);
  const int desktops[][2] = {{1024, 740}, {800, 600}, {1366, 700}, {640, 480}};
  for (const auto& d : desktops) {
    const hosts::sdl::WindowSize s = hosts::sdl::InitialWindowSize(d[0], d[1]);
    SCOPED_TRACE(std::to_string(d[0]) + "x" + std::to_string(d[1]));
    EXPECT_LT(s.width, 960);
    EXPECT_LE(s.width, d[0]);
    EXPECT_LE(s.height, d[1] - 40);
    EXPECT_EQ(s.width * 3, s.height * 4);
    EXPECT_GE(s.width, 320);
  }
}

}  // namespace
