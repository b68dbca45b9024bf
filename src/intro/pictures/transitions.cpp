// The transitions between scenes: blur dissolve, curtain wipe and fade to white. Intro layer.
#include "intro/pictures/transitions.h"

#include "intro/display/display.h"
#include "intro/display/primitives.h"
#include "intro/sequencer/program.h"
#include "platform/vga.h"

uint8_t WhiteTarget[768];

void ResetTransitionsState() {
  for (uint8_t& component : WhiteTarget) component = 0;
}

// Rows 0..197 are results; the centres run over rows 1..198.
static constexpr int32_t kBlurOutputs = 63360;
// Seven neighbours are summed ahead for this many positions at a time (see BlurStep).
static constexpr int32_t kBlurRun = 32;

void BlurStep(uint8_t* image) {
  // In place and in increasing order, only the upper-left neighbour p - 321 of a centre p is a new
  // value (the result stored for the position just before); the other seven still hold the old
  // image. Those seven are summed ahead for a run of positions, a loop the compiler vectorizes, and
  // the upper-left neighbour is carried from one result to the next. Both neighbours outside the
  // image (before the first centre's upper left, after the last centre's lower right) are taken as
  // 0, so a picture of zeros stays zero. Every sum is exact: the result is the same as one plain
  // pass of eight loads per byte.
  int16_t rest[kBlurRun];
  int32_t upperLeft = 0;
  int32_t k0 = 0;
  // The last position reads one byte after the image; it is done alone below.
  for (; k0 + kBlurRun < kBlurOutputs; k0 += kBlurRun) {
    const uint8_t* centre = image + k0 + 320;
    for (int32_t i = 0; i < kBlurRun; ++i) {
      // S - 8 without the upper-left neighbour: the "minus one level" folded into the sum.
      rest[i] =
          static_cast<int16_t>(centre[i - 320] + centre[i - 319] + centre[i - 1] + centre[i + 1] +
                               centre[i + 319] + centre[i + 320] + centre[i + 321] - 8);
    }
    // Unrolled, the carried value is the loop's only dependency from one result to the next.
#pragma GCC unroll 32
    for (int32_t i = 0; i < kBlurRun; ++i) {
      // max(S - 8, 0) div 8: S div 8, one level lower unless it is 0.
      const int32_t x = upperLeft + rest[i];
      upperLeft = (x < 0 ? 0 : x) >> 3;
      image[k0 + i] = static_cast<uint8_t>(upperLeft);
    }
  }
  for (int32_t k = k0; k < kBlurOutputs; ++k) {
    const uint8_t* centre = image + k + 320;
    const int32_t lowerRight = k == kBlurOutputs - 1 ? 0 : centre[321];
    const int32_t x = upperLeft + centre[-320] + centre[-319] + centre[-1] + centre[1] +
                      centre[319] + centre[320] + lowerRight - 8;
    upperLeft = (x < 0 ? 0 : x) >> 3;
    image[k] = static_cast<uint8_t>(upperLeft);
  }
}

void Dissolve(uint16_t steps) {
  for (uint16_t n = 0; n < steps; ++n) {
    BlurStep(PictureBuffer);
    CheckEscape();
    WaitRetrace();
    ShowPictureBuffer();
  }
}

void CurtainWipe() {
  uint8_t* const screen = pc::ScreenMemory();
  for (int16_t i = 0; i <= 159; ++i) {
    const int16_t left = static_cast<int16_t>(2 * i);
    DrawVerticalLine(left, 0, 100, 0, screen);
    DrawVerticalLine(static_cast<int16_t>(left + 1), 0, 100, 0, screen);
    DrawVerticalLine(static_cast<int16_t>(319 - left), 100, 200, 0, screen);
    DrawVerticalLine(static_cast<int16_t>(318 - left), 100, 200, 0, screen);
    CheckEscape();
    WaitRetrace();
  }
}

void FadeToWhite(uint8_t step, uint8_t firstColour) {
  for (uint16_t j = static_cast<uint16_t>(3 * firstColour); j <= 767; ++j) {
    WhiteTarget[j] = 63;
    CheckEscape();
  }
  FadeToward(WhiteTarget, step);
}
