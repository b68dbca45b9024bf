// The capture's pictures in either look: sharp is the area scaler's frame itself, the monitor's
// the same bytes however many bands render it, with the mask only where it is asked for. Tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hosts/common/area_scaler.h"
#include "hosts/common/monitor_look.h"
#include "hosts/virtual_time/frame_conversion.h"

namespace {

using hosts::vt::FrameExpander;
using hosts::vt::FrameGeometry;
using hosts::vt::GeometryForSize;

struct Picture {
  int width, height;
  std::vector<uint8_t> indices;
};

std::vector<uint32_t> Expand(FrameExpander& expander, const Picture& p,
                             const std::vector<uint32_t>& lut) {
  const FrameGeometry& g = expander.Geometry();
  std::vector<uint32_t> frame(static_cast<size_t>(g.width) * g.height, 0xA5A5A5A5u);
  expander.Expand({p.indices.data(), p.width, p.height, nullptr}, lut.data(),
                  reinterpret_cast<uint8_t*>(frame.data()), ptrdiff_t{g.width} * 4);
  return frame;
}

class FrameLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(24);
    for (uint32_t& colour : lut) colour = static_cast<uint32_t>(random()) & 0x00FFFFFFu;
    for (Picture* p : {&graphics, &text}) {
      p->indices.resize(static_cast<size_t>(p->width) * p->height);
      for (uint8_t& index : p->indices) index = static_cast<uint8_t>(random());
    }
  }
  std::vector<uint32_t> lut = std::vector<uint32_t>(256);
  Picture graphics{320, 200, {}};
  Picture text{720, 400, {}};
};

// In bands or whole: enlarged, with bars beside or below, and the text screen shrunk (several
// taps each way).
TEST_F(FrameLookTest, SharpIsTheAreaScalersFrameInAnyNumberOfBands) {
  for (const auto& [width, height] :
       {std::pair{1440, 1080}, std::pair{2880, 2160}, std::pair{1920, 1080}, std::pair{640, 720},
        std::pair{500, 300}}) {
    for (const int bands : {1, 3, 12}) {
      FrameExpander expander(GeometryForSize(width, height), bands);
      for (const Picture* p : {&graphics, &text, &graphics}) {
        hosts::AreaScaler scaler(p->width, p->height, width, height);
        std::vector<uint32_t> expected(static_cast<size_t>(width) * height);
        scaler.Scale(p->indices.data(), p->width, lut.data(),
                     reinterpret_cast<uint8_t*>(expected.data()), ptrdiff_t{width} * 4);
        EXPECT_EQ(Expand(expander, *p, lut), expected)
            << width << " x " << height << " from " << p->width << " in " << bands;
      }
    }
  }
}

TEST_F(FrameLookTest, TheMonitorInBandsIsTheWholeFrameAndLeavesTheMaskOutWhenAsked) {
  for (const bool mask : {true, false}) {
    FrameGeometry geometry = GeometryForSize(5760, 4320);
    geometry.look = hosts::Look::kCrt;
    geometry.mask = mask;
    FrameExpander banded(geometry, 4);
    for (const Picture* p : {&graphics, &text, &graphics}) {
      const hosts::CrtTables tables(hosts::MonitorModel{}, p->width, p->height, 5760, 4320, 1, 1,
                                    hosts::CrtTables::Channels{2, 1, 0, 0}, mask);
      EXPECT_EQ(tables.MaskDrawn(), mask);
      hosts::CrtRenderer renderer(tables);
      std::vector<uint32_t> expected(size_t{5760} * 4320);
      renderer.Render(p->indices.data(), p->width, lut.data(),
                      reinterpret_cast<uint8_t*>(expected.data()), ptrdiff_t{5760} * 4);
      EXPECT_EQ(Expand(banded, *p, lut), expected) << p->width << (mask ? " with" : " without");
    }
  }
}

}  // namespace
