// The DAC's colours as the hosts' pixel formats. Host layer, shared by the hosts.
#include "hosts/common/dac_colours.h"

#include <bit>

namespace hosts {
namespace {

// The table of entries whose widened components go to the bytes (lowest address first) or bits
// that `pack` puts them in.
template <typename Pack>
DacTable MakeTable(const uint8_t* dac, Pack pack) {
  DacTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] =
        pack(uint32_t{WidenDacComponent(dac[i * 3])}, uint32_t{WidenDacComponent(dac[i * 3 + 1])},
             uint32_t{WidenDacComponent(dac[i * 3 + 2])});
  }
  return table;
}

// Four bytes in memory order as one 32-bit value.
constexpr uint32_t InMemoryOrder(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
  if constexpr (std::endian::native == std::endian::little) {
    return first | second << 8 | third << 16 | fourth << 24;
  } else {
    return first << 24 | second << 16 | third << 8 | fourth;
  }
}

}  // namespace

DacTable DacToArgb(const uint8_t* dac) {
  return MakeTable(
      dac, [](uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; });
}

DacTable DacToBgr0(const uint8_t* dac) {
  return MakeTable(dac,
                   [](uint32_t r, uint32_t g, uint32_t b) { return InMemoryOrder(b, g, r, 0); });
}

DacTable DacToRgba(const uint8_t* dac) {
  return MakeTable(dac,
                   [](uint32_t r, uint32_t g, uint32_t b) { return InMemoryOrder(r, g, b, 0xFF); });
}

void WidenDac(const uint8_t* dac, uint8_t* palette) {
  for (size_t i = 0; i < 768; ++i) palette[i] = WidenDacComponent(dac[i]);
}

void IndicesToPixels(const uint8_t* indices, size_t count, const DacTable& table,
                     uint32_t* pixels) {
  for (size_t i = 0; i < count; ++i) pixels[i] = table[indices[i]];
}

void IndicesToRgb(const uint8_t* indices, size_t count, const uint8_t* dac, uint8_t* rgb) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = dac + indices[i] * 3u;
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = WidenDacComponent(entry[c]);
  }
}

}  // namespace hosts
