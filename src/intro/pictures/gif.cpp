// The GIF loader: a lean decoder for the intro's own pictures (320 x 200, 256 colours, one image,
// LZW minimum code size 8) that takes the file's layout on trust. Intro layer.
#include "intro/pictures/gif.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "intro/display/display.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/program.h"

// The codes of a minimum code size of 8: 0..255 are pixels, then the two control codes.
static constexpr uint16_t kClearCode = 256;
static constexpr uint16_t kEndCode = 257;
static constexpr uint16_t kFirstFreeCode = 258;
static constexpr uint16_t kTableEntries = 4096;  // 12-bit codes
static constexpr uint16_t kMaxCodeSize = 12;
// A picture of 64,000 pixels cannot produce a string longer than 357 pixels (one colour
// throughout).
static constexpr uint16_t kStackEntries = 640;
static constexpr uint16_t kPictureBytes = 64000;
// The global colour table follows the header and the logical screen descriptor.
static constexpr uint32_t kColourTableOffset = 13;
static constexpr uint16_t kColourTableBytes = 768;
static constexpr uint8_t kExtensionIntroducer = 0x21;
static constexpr uint8_t kLocalTableFlag = 0x80;
static constexpr uint16_t kNameCapacity = 255;

static std::string GifFileName;
static int FileHandle;
static uint16_t LoadError;
static uint16_t ReadPos;
static uint16_t BlockLeft;
static uint16_t CurrentByte;
static uint16_t BitsLeft;
static uint16_t CodeSize;
static uint16_t MaxCode;
static uint16_t NextCode;
static uint16_t OutputStack[kStackEntries];
static uint16_t StackDepth;
static uint16_t OldCode;
static uint16_t FirstChar;
static uint16_t InCode;
// Set once the image data has run out before its end code: the file ended, or a block terminator
// (a sub-block of size 0) came first. From then on ReadCode yields the end code.
static bool DataEnded;

// The picture is decoded into DecodedPixels and copied into PictureBuffer once, at the end: the
// strings go out as whole 8- and 16-byte stores that may run past their last pixel, and the slack
// behind the 64,000 bytes takes the longest string the stack allows plus one such store. Only the
// pixels decoded reach PictureBuffer, so a short picture leaves the rest of it as it was.
static constexpr uint16_t kDecodedSlack = kStackEntries + 32;

// Each code's string as it stands in DecodedPixels, for codes whose string is a stretch of this
// picture's output (see DecodeImage): its head holds its first eight pixels, byte 0 first, zeros
// beyond its length; its span its start in the low 16 bits and its length in the high 16 bits, or
// 0 when the string has to be unwound from PrefixTable and SuffixTable. The pixel codes are
// strings of one pixel; the clear and end codes have no string. Entry 4096 takes the entry that a
// full table would define next and is never read.
static constexpr uint32_t kSpanLengthShift = 16;
static constexpr std::array<uint64_t, kTableEntries + 1> PixelHeadsOnly() {
  std::array<uint64_t, kTableEntries + 1> table{};
  for (uint16_t c = 0; c < kClearCode; ++c) table[c] = c;
  return table;
}
static constexpr std::array<uint32_t, kTableEntries + 1> PixelSpansOnly() {
  std::array<uint32_t, kTableEntries + 1> table{};
  for (uint16_t c = 0; c < kClearCode; ++c) table[c] = 1u << kSpanLengthShift;
  return table;
}

// The head of a string keeps its first eight pixels in its bytes 0 to 7. For the pixel that makes
// a string n pixels long, this is the bit of the head whose value it takes as its factor: 1 << 8 *
// (n - 1) for n = 1..8, and 0 when that pixel lies beyond the head (or n is 0). A pixel is below
// 256, so head + pixel * place puts it in that byte alone. n runs up to one more than the stack.
static constexpr auto kLastPixelPlace = [] {
  std::array<uint64_t, kStackEntries + 3> places{};
  for (uint32_t n = 1; n <= 8; ++n) places[n] = 1ull << (8 * (n - 1));
  return places;
}();

