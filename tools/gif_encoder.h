// A GIF87a writer for 256-colour pictures: one image, a full global colour table, no extensions,
// LZW codes of 9 to 12 bits. Tool.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

// A 256-colour picture: one palette index per pixel, row-major, and the 8-bit red, green and blue
// of each of the 256 colours.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> colours{};
};

// The GIF file of `image`: "GIF87a", a 256-entry global table, one image at 0,0, not interlaced,
// no local table, minimum code size 8. The data opens with a clear code, and once the table is
// full (the decoder's next free code has reached 4096) the next code is a clear code, so a decoder
// with 4096-entry tables never defines an entry past them.
std::vector<uint8_t> EncodeGif(const IndexedImage& image);

}  // namespace tools
