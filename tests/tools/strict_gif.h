// A strict GIF reader for the tests of our pictures: it decodes the file and names every place
// where it leaves the limits the intro's lean decoder takes on trust. Tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tests::generators {

// What the reader found in one GIF file.
struct GifReport {
  std::string signature;  // "GIF87a" or "GIF89a"
  int screenWidth = 0, screenHeight = 0;
  uint8_t screenFlags = 0;
  std::array<uint8_t, 768> globalTable{};
  int extensions = 0;
  int left = 0, top = 0, width = 0, height = 0;
  uint8_t imageFlags = 0;
  int minCodeSize = 0;
  bool firstCodeIsClear = false;
  int clearCodes = 0;
  std::vector<uint8_t> pixels;
  bool endCode = false;
  bool trailer = false;
  std::vector<std::string> faults;  // every limit broken, in the order met
};

// Reads `file` as a GIF with a 256-entry global table and LZW minimum code size 8.
GifReport ReadStrictGif(const std::vector<uint8_t>& file);

}  // namespace tests::generators
