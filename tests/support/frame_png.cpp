// A frame of mode 13h as a PNG picture. Tests.
#include "support/frame_png.h"

#include <array>

#include "hosts/common/dac_colours.h"
#include "hosts/common/native/png_file.h"
#include "hosts/virtual_time/frame_conversion.h"
#include "platform/vga.h"

namespace tests {

// Turns one frame into a PNG by pairing the screen bytes, passed on unconverted, with a palette
// built from the DAC state, and returns the PNG writer's string unchanged.
std::string WriteFramePng(const std::filesystem::path& path, const uint8_t* screen,
                          const uint8_t* dac) {
  std::array<uint8_t, pc::kDacBytes> palette{};
  // DAC components hold six bits, at most 63, so they are widened before serving as PNG colours.
  hosts::WidenDac(dac, palette.data());
  const hosts::vt::FrameGeometry native = hosts::vt::GeometryForScale(0);
  return hosts::WritePng(path.string(), {screen, native.width, native.height, native.width,
                                         palette.data(), native.aspectNum, native.aspectDen});
}

}  // namespace tests
