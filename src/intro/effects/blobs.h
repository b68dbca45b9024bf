// The light-blob scene: a 16 x 16 blob added to screen memory along a figure-eight path, its sums
// wrapping through a red-white-red palette. Intro layer.
#pragma once

#include <cstdint>

extern const uint8_t BlobSprite[256];  // 16 rows of 16 bytes; 0 transparent, else 2, 4, 8 or 16

// Writes DAC entries 0..63 as black rising to red and 64..127 as white falling back to red;
// entries 128..255 and Palette are left as they are.
void SetBlobPalette();
// Adds the non-zero bytes of the width x height image source to the 320-wide image dest with its
// top left at (x, y), keeping the low seven bits of each sum. Nothing is clipped: the caller keeps
// the sprite inside dest. The position is 16-bit, as an offset within one segment.
void AddSprite(uint8_t* dest, int16_t x, int16_t y, uint8_t width, uint8_t height,
               const uint8_t* source);
// The blob's top left at path parameter t and phase a: x 5..295, y 5..175.
void BlobPosition(double t, double a, int16_t& x, int16_t& y);
// One pass of the path at phase a into dest: t from 0 in steps of 0.02 until it exceeds 2 pi, 315
// blobs. Paced: a retrace wait before each blob, and the pass ends early after a blob when a key
// waits (the key stays in the buffer). Unpaced: the blobs only, for measurements.
void BlobPass(uint8_t* dest, double a, bool paced);
// The scene: six paced passes into screen memory at phases 0, 0.6, .. 3.0, the Escape check after
// each.
void BlobPath();
