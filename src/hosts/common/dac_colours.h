// The DAC's colours on a real display: a 6-bit component widened to 8 bits, and the 256 entries in
// the pixel formats the hosts draw in (an SDL texture, an encoder's frame, a canvas, a PNG). Host
// layer, shared by the hosts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hosts {

// A DAC component as 8 bits, spread over the whole range: 0 -> 0, 21 -> 85, 42 -> 170, 63 -> 255.
// The DAC keeps six bits, so only those are looked at.
constexpr uint8_t WidenDacComponent(uint8_t component) {
  return static_cast<uint8_t>(((component & 0x3F) * 255 + 31) / 63);
}

// The 256 DAC entries as 32-bit pixels of one format.
using DacTable = std::array<uint32_t, 256>;
// 0xFFRRGGBB as a 32-bit value (SDL's ARGB8888).
DacTable DacToArgb(const uint8_t* dac);
// Blue, green, red, 0 in memory order (FFmpeg's bgr0).
DacTable DacToBgr0(const uint8_t* dac);
// Red, green, blue, 255 in memory order (a canvas's ImageData).
DacTable DacToRgba(const uint8_t* dac);

// The 768 components widened, in the DAC's order (a PNG's palette).
void WidenDac(const uint8_t* dac, uint8_t* palette);
// `count` DAC indices through `table` as 32-bit pixels.
void IndicesToPixels(const uint8_t* indices, size_t count, const DacTable& table, uint32_t* pixels);
// `count` DAC indices through `dac` as red, green, blue bytes.
void IndicesToRgb(const uint8_t* indices, size_t count, const uint8_t* dac, uint8_t* rgb);

}  // namespace hosts
