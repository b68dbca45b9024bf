// The light-blob scene: blob palette, additive sprite, the path. Intro layer.
#include "intro/effects/blobs.h"

#include <cmath>
#include <numbers>

#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/console.h"
#include "platform/vga.h"

// Brightest in row 7: seven rows above the peak, eight below.
const uint8_t BlobSprite[256] = {
    0, 0, 0, 0, 0, 0, 2, 2,  2,  2, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 2, 2, 2, 2,  2,  2, 2, 2, 0, 0, 0, 0,  //
    0, 0, 0, 2, 2, 2, 2, 2,  2,  2, 2, 2, 2, 0, 0, 0,  //
    0, 0, 2, 2, 2, 2, 2, 4,  4,  2, 2, 2, 2, 2, 0, 0,  //
    0, 2, 2, 2, 2, 2, 4, 4,  4,  4, 2, 2, 2, 2, 2, 0,  //
    0, 2, 2, 2, 2, 4, 4, 8,  8,  4, 4, 2, 2, 2, 2, 0,  //
    2, 2, 2, 2, 4, 4, 8, 8,  8,  8, 4, 4, 2, 2, 2, 2,  //
    2, 2, 2, 2, 4, 4, 8, 16, 16, 8, 4, 4, 2, 2, 2, 2,  //
    2, 2, 2, 2, 4, 4, 8, 8,  8,  8, 4, 4, 2, 2, 2, 2,  //
    0, 2, 2, 2, 2, 4, 4, 8,  8,  4, 4, 2, 2, 2, 2, 0,  //
    0, 2, 2, 2, 2, 2, 4, 4,  4,  4, 2, 2, 2, 2, 2, 0,  //
    0, 0, 2, 2, 2, 2, 2, 4,  4,  2, 2, 2, 2, 2, 0, 0,  //
    0, 0, 2, 2, 2, 2, 2, 2,  2,  2, 2, 2, 2, 2, 0, 0,  //
    0, 0, 0, 2, 2, 2, 2, 2,  2,  2, 2, 2, 2, 0, 0, 0,  //
    0, 0, 0, 0, 2, 2, 2, 2,  2,  2, 2, 2, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 2, 2,  2,  2, 0, 0, 0, 0, 0, 0,  //
};

namespace {

void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::PortOut(pc::kDacWriteIndexPort, index);
  pc::PortOut(pc::kDacDataPort, red);
  pc::PortOut(pc::kDacDataPort, green);
  pc::PortOut(pc::kDacDataPort, blue);
}

}  // namespace

void SetBlobPalette() {
  for (uint8_t i = 0; i <= 63; ++i) SetDacColour(i, i, 0, 0);
  for (uint8_t i = 64; i <= 127; ++i) {
    const uint8_t fall = static_cast<uint8_t>(127 - i);
    SetDacColour(i, 63, fall, fall);
  }
}

void AddSprite(uint8_t* dest, int16_t x, int16_t y, uint8_t width, uint8_t height,
               const uint8_t* source) {
  // y * 320 + x as two shifts and two adds; the offset wraps at 64 KB like a segment offset.
  const uint16_t row = static_cast<uint16_t>(y);
  uint16_t pos = static_cast<uint16_t>((row << 8) + (row << 6) + static_cast<uint16_t>(x));
  const uint16_t nextRow = static_cast<uint16_t>(320 - width);
  for (uint8_t r = 0; r < height; ++r) {
    for (uint8_t c = 0; c < width; ++c) {
      const uint8_t s = *source++;
      // Sums wrap at 128 so that overlapping blobs cycle through the 128 blob colours.
      if (s != 0) dest[pos] = static_cast<uint8_t>((dest[pos] + s) & 0x7F);
      ++pos;
    }
    pos = static_cast<uint16_t>(pos + nextRow);
  }
}

void BlobPosition(double t, double a, int16_t& x, int16_t& y) {
  // The conversion to an integer cuts toward zero, as Trunc does.
  x = static_cast<int16_t>(static_cast<int16_t>(145.0 * std::cos(t)) + 150);
  y = static_cast<int16_t>(static_cast<int16_t>(85.0 * std::sin(2.0 * t + a)) + 90);
}

void BlobPass(uint8_t* dest, double a, bool paced) {
  double t = 0;
  for (;;) {
    int16_t x = 0;
    int16_t y = 0;
    BlobPosition(t, a, x, y);
    t = t + 0.02;  // repeated addition: after the 315th blob t is 6.30, past 2 pi
    if (paced) WaitRetrace();
    AddSprite(dest, x, y, 16, 16, BlobSprite);
    if (t > 2 * std::numbers::pi) break;
    if (paced && pc::KeyPressed()) break;
  }
}

void BlobPath() {
  double a = 0;
  for (int16_t pass = 1; pass <= 6; ++pass) {
    BlobPass(pc::ScreenMemory(), a, true);
    a = a + 0.6;
    if (a >= 2 * std::numbers::pi) a = 0;
    CheckEscape();
  }
}
