// The main program's screen buffer and drawing primitives on the display model. Intro layer.
#pragma once

#include <cstdint>

extern uint8_t* ScreenBuffer;  // 64,000 bytes, 320 x 200; taken by InitTorus, drawn by the torus

// Waits until the display is in vertical retrace (a level, not an edge), then copies ScreenBuffer
// to screen memory as 16,000 four-byte moves.
void ShowScreenBuffer();
// Sets the 64,000 bytes of `buffer` to 0, four bytes at a time.
void ClearBuffer(uint8_t* buffer);
// Writes `colour` into column x of rows y1 .. y2 - 1 of the 320-wide image `dest`.
void DrawVerticalLine(int16_t x, int16_t y1, int16_t y2, uint8_t colour, uint8_t* dest);
// Sets DAC entry `index` to (red, green, blue) at once; Palette is not changed.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
