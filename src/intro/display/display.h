// The display unit: mode switch, PictureBuffer and Palette, retrace wait, palette upload and fades.
// Intro layer.
#pragma once

#include <cstdint>

extern uint8_t* PictureBuffer;  // 64,000 bytes, 320 x 200; taken by InitGifLoader at program start
extern uint8_t Palette[768];    // 256 entries of red, green, blue (0..63): the DAC's shadow

// Switches the display to 320 x 200 with 256 colours (BIOS interrupt 10h, AX = 0013h).
void SetMode13h();
// Copies PictureBuffer to screen memory in one block move, without waiting for the retrace.
void ShowPictureBuffer();
// Returns at the start of the next vertical retrace: waits for bit 3 to fall, then to rise.
void WaitRetrace();
// Uploads all 256 entries of Palette to the DAC: one index write, then one block of 768 bytes.
void SetPalette();
// Fades Palette and the DAC to black in 63 frames.
void FadeToBlack();
// Moves Palette and the DAC toward `target` (768 bytes) by `step` per frame for 63 div step frames.
void FadeToward(const uint8_t* target, uint8_t step);

// The unit's globals as the program image holds them at load (Palette all zero).
void ResetDisplayState();
