// PNG files through libpng: 8-bit palette pictures (the capture's frames) and RGB pictures (the
// window's screenshots), one writer for both. Host layer, the native part of what the hosts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace hosts {

// A picture to write: `height` rows of `stride` bytes from `pixels`, each pixel one palette index
// when `palette` is set (256 entries of red, green, blue, 8 bits each), else red, green, blue.
struct PngPicture {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;
  const uint8_t* palette = nullptr;
  // The pixel's shape, width : height; a pHYs chunk records it unless it is square.
  int aspectNum = 1;
  int aspectDen = 1;
};

// Encodes `picture` to `file`. Empty, or what went wrong (one line). Palette pictures are written
// without row filters and with a light deflate, which keeps thousands of frames quick.
std::string EncodePng(std::FILE* file, const PngPicture& picture);
// Writes `picture` as the file `path` through hosts::OutputFile (a temporary beside it, renamed
// only when whole and only over a regular file). Empty, or what went wrong (one line).
std::string WritePng(const std::string& path, const PngPicture& picture);

}  // namespace hosts
