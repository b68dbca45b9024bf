// The emulated VGA: screen memory, DAC ports, input status port, BIOS mode switch. Platform layer.
#include "platform/vga.h"

#include <array>
#include <cstring>

#include "platform/host.h"
#include "platform/internal.h"

namespace pc {
namespace {

struct Vga {
  std::array<uint8_t, kScreenSegmentBytes> memory{};
  std::array<uint8_t, kDacBytes> dac{};
  uint8_t writeIndex = 0;  // DAC entry that the next component goes to
  uint8_t component = 0;   // 0 red, 1 green, 2 blue
  VideoMode mode = VideoMode::kText;
  int64_t nextRetraceFrame = 0;  // first frame whose retrace start has not been reported
};
Vga vga;

// The mode 13h default colours. Each hue wheel runs from blue through magenta, red, yellow, green
// and cyan in 24 steps over five levels, the first being the wheel's low component.
std::array<uint8_t, kDacBytes> MakeDefaultColours() {
  std::array<uint8_t, kDacBytes> c{};
  size_t n = 0;
  auto put = [&](int r, int g, int b) {
    c[n++] = static_cast<uint8_t>(r);
    c[n++] = static_cast<uint8_t>(g);
    c[n++] = static_cast<uint8_t>(b);
  };
  for (int i = 0; i < 16; ++i) {
    const int low = (i & 8) ? 21 : 0;
    const int high = low + 42;
    const int r = (i & 4) ? high : low, g = (i & 2) ? high : low, b = (i & 1) ? high : low;
    put(r, i == 6 ? 21 : g, b);  // colour 6 is brown, not dark yellow
  }
  for (int grey : {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63})
    put(grey, grey, grey);
  constexpr int kWheels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                 {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                 {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (const auto& level : kWheels) {
    const int lo = level[0], hi = level[4];
    for (int s = 0; s < 4; ++s) put(level[s], lo, hi);      // blue to magenta: red rises
    for (int s = 0; s < 4; ++s) put(hi, lo, level[4 - s]);  // magenta to red: blue falls
    for (int s = 0; s < 4; ++s) put(hi, level[s], lo);      // red to yellow: green rises
    for (int s = 0; s < 4; ++s) put(level[4 - s], hi, lo);  // yellow to green: red falls
    for (int s = 0; s < 4; ++s) put(lo, hi, level[s]);      // green to cyan: blue rises
    for (int s = 0; s < 4; ++s) put(lo, level[4 - s], hi);  // cyan to blue: green falls
  }
  return c;  // entries 248..255 stay black
}
const std::array<uint8_t, kDacBytes> kDefaultColours = MakeDefaultColours();

}  // namespace

namespace internal {

void ResetVga() {
  vga = Vga{};
  vga.nextRetraceFrame = 0;
  // The machine starts in text mode, as the BIOS set it up at power-on.
  ResetTextScreen();
  std::memcpy(vga.dac.data(), TextModeDacColours(), 64 * 3);
}

void ShowTextScreen(TextUpdate why) {
  if (vga.mode != VideoMode::kText) return;
  Host& host = CurrentHost();
  host.TextScreenUpdated(why, host.Now() / kDotsPerFrame, CurrentTextScreen(), vga.dac.data());
}

void SyncRetraces() {
  Host& host = CurrentHost();
  const int64_t now = host.Now();
  while (RetraceStart(vga.nextRetraceFrame) <= now) {
    if (vga.mode == VideoMode::kMode13h) {
      host.Retrace(vga.nextRetraceFrame, vga.memory.data(), vga.dac.data());
    } else {
      host.TextScreenUpdated(TextUpdate::kRetrace, vga.nextRetraceFrame, CurrentTextScreen(),
                             vga.dac.data());
    }
    ++vga.nextRetraceFrame;
  }
}

void AdvanceTo(int64_t dots) {
  Host& host = CurrentHost();
  // Stop at each retrace start on the way, so that the host sees the screen at that very moment
  // even when its own wait would overshoot.
  while (RetraceStart(vga.nextRetraceFrame) <= dots) {
    host.WaitUntil(RetraceStart(vga.nextRetraceFrame));
    SyncRetraces();
  }
  host.WaitUntil(dots);
  SyncRetraces();
}

}  // namespace internal

uint8_t* ScreenMemory() { return vga.memory.data(); }

void CopyToScreenMemory(size_t offset, const uint8_t* source, size_t count) {
  internal::SyncRetraces();
  std::memcpy(vga.memory.data() + offset, source, count);
  internal::AdvanceTo(CurrentHost().Now() + static_cast<int64_t>(count) * kScreenWriteDotsPerByte);
}

void PortOut(uint16_t port, uint8_t value) {
  if (port == kDacWriteIndexPort) {
    vga.writeIndex = value;
    vga.component = 0;
  } else if (port == kDacDataPort) {
    vga.dac[vga.writeIndex * 3u + vga.component] = value & 0x3F;  // the DAC keeps six bits
    if (++vga.component == 3) {
      vga.component = 0;
      ++vga.writeIndex;  // wraps from 255 to 0, as the 8-bit index register does
    }
  }
}

void PortOutBlock(uint16_t port, const uint8_t* data, size_t count) {
  if (port != kDacDataPort) {
    for (size_t i = 0; i < count; ++i) PortOut(port, data[i]);
    return;
  }
  // A whole palette goes to the DAC's data port this way on every picture and every fade step: the
  // steps of PortOut, with the index and the component kept in registers.
  uint32_t index = vga.writeIndex, component = vga.component;
  for (size_t i = 0; i < count; ++i) {
    vga.dac[index * 3 + component] = data[i] & 0x3F;
    if (++component == 3) {
      component = 0;
      index = (index + 1) & 0xFF;
    }
  }
  vga.writeIndex = static_cast<uint8_t>(index);
  vga.component = static_cast<uint8_t>(component);
}

uint8_t PortIn(uint16_t port) {
  if (port != kInputStatusPort) return 0;
  internal::SyncRetraces();
  // Bit 0 (display disabled) is set with bit 3: the whole retrace lies in the vertical blank.
  return InRetrace(CurrentHost().Now()) ? (kRetraceBit | 0x01) : 0;
}

void Idle() { internal::AdvanceTo(NextRetraceEdge(CurrentHost().Now())); }

void BiosSetVideoMode(uint8_t mode) {
  internal::SyncRetraces();
  if (mode == kBiosMode13h) {
    vga.memory.fill(0);
    vga.dac = kDefaultColours;
    vga.writeIndex = 0;
    vga.component = 0;
    vga.mode = VideoMode::kMode13h;
  } else {
    // Mode 03h: a blank screen, the cursor home, the EGA's 64 colours in the DAC's first entries.
    internal::ResetTextScreen();
    std::memcpy(vga.dac.data(), TextModeDacColours(), 64 * 3);
    vga.writeIndex = 0;
    vga.component = 0;
    vga.mode = VideoMode::kText;
  }
  CurrentHost().VideoModeChanged(vga.mode);
}

VideoMode CurrentVideoMode() { return vga.mode; }

const uint8_t* DacState() { return vga.dac.data(); }

const uint8_t* DefaultDacColours() { return kDefaultColours.data(); }

}  // namespace pc