// The decoder's tables and the pixels live side by side, so that the decoder's loop reaches all of
// them from one address held in a register, the sub-block at that address itself. Heads and spans
// are apart, so that a code indexes both by a plain scale.
struct DecoderScratch {
  uint8_t readBuffer[768];
  std::array<uint64_t, kTableEntries + 1> heads;
  std::array<uint32_t, kTableEntries + 1> spans;
  uint16_t prefixes[kTableEntries];
  uint16_t suffixes[kTableEntries];
  std::array<uint64_t, kStackEntries + 3> places;  // kLastPixelPlace
  uint8_t pixels[kPictureBytes + kDecodedSlack];
};
static DecoderScratch Scratch = {
    {}, PixelHeadsOnly(), PixelSpansOnly(), {}, {}, kLastPixelPlace, {}};
static std::array<uint64_t, kTableEntries + 1>& KnownHeads = Scratch.heads;
static std::array<uint32_t, kTableEntries + 1>& KnownSpans = Scratch.spans;
static uint16_t (&PrefixTable)[kTableEntries] = Scratch.prefixes;
static uint16_t (&SuffixTable)[kTableEntries] = Scratch.suffixes;
static uint8_t (&ReadBuffer)[768] = Scratch.readBuffer;
static uint8_t (&DecodedPixels)[kPictureBytes + kDecodedSlack] = Scratch.pixels;

void ResetGifState() {
  GifFileName.clear();
  FileHandle = 0;
  LoadError = 0;
  for (uint8_t& b : ReadBuffer) b = 0;
  ReadPos = 0;
  BlockLeft = 0;
  CurrentByte = 0;
  BitsLeft = 0;
  CodeSize = 0;
  MaxCode = 0;
  NextCode = 0;
  for (uint16_t& e : PrefixTable) e = 0;
  for (uint16_t& e : SuffixTable) e = 0;
  for (uint16_t& e : OutputStack) e = 0;
  StackDepth = 0;
  OldCode = 0;
  FirstChar = 0;
  InCode = 0;
  DataEnded = false;
  for (uint8_t& b : DecodedPixels) b = 0;
  KnownHeads = PixelHeadsOnly();
  KnownSpans = PixelSpansOnly();
}

void InitGifLoader() {
  LoadError = 0;
  PictureBuffer = pc::GetMem(kPictureBytes);
}

// One read into the start of ReadBuffer; false when the file had fewer bytes left than asked.
static bool ReadBytes(uint16_t count) {
  return pc::FileRead(FileHandle, ReadBuffer, count) == count;
}

// Colour components of 8 bits become the DAC's 6 bits.
static void ConvertColourTable() {
  for (uint16_t i = 0; i < kColourTableBytes; ++i) {
    Palette[i] = static_cast<uint8_t>(ReadBuffer[i] >> 2);
  }
}

static uint8_t NextDataByte() {
  if (BlockLeft == 0) {
    // A size byte of 0 is the block terminator: the data ends without its end code. BlockLeft
    // counts the bytes that actually came, so a file cut short never hands out stale bytes.
    if (!ReadBytes(1) || ReadBuffer[0] == 0) {
      DataEnded = true;
      return 0;
    }
    BlockLeft = pc::FileRead(FileHandle, ReadBuffer, ReadBuffer[0]);
    ReadPos = 0;
    if (BlockLeft == 0) {
      DataEnded = true;
      return 0;
    }
  }
  return ReadBuffer[ReadPos++];
}

// Codes are packed least significant bit first.
static uint16_t ReadCode() {
  uint16_t code = 0;
  uint16_t have = BitsLeft;
  if (BitsLeft != 0) code = static_cast<uint16_t>(CurrentByte >> (8 - BitsLeft));
  uint16_t take = 0;
  while (have < CodeSize) {
    const uint8_t b = NextDataByte();
    if (DataEnded) return kEndCode;
    --BlockLeft;
    CurrentByte = b;
    take = static_cast<uint16_t>(CodeSize - have < 8 ? CodeSize - have : 8);
    code = static_cast<uint16_t>(code | ((b & ((1u << take) - 1)) << have));
    have = static_cast<uint16_t>(have + take);
  }
  BitsLeft = static_cast<uint16_t>(8 - take);
  return code;
}

static_assert(std::endian::native == std::endian::little, "byte i of a head is its bits 8i..8i+7");

static inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
static inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
static inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Writes the pixels of a string beyond its first eight, `count` of them, from its earlier copy at
// `source` to `dest`, in 16-byte blocks that may run up to 15 bytes past the string. Each block is
// read whole before it is written. The source ends at or before `dest`, but for the last pixel of
// a string that repeats the previous one with its own first pixel appended: that one is the
// string's first pixel, already written.
static inline void CopyStringTail(uint8_t* dest, const uint8_t* source, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 16) {
    uint8_t block[16];
    std::memcpy(block, source + i, 16);
    std::memcpy(dest + i, block, 16);
  }
}

// How many codes of each width one read of eight bytes holds, from any bit of its first byte on.
static constexpr auto kCodesPerWord = [] {
  std::array<uint8_t, kMaxCodeSize + 1> counts{};
  for (uint32_t width = 9; width <= kMaxCodeSize; ++width) counts[width] = (64 - 7) / width;
  return counts;
}();

// The decoder's working state. It lives in locals while a picture is decoded: every pixel store
// goes through a byte pointer, which the compiler must assume may change any static. The fields
// are 32 bits wide, which spares zero-extensions; none leaves the range of its 16-bit static.
//
// The image data is read as a string of bits, low bit of byte 0 first: the current sub-block in
// ReadBuffer, the position of the next code in it (bitPos) and the number of its bits (blockBits).
// That is the byte-wise reader's state (ReadPos, BlockLeft, BitsLeft, CurrentByte) in another form.
struct LzwState {
  uint32_t bitPos;
  uint32_t blockBits;
  uint32_t codeSize;
  uint32_t maxCode;
  uint32_t nextCode;
  uint32_t oldCode;
  uint32_t outPos;  // in DecodedPixels
};

// The byte-wise reader's statics for a position in the sub-block.
static void StoreReaderState(uint32_t bitPos, uint32_t blockBits) {
  ReadPos = static_cast<uint16_t>((bitPos + 7) >> 3);
  BlockLeft = static_cast<uint16_t>((blockBits >> 3) - ReadPos);
  BitsLeft = static_cast<uint16_t>(-bitPos & 7);
  CurrentByte = ReadPos == 0 ? 0 : ReadBuffer[ReadPos - 1];
}

// ReadCode for a code that runs past the current sub-block: the byte-wise reader itself, which
// fetches the next sub-blocks as it needs them.
[[gnu::noinline]] static uint16_t ReadCodeAcrossBlocks(LzwState& s) {
  StoreReaderState(s.bitPos, s.blockBits);
  CodeSize = static_cast<uint16_t>(s.codeSize);
  const uint16_t code = ReadCode();
  // Once the data has run out the statics stay as ReadCode left them: the decoding ends here.
  if (!DataEnded) {
    s.bitPos = 8u * ReadPos - BitsLeft;
    s.blockBits = 8u * (ReadPos + BlockLeft);
  }
  return code;
}

// The next code, as ReadCode gives it, when it lies inside the sub-block: one read of the four
// bytes from the one it starts in, as 12 bits from any bit of a byte end within them. ReadBuffer is
// longer than any sub-block, so the read stays in the buffer; bits beyond the code are masked off.
static inline uint32_t PeekCode(const LzwState& s) {
  return (Load32(ReadBuffer + (s.bitPos >> 3)) >> (s.bitPos & 7)) & s.maxCode;
}
static inline bool CodeInBlock(const LzwState& s) { return s.bitPos + s.codeSize <= s.blockBits; }
static inline uint32_t TakeCode(LzwState& s) {
  if (!CodeInBlock(s)) [[unlikely]] {
    return ReadCodeAcrossBlocks(s);
  }
  const uint32_t code = PeekCode(s);
  s.bitPos += s.codeSize;
  return code;
}

// Whether `code` names a string that stands in the output, given its span.
static inline bool IsKnownString(const LzwState& s, uint32_t code, uint32_t span) {
  return code <= s.nextCode && span != 0;
}

