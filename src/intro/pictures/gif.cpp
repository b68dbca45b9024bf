// The GIF loader: a lean decoder for the intro's own pictures (320 x 200, 256 colours, one image,
// LZW minimum code size 8) that takes the file's layout on trust: the byte-wise reader, the
// general step of the decoding, and LoadGif. The common step is in known_strings.cpp. Intro layer.
#include "intro/pictures/gif.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "intro/display/display.h"
#include "intro/pictures/known_strings.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/program.h"

// The global colour table follows the header and the logical screen descriptor.
static constexpr uint32_t kColourTableOffset = 13;
static constexpr uint16_t kColourTableBytes = kReadBufferBytes;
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
uint16_t OldCode;
uint16_t FirstChar;
static uint16_t InCode;
// Set once the image data has run out before its end code: the file ended, or a block terminator
// (a sub-block of size 0) came first. From then on ReadCode yields the end code.
static bool DataEnded;

// The pixel codes are strings of one pixel; the clear and end codes have no string.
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

// A pixel is below 256, so head + pixel * place puts it in its byte of the head alone. n runs up
// to one more than the stack.
static constexpr auto kLastPixelPlace = [] {
  std::array<uint64_t, kStackEntries + 3> places{};
  for (uint32_t n = 1; n <= 8; ++n) places[n] = 1ull << (8 * (n - 1));
  return places;
}();

GifDecoderTables DecoderTables = {{}, PixelHeadsOnly(), PixelSpansOnly(), {}, {}, kLastPixelPlace,
                                  {}};
void ResetGifState() {
  GifFileName.clear();
  FileHandle = 0;
  LoadError = 0;
  for (uint8_t& b : DecoderTables.ReadBuffer) b = 0;
  ReadPos = 0;
  BlockLeft = 0;
  CurrentByte = 0;
  BitsLeft = 0;
  CodeSize = 0;
  MaxCode = 0;
  NextCode = 0;
  for (uint16_t& e : DecoderTables.PrefixTable) e = 0;
  for (uint16_t& e : DecoderTables.SuffixTable) e = 0;
  for (uint16_t& e : OutputStack) e = 0;
  StackDepth = 0;
  OldCode = 0;
  FirstChar = 0;
  InCode = 0;
  DataEnded = false;
  for (uint8_t& b : DecoderTables.DecodedPixels) b = 0;
  DecoderTables.KnownHeads = PixelHeadsOnly();
  DecoderTables.KnownSpans = PixelSpansOnly();
}

void InitGifLoader() {
  LoadError = 0;
  PictureBuffer = pc::GetMem(kPictureBytes);
}

// One read into the start of ReadBuffer; false when the file had fewer bytes left than asked.
static bool ReadBytes(uint16_t count) {
  return pc::FileRead(FileHandle, DecoderTables.ReadBuffer, count) == count;
}

// Colour components of 8 bits become the DAC's 6 bits.
static void ConvertColourTable() {
  for (uint16_t i = 0; i < kColourTableBytes; ++i) {
    Palette[i] = static_cast<uint8_t>(DecoderTables.ReadBuffer[i] >> 2);
  }
}

