// The noise opener and the random generator. Intro layer.
#include "intro/effects/noise.h"

#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/console.h"
#include "platform/vga.h"

uint32_t RandomState = 0;

namespace {

// One step of the generator; the product wraps modulo 2^32 by design.
void StepRandom() { RandomState = RandomState * 134'775'813u + 1u; }

// One DAC entry of grey level `level`: index once, then red, green and blue.
void SetGrey(uint8_t index, uint8_t level) {
  pc::PortOut(pc::kDacWriteIndexPort, index);
  pc::PortOut(pc::kDacDataPort, level);
  pc::PortOut(pc::kDacDataPort, level);
  pc::PortOut(pc::kDacDataPort, level);
}

}  // namespace

void ResetEffectsState() { RandomState = 0; }

double NextRandom() {
  StepRandom();
  return RandomState / 4'294'967'296.0;  // every 32-bit state is exact in a double
}

uint8_t RandomLevel() {
  StepRandom();
  // Trunc(RandomState / 2^32 * 63) without rounding: the 38-bit product is exact in 64 bits.
  return static_cast<uint8_t>((uint64_t{RandomState} * 63u) >> 32);
}

void FillNoise() {
  for (uint16_t p = 0; p < pc::kScreenBytes; ++p) {
    PictureBuffer[p] = static_cast<uint8_t>(RandomLevel() + 1);
  }
}

void NoiseOpener(uint16_t frames) {
  // Entry i + 1 gets grey i: pixel value v shows level v - 1, entry 1 black, entry 64 white.
  for (uint8_t i = 0; i <= 63; ++i) SetGrey(static_cast<uint8_t>(i + 1), i);
  FillNoise();
  ShowPictureBuffer();
  // A 32-bit counter, so that frames = 65535 still ends after 65,536 frames.
  for (int32_t frame = 0; frame <= frames; ++frame) {
    for (uint8_t e = 0; e <= 63; ++e) {
      const uint8_t v = RandomLevel();
      SetGrey(static_cast<uint8_t>(e + 1), v);
    }
    CheckEscape();
    pc::Delay(70);
    WaitRetrace();
  }
}