// Completes the entry being made, NextCode, with its last pixel: the first pixel of the string
// that follows the one it extends. Its head and span were written as far as they were known (see
// PrepareEntry), with that pixel taken to be the first pixel of the string it extends.
static inline void CompleteHead(uint32_t entry, uint32_t pixel) {
  const uint64_t head = KnownHeads[entry];
  const uint64_t place = kLastPixelPlace[KnownSpans[entry] >> kSpanLengthShift];
  // Modulo 2^64 the difference puts the right pixel in place of the one there.
  KnownHeads[entry] = head + (static_cast<uint64_t>(pixel) - static_cast<uint8_t>(head)) * place;
}

// Grows the code width once NextCode passes MaxCode, up to 12 bits.
static inline void GrowCodeSize(LzwState& s) {
  if (s.nextCode > s.maxCode && s.codeSize < kMaxCodeSize) {
    ++s.codeSize;
    s.maxCode = (1u << s.codeSize) - 1;
  }
}

// The entry that the previous string and this string's first pixel make. With a full table the
// decoder codes on without new entries.
static inline void MakeEntry(LzwState& s, uint32_t pixel) {
  if (s.nextCode < kTableEntries) {
    PrefixTable[s.nextCode] = static_cast<uint16_t>(s.oldCode);
    SuffixTable[s.nextCode] = static_cast<uint16_t>(pixel);
    CompleteHead(s.nextCode, pixel);
    ++s.nextCode;
    GrowCodeSize(s);
  }
}

// The next entry, as far as this string of `length` pixels at outPos tells it: this string and,
// for now, its own first pixel again. It stands in the output when this string is its code's
// lasting chain. A string longer than the stack allows may be made so, but is never copied (see
// WriteKnownString).
static inline void PrepareEntry(const LzwState& s, uint32_t length, uint64_t head, bool lasting) {
  KnownHeads[s.nextCode] = head + static_cast<uint8_t>(head) * kLastPixelPlace[length + 1];
  KnownSpans[s.nextCode] = lasting ? (length + 1) << kSpanLengthShift | s.outPos : 0;
}

// Writes the string that `code` names, which stands in the output, at outPos: its head as one
// store, the rest copied from where it stands. Returns its length.
static inline uint32_t WriteKnownString(const LzwState& s, uint32_t code, uint32_t span) {
  const uint32_t length = span >> kSpanLengthShift;
  Store64(DecodedPixels + s.outPos, KnownHeads[code]);
  if (length > 8 && length <= kStackEntries) [[unlikely]] {
    CopyStringTail(DecodedPixels + s.outPos + 8, DecodedPixels + (span & 0xFFFF) + 8, length - 8);
  }
  return length;
}

// The rest of the step for a code that names a string standing in the output, once the string has
// been written: the entries, and the string becomes the previous one.
static inline void EndKnownStep(LzwState& s, uint32_t code, uint32_t length) {
  const uint64_t head = KnownHeads[code];
  MakeEntry(s, static_cast<uint8_t>(head));
  PrepareEntry(s, length, head, true);
  s.oldCode = code;
  s.outPos += length;
}

// The state of the common step while it runs, in registers.
struct KnownStepState {
  size_t nextCode;
  size_t oldCode;
  size_t outPos;
  // The entry being made is kept here rather than in KnownHeads: the previous string's head, and
  // the factor for the pixel appended to it (see CompleteHead).
  uint64_t pendingHead;
  uint64_t pendingPlace;
};

// One common step for `code`: false, with nothing written but pixels beyond outPos, when the code
// is not for the common step. A string of up to eight pixels needs no test of the picture's end:
// the caller leaves room for `room` of them. A longer string has to leave that room behind it.
[[gnu::always_inline]] static inline bool KnownStep(KnownStepState& r, DecoderScratch& t,
                                                    size_t code, size_t room) {
  const size_t span = t.spans[code];
  uint64_t head = t.heads[code];
  if (code >= r.nextCode) [[unlikely]] {
    if (code > r.nextCode) return false;
    // The code being defined: the previous string and its own first pixel.
    head = r.pendingHead + static_cast<uint8_t>(r.pendingHead) * r.pendingPlace;
  }
  if (span == 0) return false;
  const size_t length = span >> kSpanLengthShift;
  // Written before the tests: the bytes from outPos on are free until the next string.
  Store64(t.pixels + r.outPos, head);
  if (length > 8) [[unlikely]] {
    if (length > kStackEntries || r.outPos + length + 8 * room > kPictureBytes) return false;
    CopyStringTail(t.pixels + r.outPos + 8, t.pixels + (span & 0xFFFF) + 8,
                   static_cast<uint32_t>(length - 8));
  }
  // MakeEntry with CompleteHead, then PrepareEntry but for the head.
  const uint64_t pixel = static_cast<uint8_t>(head);
  t.prefixes[r.nextCode] = static_cast<uint16_t>(r.oldCode);
  t.suffixes[r.nextCode] = static_cast<uint16_t>(pixel);
  t.heads[r.nextCode] = r.pendingHead + pixel * r.pendingPlace;
  t.spans[r.nextCode + 1] = static_cast<uint32_t>((length + 1) << kSpanLengthShift | r.outPos);
  ++r.nextCode;
  r.pendingHead = head;
  r.pendingPlace = t.places[length + 1];
  r.oldCode = code;
  r.outPos += length;
  return true;
}

