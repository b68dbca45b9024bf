// The screen buffer's copy at the retrace, clearing, vertical lines and single DAC entries.
// Intro layer.
#include "intro/display/primitives.h"

#include <cstring>

#include "platform/vga.h"

uint8_t* ScreenBuffer = nullptr;

void ShowScreenBuffer() {
  // A level test: a retrace already in progress lets the copy start at once.
  while ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) == 0) pc::Idle();
  pc::CopyToScreenMemory(0, ScreenBuffer, pc::kScreenBytes);
}

void ClearBuffer(uint8_t* buffer) { std::memset(buffer, 0, pc::kScreenBytes); }

void DrawVerticalLine(int16_t x, int16_t y1, int16_t y2, uint8_t colour, uint8_t* dest) {
  const int16_t count = static_cast<int16_t>(y2 - y1);
  int32_t position = x + y1 * 320;
  for (int16_t n = 0; n < count; ++n) {
    dest[position] = colour;
    position += 320;
  }
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::PortOut(pc::kDacWriteIndexPort, index);
  pc::PortOut(pc::kDacDataPort, red);
  pc::PortOut(pc::kDacDataPort, green);
  pc::PortOut(pc::kDacDataPort, blue);
}
