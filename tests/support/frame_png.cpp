// A frame of mode 13h as a PNG picture. Tests.
#include "support/frame_png.h"

#include <array>

#include "hosts/virtual_time/frame_conversion.h"
#include "hosts/virtual_time/png_writer.h"
#include "platform/vga.h"

namespace tests {

std::string WriteFramePng(const std::filesystem::path& path, const uint8_t* screen,
                          const uint8_t* dac) {
  std::array<uint8_t, pc::kDacBytes> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = hosts::vt::WidenDacComponent(dac[i]);
  const hosts::vt::FrameGeometry native = hosts::vt::GeometryForScale(0);
  return hosts::vt::WritePalettePng(path.string(), screen, native.width, native.height,
                                    native.width, palette.data(), native.aspectNum,
                                    native.aspectDen);
}

}  // namespace tests