// The common step for codes of one width, repeated while it is the whole story: the next code lies
// inside the sub-block and names a string that stands in the output and fits in the picture and in
// the stack. Returns at the first code that is not such, unread, leaving the tables as the general
// step expects them; true when that is only because the width grows. The width is a constant, so
// that the state stays in registers. Kept out of line and not specialised for Scratch, so that the
// tables' address stays in a register rather than being rebuilt for each access.
template <size_t kWidth>
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
static bool DecodeKnownStringsOfWidth(LzwState& state, DecoderScratch& t) {
  constexpr size_t kMask = (size_t{1} << kWidth) - 1;
  constexpr size_t kGroup = kCodesPerWord[kWidth];
  // Word-wide copies of the state, which is what the addressing takes.
  size_t bitPos = state.bitPos;
  const size_t blockBits = state.blockBits;
  KnownStepState r{state.nextCode, state.oldCode, state.outPos, 0, 0};
  r.pendingPlace = t.places[t.spans[r.nextCode] >> kSpanLengthShift];
  r.pendingHead = t.heads[r.nextCode] - static_cast<uint8_t>(t.heads[r.nextCode]) * r.pendingPlace;
  bool grows = false;
  // The codes are taken a run at a time: a run ends where the sub-block ends or where the width
  // grows. Within a run the codes are taken a group at a time from one read of eight bytes, which
  // holds 57 bits from the bit where the first code starts: six codes of 9 bits, five of 10 or 11,
  // four of 12. The rest of a run is taken a code at a time. Each group, and the rest, must leave
  // room for strings of up to eight pixels each; the last few pixels of the picture are left to
  // the general step.
  for (;;) {
    const size_t runEnd =
        r.nextCode + std::min((blockBits - bitPos) / kWidth, kMask + 1 - r.nextCode);
    while (r.nextCode + kGroup <= runEnd) {
      if (r.outPos + 8 * kGroup > kPictureBytes) goto done;
      const uint64_t word = Load64(t.readBuffer + (bitPos >> 3)) >> (bitPos & 7);
      const size_t groupStart = r.nextCode;
      const bool whole = [&]<size_t... i>(std::index_sequence<i...>) {
        return (KnownStep(r, t, (word >> (i * kWidth)) & kMask, kGroup) && ...);
      }(std::make_index_sequence<kGroup>());
      // Each step makes one entry.
      bitPos += (r.nextCode - groupStart) * kWidth;
      if (!whole) goto done;
    }
    if (r.nextCode == runEnd) break;
    if (r.outPos + 8 * kGroup > kPictureBytes) goto done;
    do {
      if (!KnownStep(r, t, (Load64(t.readBuffer + (bitPos >> 3)) >> (bitPos & 7)) & kMask,
                     kGroup)) {
        goto done;
      }
      bitPos += kWidth;
    } while (r.nextCode != runEnd);
  }
  // A full table (NextCode 4096) is left to the general step, which codes on without new entries.
  grows = r.nextCode > kMask && kWidth < kMaxCodeSize;
done:
  // The entry being made goes into KnownHeads as PrepareEntry would have written it.
  t.heads[r.nextCode] = r.pendingHead + static_cast<uint8_t>(r.pendingHead) * r.pendingPlace;
  state.bitPos = static_cast<uint32_t>(bitPos);
  state.nextCode = static_cast<uint32_t>(r.nextCode);
  state.oldCode = static_cast<uint32_t>(r.oldCode);
  state.outPos = static_cast<uint32_t>(r.outPos);
  return grows;
}

