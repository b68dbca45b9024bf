// make_icon: the desktop icon, the torus as the intro draws it at one frame, made by running the
// intro on the virtual clock and scaling a square of that frame by area. Its output is committed
// (packaging/icons/). Host layer.
// Usage: make_icon DATA_DIR SIZE FILE.png (DATA_DIR: the folder of korvessa.001 to korvessa.006)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/area_scaler.h"
#include "hosts/common/dac_colours.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/native/png_file.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/entry.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace {

// The frame of mode 13h (counted from 0, as the capture's --frames names them) where the torus
// stands large and lit, and the square around it: 200 x 167 pixels of the 320 x 200 screen are
// square on the 4:3 display (each pixel 1.2 times as tall as wide).
constexpr int64_t kIconFrame = 4357;
constexpr int kCropLeft = 60;
constexpr int kCropTop = 17;
constexpr int kCropWidth = 200;
constexpr int kCropHeight = 167;
constexpr int kScreenWidth = 320;

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 4 ? std::atoi(argv[2]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: make_icon DATA_DIR SIZE FILE.png (SIZE from 16 to 1024)\n");
    return hosts::kExitUsage;
  }
  hosts::vt::VirtualHost host(hosts::vt::VirtualHost::Options{false, 48'000});
  host.Type("p");  // no sound: the pictures are the same with any device
  std::vector<uint8_t> crop;
  hosts::DacTable colours{};
  int64_t frames = 0;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t* screen, const uint8_t* dac) {
    if (frames++ != kIconFrame) return;
    crop.resize(static_cast<size_t>(kCropWidth) * kCropHeight);
    for (int y = 0; y < kCropHeight; ++y) {
      std::memcpy(&crop[static_cast<size_t>(y) * kCropWidth],
                  screen + (kCropTop + y) * kScreenWidth + kCropLeft, kCropWidth);
    }
    colours = hosts::DacToRgba(dac);
  };
  pc::InstallHost(&host);
  pc::MachineConfig machine;
  machine.dataDir = argv[1];
  const int code = pc::RunProgram(IntroMain, machine);
  pc::InstallHost(nullptr);
  if (crop.empty()) {
    std::fprintf(stderr, "make_icon: the intro ended (%d) before frame %lld\n", code,
                 static_cast<long long>(kIconFrame));
    return 1;
  }
  // The scaler maps a picture shown at 4:3 onto its frame: a frame of size x size pixels shaped
  // 4:3 shows it whole, so the square crop lands on the square icon, each source pixel as wide
  // and as tall as its footprint on the display.
  hosts::AreaScaler scaler(kCropWidth, kCropHeight, size, size, 4, 3);
  std::vector<uint32_t> rgba(static_cast<size_t>(size) * size);
  scaler.Scale(crop.data(), kCropWidth, colours.data(), reinterpret_cast<uint8_t*>(rgba.data()),
               static_cast<ptrdiff_t>(size) * 4);
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() * 3);
  for (const uint32_t pixel : rgba) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    rgb.insert(rgb.end(), bytes, bytes + 3);
  }
  hosts::PngPicture picture;
  picture.pixels = rgb.data();
  picture.width = size;
  picture.height = size;
  picture.stride = static_cast<ptrdiff_t>(size) * 3;
  const std::string error = hosts::WritePng(argv[3], picture);
  if (!error.empty()) {
    std::fprintf(stderr, "make_icon: %s\n", error.c_str());
    return hosts::kExitOutputFailed;
  }
  return 0;
}
