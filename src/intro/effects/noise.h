// The noise opener and the program's one random generator: a grey noise image that flickers by
// re-levelling its 64 greys every frame. Intro layer.
#pragma once

#include <cstdint>

extern uint32_t RandomState;  // the 32-bit linear congruential state; 0 at load, never seeded

// The generator's load-time state (RandomState 0). Called once at program start.
void ResetEffectsState();
// Advances RandomState one step and returns it as a fraction in [0, 1): RandomState / 2^32.
double NextRandom();
// Advances RandomState one step and returns the truncation of NextRandom * 63 (0..62), exactly.
uint8_t RandomLevel();
// Fills the 64,000 bytes of PictureBuffer in ascending order with random levels plus 1 (1..63).
void FillNoise();
// The opener: grey ramp on DAC entries 1..64, noise fill, show, then frames + 1 flicker frames,
// each with 64 new greys, the Escape check, a 70 ms delay and a retrace wait. Palette is not
// touched.
void NoiseOpener(uint16_t frames);
