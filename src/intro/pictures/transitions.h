// The transitions between scenes: blur dissolve, curtain wipe and fade to white. Intro layer.
#pragma once

#include <cstdint>

extern uint8_t WhiteTarget[768];  // the fade-to-white target palette; zero at start

// One in-place blur, darken and move-up step over the 320 x 200 `image`: rows 0..197 get the
// darkened average of the eight neighbours of the pixel one row below; rows 198 and 199 stay.
void BlurStep(uint8_t* image);
// `steps` frames of BlurStep on PictureBuffer, each followed by CheckEscape, a retrace wait and the
// copy of PictureBuffer to the screen.
void Dissolve(uint16_t steps);
// Covers screen memory with colour 0 in 160 frames: the upper half from the left, the lower half
// from the right, two columns each per frame.
void CurtainWipe();
// Sets WhiteTarget to 63 from colour `firstColour` on, polling CheckEscape per component, then
// fades Palette and the DAC toward it by `step` per frame.
void FadeToWhite(uint8_t step, uint8_t firstColour);
// Gives WhiteTarget its load-time value (all zero). Called at program start.
void ResetTransitionsState();
