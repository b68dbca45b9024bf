// Screenshots as PNG files. Host layer.
#include "hosts/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/native/png_file.h"

namespace hosts::sdl {
namespace {

constexpr int kLastNumber = 9999;

}  // namespace

std::filesystem::path SaveScreenshot(const Frame& frame, const std::filesystem::path& folder,
                                     int& nextNumber, std::string& error) {
  return SaveScreenshot(frame.screen.data(), pc::kScreenWidth, pc::kScreenHeight, frame.dac.data(),
                        folder, nextNumber, error);
}

std::filesystem::path SaveScreenshot(const uint8_t* indices, int width, int height,
                                     const uint8_t* dac, const std::filesystem::path& folder,
                                     int& nextNumber, std::string& error) {
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint8_t> rgb(count * 3);
  IndicesToRgb(indices, count, dac, rgb.data());
  for (int number = std::max(nextNumber, 1); number <= kLastNumber; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "korvessa-%04d.png", number);
    const std::filesystem::path path = folder / name;
    // O_EXCL: a file of that name, even one made a moment ago by someone else, is never replaced.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = path.string() + ": " + std::strerror(errno);
      return {};
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      error = path.string() + ": " + std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return {};
    }
    const std::string failure =
        EncodePng(file, {rgb.data(), width, height, static_cast<ptrdiff_t>(width) * 3});
    const bool closed = std::fclose(file) == 0;
    nextNumber = number + 1;
    if (!failure.empty() || !closed) {
      error = path.string() + ": could not be written" + (failure.empty() ? "" : ": " + failure);
      unlink(path.c_str());
      return {};
    }
    return path;
  }
  error = "no free name from korvessa-0001.png to korvessa-9999.png in " + folder.string();
  return {};
}

}  // namespace hosts::sdl
