// The light-blob scene: a 16 x 16 blob added to screen memory along a figure-eight path, its sums
// wrapping through a red-white-red palette. Intro layer.
#pragma once

#include <cstdint>

extern const uint8_t BlobSprite[256];  // 16 rows of 16 bytes; 0 transparent, else 2, 4, 8 or 16

// Writes DAC entries 0..63 as black rising to red and 64..127 as white falling back to red;
// entries 128..255 and Palette are left as they are.
void SetBlobPalette();
// Adds the non-zero bytes of the Width x Height image Source to the 320-wide image Dest with its
// top left at (X, Y), keeping the low seven bits of each sum. Nothing is clipped: the caller keeps
// the sprite inside Dest. The position is 16-bit, as an offset within one segment.
void AddSprite(uint8_t* Dest, int16_t X, int16_t Y, uint8_t Width, uint8_t Height,
               const uint8_t* Source);
// The blob's top left at path parameter T and phase A: X 5..295, Y 5..175.
void BlobPosition(double T, double A, int16_t& X, int16_t& Y);
// One pass of the path at phase A into Dest: T from 0 in steps of 0.02 until it exceeds 2 pi, 315
// blobs. Paced: a retrace wait before each blob, and the pass ends early after a blob when a key
// waits (the key stays in the buffer). Unpaced: the blobs only, for measurements.
void BlobPass(uint8_t* Dest, double A, bool Paced);
// The scene: six paced passes into screen memory at phases 0, 0.6, .. 3.0, the Escape check after
// each.
void BlobPath();
