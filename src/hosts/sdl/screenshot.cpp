// Screenshots as PNG files. Host layer.
#include "hosts/sdl/screenshot.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <vector>

#include "hosts/common/area_scaler.h"
#include "hosts/common/dac_colours.h"
#include "hosts/common/native/png_file.h"
#include "platform/text_mode.h"

namespace hosts::sdl {
namespace {

constexpr int kLastNumber = 9999;
constexpr const char* kPrefix = "korvessa-";

// The number of a shot's file name, or 0 for another name.
int NumberOf(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return 0;
  const std::string rest = name.substr(std::strlen(kPrefix));
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits != 4) return 0;
  const std::string tail = rest.substr(digits);
  if (tail != ".png" && tail != "-4x3.png" && tail != "-crt.png" && tail != "-sharp.png") return 0;
  return std::stoi(rest.substr(0, digits));
}

std::string NameFor(int number, const char* tail) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%04d%s", kPrefix, number, tail);
  return name;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

// The folder made if it is missing; false with the reason in `error`.
bool MakeFolder(const std::string& folder, std::string& error) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    error = "cannot make the folder " + folder + ": " + made.message();
    return false;
  }
  return true;
}

}  // namespace

int NextScreenshotNumber(const std::string& folder) {
  int highest = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    highest = std::max(highest, NumberOf(it->path().filename().string()));
  }
  return highest + 1;
}

bool SaveShownScreenshot(const uint32_t* pixels, int width, int height, const char* look,
                         const std::string& folder, std::string& path, std::string& error) {
  if (!MakeFolder(folder, error)) return false;
  const std::string tail = std::string("-") + look + ".png";
  int number = NextScreenshotNumber(folder);
  for (;; ++number) {
    if (number > kLastNumber) {
      error = "no free number up to korvessa-9999.png in " + folder;
      return false;
    }
    path = folder + "/" + NameFor(number, tail.c_str());
    if (!Exists(path)) break;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  error = WritePng(path, PngPicture{rgb.data(), width, height, ptrdiff_t{width} * 3, nullptr});
  return error.empty();
}

bool SaveScreenshot(const uint8_t* indices, int width, int height, const uint8_t* dac,
                    const std::string& folder, ScreenshotFiles& files, std::string& error) {
  if (!MakeFolder(folder, error)) return false;
  // The next number after the highest there; one whose name was taken meanwhile is passed over.
  int number = NextScreenshotNumber(folder);
  for (;; ++number) {
    if (number > kLastNumber) {
      error = "no free number up to korvessa-9999.png in " + folder;
      return false;
    }
    files.raw = folder + "/" + NameFor(number, ".png");
    files.monitor = folder + "/" + NameFor(number, "-4x3.png");
    if (!Exists(files.raw) && !Exists(files.monitor)) break;
  }
  std::array<uint8_t, pc::kDacBytes> palette{};
  WidenDac(dac, palette.data());

  // The picture as it is, with its pixels' 4:3 shape recorded for viewers that read it.
  PngPicture raw{indices, width, height, width, palette.data()};
  raw.aspectNum = kMonitorShotWidth * height;  // a pixel's width to its height: 5 : 6 in mode 13h
  raw.aspectDen = kMonitorShotHeight * width;
  const int common = std::gcd(raw.aspectNum, raw.aspectDen);
  raw.aspectNum /= common;
  raw.aspectDen /= common;

  // As the monitor shows it: mode 13h's pixels repeated whole, 5 across and 6 down; the text
  // screen's 720 x 400 dots, which do not divide 1600 x 1200, by area.
  std::vector<uint8_t> monitorPixels;
  PngPicture monitor;
  if (width == pc::kScreenWidth && height == pc::kScreenHeight) {
    const int across = kMonitorShotWidth / width;
    const int down = kMonitorShotHeight / height;
    monitorPixels.resize(static_cast<size_t>(kMonitorShotWidth) * kMonitorShotHeight);
    for (int y = 0; y < kMonitorShotHeight; ++y) {
      const uint8_t* source = indices + static_cast<size_t>(y / down) * width;
      uint8_t* row = monitorPixels.data() + static_cast<size_t>(y) * kMonitorShotWidth;
      for (int x = 0; x < kMonitorShotWidth; ++x) row[x] = source[x / across];
    }
    monitor = PngPicture{monitorPixels.data(), kMonitorShotWidth, kMonitorShotHeight,
                         kMonitorShotWidth, palette.data()};
  } else {
    AreaScaler scaler(width, height, kMonitorShotWidth, kMonitorShotHeight);
    const DacTable rgba = DacToRgba(dac);
    std::vector<uint8_t> frame(static_cast<size_t>(kMonitorShotWidth) * kMonitorShotHeight * 4);
    scaler.Scale(indices, width, rgba.data(), frame.data(), kMonitorShotWidth * 4);
    monitorPixels.resize(static_cast<size_t>(kMonitorShotWidth) * kMonitorShotHeight * 3);
    for (size_t i = 0, n = frame.size() / 4; i < n; ++i) {
      std::memcpy(&monitorPixels[i * 3], &frame[i * 4], 3);
    }
    monitor = PngPicture{monitorPixels.data(), kMonitorShotWidth, kMonitorShotHeight,
                         kMonitorShotWidth * 3, nullptr};
  }

  std::string failed = WritePng(files.raw, raw);
  if (failed.empty()) {
    failed = WritePng(files.monitor, monitor);
    if (!failed.empty()) unlink(files.raw.c_str());
  }
  if (!failed.empty()) {
    error = failed;
    return false;
  }
  return true;
}

}  // namespace hosts::sdl
