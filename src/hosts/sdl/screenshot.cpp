// Screenshots as PNG through libpng. Host layer.
#include "hosts/sdl/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/sdl/picture.h"

namespace hosts::sdl {
namespace {

constexpr int kLastNumber = 9999;

// libpng reports errors by longjmp, so nothing in here may own a resource with a destructor.
bool WriteRgbPng(FILE* file, const uint8_t* rgb, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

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
    const bool written = WriteRgbPng(file, rgb.data(), width, height);
    const bool closed = std::fclose(file) == 0;
    nextNumber = number + 1;
    if (!written || !closed) {
      error = path.string() + ": could not be written";
      unlink(path.c_str());
      return {};
    }
    return path;
  }
  error = "no free name from korvessa-0001.png to korvessa-9999.png in " + folder.string();
  return {};
}

}  // namespace hosts::sdl
