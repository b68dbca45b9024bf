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

void AddSprite(uint8_t* Dest, int16_t X, int16_t Y, uint8_t Width, uint8_t Height,
               const uint8_t* Source) {
  // Y * 320 + X as two shifts and two adds; the offset wraps at 64 KB like a segment offset.
  const uint16_t Row = static_cast<uint16_t>(Y);
  uint16_t Pos = static_cast<uint16_t>((Row << 8) + (Row << 6) + static_cast<uint16_t>(X));
  const uint16_t NextRow = static_cast<uint16_t>(320 - Width);
  for (uint8_t r = 0; r < Height; ++r) {
    for (uint8_t c = 0; c < Width; ++c) {
      const uint8_t s = *Source++;
      // Sums wrap at 128 so that overlapping blobs cycle through the 128 blob colours.
      if (s != 0) Dest[Pos] = static_cast<uint8_t>((Dest[Pos] + s) & 0x7F);
      ++Pos;
    }
    Pos = static_cast<uint16_t>(Pos + NextRow);
  }
}

void BlobPosition(double T, double A, int16_t& X, int16_t& Y) {
  // The conversion to an integer cuts toward zero, as Trunc does.
  X = static_cast<int16_t>(static_cast<int16_t>(145.0 * std::cos(T)) + 150);
  Y = static_cast<int16_t>(static_cast<int16_t>(85.0 * std::sin(2.0 * T + A)) + 90);
}

void BlobPass(uint8_t* Dest, double A, bool Paced) {
  double T = 0;
  for (;;) {
    int16_t X = 0;
    int16_t Y = 0;
    BlobPosition(T, A, X, Y);
    T = T + 0.02;  // repeated addition: after the 315th blob T is 6.30, past 2 pi
    if (Paced) WaitRetrace();
    AddSprite(Dest, X, Y, 16, 16, BlobSprite);
    if (T > 2 * std::numbers::pi) break;
    if (Paced && pc::KeyPressed()) break;
  }
}

void BlobPath() {
  double A = 0;
  for (int16_t Pass = 1; Pass <= 6; ++Pass) {
    BlobPass(pc::ScreenMemory(), A, true);
    A = A + 0.6;
    if (A >= 2 * std::numbers::pi) A = 0;
    CheckEscape();
  }
}
