// The GIF decoder's tables and its common step for codes whose strings already stand in the
// output, shared by the loader (gif.cpp) and the step itself (known_strings.cpp). Intro layer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/vga.h"

// The codes of a minimum code size of 8: 0..255 are pixels, then the two control codes.
constexpr uint16_t kClearCode = 256;
constexpr uint16_t kEndCode = 257;
constexpr uint16_t kFirstFreeCode = 258;
constexpr uint16_t kTableEntries = 4096;  // 12-bit codes
constexpr uint16_t kMaxCodeSize = 12;
// A picture of 64,000 pixels cannot produce a string longer than 357 pixels (one colour
// throughout).
constexpr uint16_t kStackEntries = 640;
constexpr uint32_t kPictureBytes = pc::kScreenBytes;
// Strings go out as whole 8- and 16-byte stores that may run past their last pixel; the slack
// behind the picture takes the longest string the stack allows plus one such store.
constexpr uint32_t kDecodedSlack = kStackEntries + 32;
constexpr uint16_t kReadBufferBytes = 768;
// A span holds a string's start in DecodedPixels in its low 16 bits, its length above them.
constexpr uint32_t kSpanLengthShift = 16;

// The decoder's tables and the pixels side by side, so that the common step reaches all of them
// from one address held in a register, the sub-block at that address itself. Heads and spans are
// apart, so that a code indexes both by a plain scale. Entry 4096 of KnownHeads and KnownSpans
// takes the entry that a full table would define next and is never read.
struct GifDecoderTables {
  uint8_t ReadBuffer[kReadBufferBytes];
  // Each code's string as it stands in DecodedPixels: its first eight pixels, byte 0 first, zeros
  // beyond its length.
  std::array<uint64_t, kTableEntries + 1> KnownHeads;
  // Each code's span, or 0 when its string has to be unwound from PrefixTable and SuffixTable.
  std::array<uint32_t, kTableEntries + 1> KnownSpans;
  uint16_t PrefixTable[kTableEntries];  // the code each entry extends
  uint16_t SuffixTable[kTableEntries];  // the pixel it extends it by
  // For the pixel that makes a string n pixels long, the bit of the head whose value it takes as
  // its factor: 1 << 8 * (n - 1) for n = 1..8, and 0 beyond the head (or for n = 0).
  std::array<uint64_t, kStackEntries + 3> LastPixelPlace;
  // The picture as it is decoded; copied into PictureBuffer once, at the end.
  uint8_t DecodedPixels[kPictureBytes + kDecodedSlack];
};
extern GifDecoderTables DecoderTables;  // the loader's; carried from one picture to the next

// The decoder's working state while a picture is decoded, in locals: every pixel store goes
// through a byte pointer, which the compiler must assume may change any global. The fields are 32
// bits wide, which spares zero-extensions; none leaves the range of its 16-bit global. The image
// data is read as a string of bits, low bit of byte 0 first: the current sub-block in ReadBuffer,
// the position of the next code in it (bitPos) and the number of its bits (blockBits).
struct LzwState {
  uint32_t bitPos;
  uint32_t blockBits;
  uint32_t codeSize;
  uint32_t maxCode;
  uint32_t nextCode;
  uint32_t oldCode;
  uint32_t outPos;  // in DecodedPixels
};

static_assert(std::endian::native == std::endian::little, "byte i of a head is its bits 8i..8i+7");

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Writes the pixels of a string beyond its first eight, `count` of them, from its earlier copy at
// `source` to `dest`, in 16-byte blocks that may run up to 15 bytes past the string. Each block is
// read whole before it is written. The source ends at or before `dest`, but for the last pixel of
// a string that repeats the previous one with its own first pixel appended: that one is the
// string's first pixel, already written.
inline void CopyStringTail(uint8_t* dest, const uint8_t* source, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 16) {
    uint8_t block[16];
    std::memcpy(block, source + i, 16);
    std::memcpy(dest + i, block, 16);
  }
}

// The common step for codes of one width (9 to 12), as far as it goes: true when it stopped only
// because the width grows. Instantiated in known_strings.cpp.
template <size_t kWidth>
bool DecodeKnownStringsOfWidth(LzwState& state, GifDecoderTables& t);

// The common step, through the widths, while it is the whole story: the next code lies inside the
// sub-block and names a string that stands in the output and fits in the picture and in the
// stack. Returns at the first code that is not such, unread, with KnownHeads holding the entry
// being made as the general step writes it. Its plain form is the general step (DecodeImage).
// Inline, because the general step enters it once for each code it takes itself.
inline void DecodeKnownStrings(LzwState& s) {
  if (s.nextCode >= kTableEntries) return;
  for (;;) {
    bool grows = false;
    switch (s.codeSize) {
      case 9:
        grows = DecodeKnownStringsOfWidth<9>(s, DecoderTables);
        break;
      case 10:
        grows = DecodeKnownStringsOfWidth<10>(s, DecoderTables);
        break;
      case 11:
        grows = DecodeKnownStringsOfWidth<11>(s, DecoderTables);
        break;
      default:
        grows = DecodeKnownStringsOfWidth<12>(s, DecoderTables);
        break;
    }
    if (!grows) return;
    ++s.codeSize;
    s.maxCode = (1u << s.codeSize) - 1;
  }
}