static uint8_t NextDataByte() {
  if (BlockLeft == 0) {
    // A size byte of 0 is the block terminator: the data ends without its end code. BlockLeft
    // counts the bytes that actually came, so a file cut short never hands out stale bytes.
    if (!ReadBytes(1) || DecoderTables.ReadBuffer[0] == 0) {
      DataEnded = true;
      return 0;
    }
    BlockLeft = pc::FileRead(FileHandle, DecoderTables.ReadBuffer, DecoderTables.ReadBuffer[0]);
    ReadPos = 0;
    if (BlockLeft == 0) {
      DataEnded = true;
      return 0;
    }
  }
  return DecoderTables.ReadBuffer[ReadPos++];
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

static inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The byte-wise reader's statics for a position in the sub-block.
static void StoreReaderState(uint32_t bitPos, uint32_t blockBits) {
  ReadPos = static_cast<uint16_t>((bitPos + 7) >> 3);
  BlockLeft = static_cast<uint16_t>((blockBits >> 3) - ReadPos);
  BitsLeft = static_cast<uint16_t>(-bitPos & 7);
  CurrentByte = ReadPos == 0 ? 0 : DecoderTables.ReadBuffer[ReadPos - 1];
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
  return (Load32(DecoderTables.ReadBuffer + (s.bitPos >> 3)) >> (s.bitPos & 7)) & s.maxCode;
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

// Every string is the one that unwinding PrefixTable and SuffixTable through OutputStack yields;
// most of them already stand in this picture's output and are copied from there instead. Whether
// `code` names such a string, given its span.
static inline bool IsKnownString(const LzwState& s, uint32_t code, uint32_t span) {
  return code <= s.nextCode && span != 0;
}

// Completes the entry being made, NextCode, with its last pixel: the first pixel of the string
// that follows the one it extends. Its head and span were written as far as they were known (see
// PrepareEntry), with that pixel taken to be the first pixel of the string it extends.
static inline void CompleteHead(uint32_t entry, uint32_t pixel) {
  const uint64_t head = DecoderTables.KnownHeads[entry];
  const uint64_t place = kLastPixelPlace[DecoderTables.KnownSpans[entry] >> kSpanLengthShift];
  // Modulo 2^64 the difference puts the right pixel in place of the one there.
  DecoderTables.KnownHeads[entry] =
      head + (static_cast<uint64_t>(pixel) - static_cast<uint8_t>(head)) * place;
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
    DecoderTables.PrefixTable[s.nextCode] = static_cast<uint16_t>(s.oldCode);
    DecoderTables.SuffixTable[s.nextCode] = static_cast<uint16_t>(pixel);
    CompleteHead(s.nextCode, pixel);
    ++s.nextCode;
    GrowCodeSize(s);
  }
}

// The next entry, as far as this string of `length` pixels at outPos tells it: this string and,
// for now, its own first pixel again. That is right for the one code that may name the entry
// before it is made, the code being defined, which repeats the previous string with its own first
// pixel appended; the next step sets the pixel (CompleteHead).
// The entry's string stands in the output from outPos on when this string is its code's chain. It
// stays there until the next clear code when the chain is lasting: it runs only through entries
// made since the last clear code, which are not remade before then.
// A string longer than the stack allows may be made so, but is never copied (WriteKnownString).
static inline void PrepareEntry(const LzwState& s, uint32_t length, uint64_t head, bool lasting) {
  DecoderTables.KnownHeads[s.nextCode] =
      head + static_cast<uint8_t>(head) * kLastPixelPlace[length + 1];
  DecoderTables.KnownSpans[s.nextCode] = lasting ? (length + 1) << kSpanLengthShift | s.outPos : 0;
}

// Writes the string that `code` names, which stands in the output, at outPos: its head as one
// store, the rest copied from where it stands. Returns its length.
static inline uint32_t WriteKnownString(const LzwState& s, uint32_t code, uint32_t span) {
  const uint32_t length = span >> kSpanLengthShift;
  Store64(DecoderTables.DecodedPixels + s.outPos, DecoderTables.KnownHeads[code]);
  if (length > 8 && length <= kStackEntries) [[unlikely]] {
    CopyStringTail(DecoderTables.DecodedPixels + s.outPos + 8,
                   DecoderTables.DecodedPixels + (span & 0xFFFF) + 8, length - 8);
  }
  return length;
}

// The rest of the step for a code that names a string standing in the output, once the string has
// been written: the entries, and the string becomes the previous one.
static inline void EndKnownStep(LzwState& s, uint32_t code, uint32_t length) {
  const uint64_t head = DecoderTables.KnownHeads[code];
  MakeEntry(s, static_cast<uint8_t>(head));
  PrepareEntry(s, length, head, true);
  s.oldCode = code;
  s.outPos += length;
}

// Decodes the LZW data into PictureBuffer. Returns at the end code, or earlier where the data
// breaks the picture limits: the picture is full, a string outgrows the stack, the data runs out,
// or a clear code is followed by a code with no string yet. Nothing is written outside
// PictureBuffer, the tables or the stack. Strings that stand in the output are copied from there
// (DecodeKnownStrings and WriteKnownString); every other one is unwound through the stack, which
// is the plain form of the whole decoder (the tests' PlainGifDecoder does only that).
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
  DecoderTables.KnownSpans[kFirstFreeCode] = 0;
  uint8_t* const out = DecoderTables.DecodedPixels;

  for (;;) {
    const uint32_t outBefore = s.outPos;
    DecodeKnownStrings(s);
    if (s.outPos != outBefore)
      firstChar = static_cast<uint8_t>(DecoderTables.KnownHeads[s.oldCode]);
    uint32_t code = TakeCode(s);
    const uint32_t span = DecoderTables.KnownSpans[code];
    if (IsKnownString(s, code, span)) {
      // As in DecodeKnownStrings, with the ends of the picture, the stack and the table.
      const uint32_t length = WriteKnownString(s, code, span);
      if (length > kStackEntries) {
        // Unwound, the string would outgrow the stack.
        inCode = code;
        break;
      }
      firstChar = static_cast<uint8_t>(DecoderTables.KnownHeads[code]);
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
      OutputStack[depth++] = DecoderTables.SuffixTable[code];
      code = DecoderTables.PrefixTable[code];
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
  while (DecoderTables.ReadBuffer[0] == kExtensionIntroducer) {
    // Label and the size of the first sub-block, then each sub-block with the byte behind it: the
    // block terminator, or the size of one more sub-block. One sub-block costs one read.
    if (!ReadBytes(2)) return;
    uint16_t size = DecoderTables.ReadBuffer[1];
    while (size != 0) {
      if (!ReadBytes(static_cast<uint16_t>(size + 1))) return;
      size = DecoderTables.ReadBuffer[size];
    }
    if (!ReadBytes(1)) return;
  }
  // The byte that ended the loop is taken as the image separator.
  if (!ReadBytes(9)) return;
  if ((DecoderTables.ReadBuffer[8] & kLocalTableFlag) != 0) {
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
