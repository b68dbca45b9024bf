// The display unit: mode switch, picture copy, retrace wait, palette upload and the two fades.
// Intro layer.
#include "intro/display/display.h"

#include <cstring>

#include "platform/vga.h"

uint8_t* PictureBuffer = nullptr;
uint8_t Palette[768];

void ResetDisplayState() { std::memset(Palette, 0, sizeof Palette); }

void SetMode13h() { pc::BiosSetVideoMode(pc::kBiosMode13h); }

void ShowPictureBuffer() { pc::CopyToScreenMemory(0, PictureBuffer, pc::kScreenBytes); }

void WaitRetrace() {
  while ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) != 0) pc::Idle();
  while ((pc::PortIn(pc::kInputStatusPort) & pc::kRetraceBit) == 0) pc::Idle();
}

void SetPalette() {
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  pc::PortOutBlock(pc::kDacDataPort, Palette, sizeof Palette);
}

void FadeToBlack() {
  for (int step = 0; step < 63; ++step) {
    for (uint8_t& component : Palette) {
      if (component > 0) --component;
    }
    WaitRetrace();
    SetPalette();
  }
}

void FadeToward(const uint8_t* target, uint8_t step) {
  // No caller passes 0; a zero step would divide by zero, so it fades for no frames at all.
  const int steps = step == 0 ? 0 : 63 / step;
  for (int n = 0; n < steps; ++n) {
    for (int i = 0; i < 768; ++i) {
      const int d = target[i] - Palette[i];
      if (d > step) {
        Palette[i] = static_cast<uint8_t>(Palette[i] + step);
      } else if (-d > step) {
        Palette[i] = static_cast<uint8_t>(Palette[i] - step);
      } else {
        Palette[i] = target[i];
      }
    }
    WaitRetrace();
    SetPalette();
  }
}
