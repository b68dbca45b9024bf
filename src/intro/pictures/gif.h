// The GIF loader: takes PictureBuffer at program start and decodes a picture file into
// PictureBuffer and Palette. Intro layer.
#pragma once

#include <cstdint>
#include <string>

// Start-up step, run once before the main program: takes the 64,000 bytes of PictureBuffer from the
// heap (exit 203 when it cannot) and clears the load error.
void InitGifLoader();
// Gives the loader's statics their load-time values (tables, codes, name, load error all zero).
// Called at program start, before InitGifLoader.
void ResetGifState();
// Opens `name` (".gif" appended when it holds no dot), decodes its colours into Palette and its
// pixels into PictureBuffer in stream order, then uploads Palette. Ends the program with exit code
// 1 when the file cannot be opened. The screen is not touched.
void LoadGif(const std::string& name);

// What a picture leaves for the next one, which decodes on from it until its first clear code:
// the string tables (DecoderTables in known_strings.h), the previous code and its string's first
// pixel.
extern uint16_t OldCode;
extern uint16_t FirstChar;
