// A frame of mode 13h as a PNG picture, the screen through the DAC, for tests that show a frame
// they found wrong. Tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tests {

// Writes the 320 x 200 screen (`screen`, 64,000 indices) through `dac` (768 6-bit components) as
// the capture's native picture: a palette PNG with its pixels 5 wide to 6 high. Returns an empty
// string, or what went wrong (one line).
std::string WriteFramePng(const std::filesystem::path& path, const uint8_t* screen,
                          const uint8_t* dac);

}  // namespace tests