// The common step through the widths, as far as it goes.
static void DecodeKnownStrings(LzwState& s) {
  if (s.nextCode >= kTableEntries) return;
  for (;;) {
    bool grows = false;
    switch (s.codeSize) {
      case 9:
        grows = DecodeKnownStringsOfWidth<9>(s, Scratch);
        break;
      case 10:
        grows = DecodeKnownStringsOfWidth<10>(s, Scratch);
        break;
      case 11:
        grows = DecodeKnownStringsOfWidth<11>(s, Scratch);
        break;
      default:
        grows = DecodeKnownStringsOfWidth<12>(s, Scratch);
        break;
    }
    if (!grows) return;
    ++s.codeSize;
    s.maxCode = (1u << s.codeSize) - 1;
  }
}

// Decodes the LZW data into PictureBuffer. Returns at the end code, or earlier where the data
// breaks the picture limits: the picture is full, a string outgrows the stack, the data runs out,
// or a clear code is followed by a code with no string yet. Nothing is written outside
// PictureBuffer, the tables or the stack.
//
// Every string is the one that unwinding PrefixTable and SuffixTable through OutputStack yields,
// but most of them already stand in this picture's output and are copied from there instead. The
// entry that a step makes is the previous string plus this string's first pixel, so when the
// previous string was its own code's chain, the entry's string is a stretch of the output that
// begins where the previous string began. Such an entry keeps its string until the next clear code
// when that chain runs only through entries made since the last clear code ("lasting"): those are
// not remade before then. Each step writes the entry that the next step will make as far as it is
// known, taking the first pixel of the next string to be the first pixel of this one. That is
// right for the one code that may name the entry before it is made, the code being defined, which
// repeats the previous string with its own first pixel appended; the next step sets that pixel.
static void DecodeImage() {
  CurrentByte = 0;
  BitsLeft = 0;
  BlockLeft = 0;
  StackDepth = 0;
  DataEnded = false;
  LzwState s{};
  s.codeSize = 9;
  s.maxCode = 511;
  s.nextCode = kFirstFreeCode;
  s.oldCode = OldCode;
  uint32_t firstChar = FirstChar;
  // InCode, but for the steps that make an entry, after which it is oldCode: they leave it alone.
  uint32_t inCode = InCode;
  // No string of this picture precedes the first code: the entry it makes has to be unwound.
  KnownSpans[kFirstFreeCode] = 0;
  uint8_t* const out = DecodedPixels;

  for (;;) {
    const uint32_t outBefore = s.outPos;
    DecodeKnownStrings(s);
    if (s.outPos != outBefore) firstChar = static_cast<uint8_t>(KnownHeads[s.oldCode]);
    uint32_t code = TakeCode(s);
    const uint32_t span = KnownSpans[code];
    if (IsKnownString(s, code, span)) {
      // As in DecodeKnownStrings, with the ends of the picture, the stack and the table.
      const uint32_t length = WriteKnownString(s, code, span);
      if (length > kStackEntries) {
        // Unwound, the string would outgrow the stack.
        inCode = code;
        break;
      }
      firstChar = static_cast<uint8_t>(KnownHeads[code]);
      if (s.outPos + length > kPictureBytes) {
        inCode = code;
        s.outPos = kPictureBytes;
        break;
      }
      EndKnownStep(s, code, length);
      continue;
    }
    if (code == kEndCode) {
      if (s.nextCode != kFirstFreeCode) inCode = s.oldCode;
      break;
    }
    if (code == kClearCode) {
      if (s.nextCode != kFirstFreeCode) inCode = s.oldCode;
      s.codeSize = 9;
      s.maxCode = 511;
      s.nextCode = kFirstFreeCode;
      do {
        code = TakeCode(s);
      } while (code == kClearCode);
      // No entry is made for the first code after a clear code; one that the fresh table does not
      // define yet, the end code among them, ends the decoding.
      if (code >= kClearCode || s.outPos == kPictureBytes) break;
      s.oldCode = code;
      firstChar = code;
      out[s.outPos] = static_cast<uint8_t>(code);
      PrepareEntry(s, 1, code, true);
      ++s.outPos;
      continue;
    }
    // The chain itself, unwound through the stack, the last pixel pushed first.
    inCode = code;
    uint32_t depth = 0;
    // The chain lasts only while it runs through entries made since the last clear code.
    bool lasting = code < s.nextCode;
    if (code >= s.nextCode) {
      // A code at or above the next free one (only the one being defined is valid) repeats the
      // previous string with its own first pixel appended.
      OutputStack[depth++] = static_cast<uint16_t>(firstChar);
      code = s.oldCode;
    }
    // Stale entries above a fresh table can chain into a loop; the stack's size ends any chain.
    while (code >= kClearCode && depth < kStackEntries - 1) {
      lasting = lasting && code < s.nextCode;
      OutputStack[depth++] = SuffixTable[code];
      code = PrefixTable[code];
    }
    if (code >= kClearCode) break;
    OutputStack[depth++] = static_cast<uint16_t>(code);
    firstChar = code;
    const uint32_t length = depth;
    for (uint32_t i = 0; i < length; ++i) {
      out[s.outPos + i] = static_cast<uint8_t>(OutputStack[length - 1 - i]);
    }
    if (s.outPos + length > kPictureBytes) {
      s.outPos = kPictureBytes;
      break;
    }
    // The head: the string's first eight pixels, zeros beyond it.
    const uint64_t head = Load64(out + s.outPos) & (kLastPixelPlace[length + 1] - 1);
    MakeEntry(s, firstChar);
    PrepareEntry(s, length, head, lasting);
    s.oldCode = inCode;
    s.outPos += length;
  }
  std::memcpy(PictureBuffer, out, s.outPos);
  if (!DataEnded) StoreReaderState(s.bitPos, s.blockBits);
  NextCode = static_cast<uint16_t>(s.nextCode);
  CodeSize = static_cast<uint16_t>(s.codeSize);
  MaxCode = static_cast<uint16_t>(s.maxCode);
  OldCode = static_cast<uint16_t>(s.oldCode);
  FirstChar = static_cast<uint16_t>(firstChar);
  InCode = static_cast<uint16_t>(inCode);
  StackDepth = 0;
}

// Reads the header, the colour tables and the image descriptor by position, then the image data.
// A file that ends inside the header stops the load there; its data is never decoded.
static void ReadPicture() {
  pc::FileSeek(FileHandle, kColourTableOffset);
  if (!ReadBytes(kColourTableBytes)) return;
  ConvertColourTable();
  if (!ReadBytes(1)) return;
  while (ReadBuffer[0] == kExtensionIntroducer) {
    // Label and the size of the first sub-block, then each sub-block with the byte behind it: the
    // block terminator, or the size of one more sub-block. One sub-block costs one read.
    if (!ReadBytes(2)) return;
    uint16_t size = ReadBuffer[1];
    while (size != 0) {
      if (!ReadBytes(static_cast<uint16_t>(size + 1))) return;
      size = ReadBuffer[size];
    }
    if (!ReadBytes(1)) return;
  }
  // The byte that ended the loop is taken as the image separator.
  if (!ReadBytes(9)) return;
  if ((ReadBuffer[8] & kLocalTableFlag) != 0) {
    if (!ReadBytes(kColourTableBytes)) return;
    ConvertColourTable();
  }
  if (!ReadBytes(1)) return;  // the LZW minimum code size, taken to be 8
  DecodeImage();
}

void LoadGif(const std::string& name) {
  std::string fileName = name.substr(0, kNameCapacity);
  if (fileName.find('.') == std::string::npos) fileName += ".gif";
  fileName = fileName.substr(0, kNameCapacity);
  fileName.push_back('\0');
  GifFileName = fileName.substr(0, kNameCapacity);
  FileHandle = pc::FileOpen(GifFileName.c_str());
  if (FileHandle < 0) {
    LoadError = 1;
  } else {
    ReadPicture();
    pc::FileClose(FileHandle);
  }
  if (LoadError != 0) pc::Halt(1);
  SetPalette();
}
