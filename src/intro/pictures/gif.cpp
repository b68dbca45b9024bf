// The GIF loader: a lean decoder for the intro's own pictures (320 x 200, 256 colours, one image,
// LZW minimum code size 8) that takes the file's layout on trust. Intro layer.
#include "intro/pictures/gif.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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
static uint8_t ReadBuffer[768];
static uint16_t ReadPos;
static uint16_t BlockLeft;
static uint16_t CurrentByte;
static uint16_t BitsLeft;
static uint16_t CodeSize;
static uint16_t MaxCode;
static uint16_t NextCode;
static uint16_t PrefixTable[kTableEntries];
static uint16_t SuffixTable[kTableEntries];
static uint16_t OutputStack[kStackEntries];
// Where an entry's string stands in this picture's output, for entries whose string is a stretch of
// it, and length 0 for the others (see DecodeImage); the pixel codes stand for themselves, with
// length 1. Entries below NextCode were all made in this picture, so nothing here outlives the
// picture that made it.
template <uint16_t kPixelEntry>
static constexpr std::array<uint16_t, kTableEntries> PixelCodesOnly() {
  std::array<uint16_t, kTableEntries> table{};
  for (uint16_t c = 0; c < kClearCode; ++c) table[c] = kPixelEntry == 0 ? c : kPixelEntry;
  return table;
}
static std::array<uint16_t, kTableEntries> StringStart = PixelCodesOnly<0>();
static std::array<uint16_t, kTableEntries> StringLength = PixelCodesOnly<1>();

// The string tables as they are while no entry has been made: the pixel codes only.
static void ResetStringTables() {
  StringStart = PixelCodesOnly<0>();
  StringLength = PixelCodesOnly<1>();
}
static uint16_t StackDepth;
static uint16_t OldCode;
static uint16_t FirstChar;
static uint16_t InCode;
// Set once the image data has run out before its end code: the file ended, or a block terminator
// (a sub-block of size 0) came first. From then on ReadCode yields the end code.
static bool DataEnded;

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
  ResetStringTables();
  StackDepth = 0;
  OldCode = 0;
  FirstChar = 0;
  InCode = 0;
  DataEnded = false;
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

// The 256 pixel values as a string each, so that a pixel code is copied like any other string;
// padded for the 16-byte moves of CopyString.
static constexpr auto kPixelValues = [] {
  std::array<uint8_t, 256 + 16> values{};
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i);
  return values;
}();
// The low k bytes of a 64-bit word, k = 0..8.
static constexpr uint64_t kLowBytes[9] = {0,
                                          0xFF,
                                          0xFFFF,
                                          0xFF'FFFF,
                                          0xFFFF'FFFF,
                                          0xFF'FFFF'FFFF,
                                          0xFFFF'FFFF'FFFF,
                                          0xFF'FFFF'FFFF'FFFF,
                                          0xFFFF'FFFF'FFFF'FFFF};
static_assert(std::endian::native == std::endian::little, "the masks take byte 0 as the low byte");

static inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
static inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Copies `n` (1..640) bytes to `dest`, inside the picture that ends at `end`, from a string that
// ends at or before `dest` or lies outside the picture. No byte beyond the n changes: the
// last 1..16 bytes go out as one 16-byte block whose bytes beyond n are put back as they were,
// which spares a branch per string length.
static inline void CopyString(uint8_t* dest, const uint8_t* source, uint16_t n,
                              const uint8_t* end) {
  while (n > 16) {
    std::memcpy(dest, source, 16);
    dest += 16;
    source += 16;
    n = static_cast<uint16_t>(n - 16);
  }
  if (end - dest >= 16) {
    const uint64_t low = kLowBytes[n < 8 ? n : 8];
    const uint64_t high = kLowBytes[n > 8 ? n - 8 : 0];
    const uint64_t s0 = Load64(source);
    const uint64_t s1 = Load64(source + 8);
    const uint64_t d0 = Load64(dest);
    const uint64_t d1 = Load64(dest + 8);
    Store64(dest, (s0 & low) | (d0 & ~low));
    Store64(dest + 8, (s1 & high) | (d1 & ~high));
  } else {
    for (uint16_t i = 0; i < n; ++i) dest[i] = source[i];
  }
}

// Decodes the LZW data into PictureBuffer. Returns at the end code, or earlier where the data
// breaks the picture limits: the picture is full, a string outgrows the stack, the data runs out,
// or a clear code is followed by a code with no string yet. Nothing is written outside
// PictureBuffer, the tables or the stack.
//
// Every string is the one that unwinding PrefixTable and SuffixTable through OutputStack yields;
// the unwinding itself is needed only for strings that do not already stand in this picture's
// output. An entry made right after a string that was written out as its own code's chain is that
// string plus one pixel, a stretch of the output (StringStart, StringLength), and is copied from
// there.
static void DecodeImage() {
  uint8_t* const picture = PictureBuffer;
  CurrentByte = 0;
  BitsLeft = 0;
  BlockLeft = 0;
  StackDepth = 0;
  NextCode = kFirstFreeCode;
  CodeSize = 9;
  MaxCode = 511;
  DataEnded = false;
  // The hot state lives in locals: every pixel store goes through a byte pointer, which the
  // compiler must assume may change any static.
  uint16_t readPos = 0;
  uint16_t blockLeft = 0;
  uint64_t bitBuffer = 0;  // bits taken from the sub-block but not yet part of a code, low first
  uint16_t bitCount = 0;
  uint16_t codeSize = 9;
  uint16_t maxCode = 511;
  uint16_t nextCode = kFirstFreeCode;
  uint16_t oldCode = OldCode;
  uint16_t firstChar = FirstChar;
  uint16_t inCode = InCode;
  const uint8_t* const end = picture + kPictureBytes;
  uint16_t outPos = 0;
  // The previous step's output: its start, and its length when it is its code's chain as the tables
  // spell it (0 when it is not, or there was no previous step in this picture).
  uint16_t lastStart = 0;
  uint16_t lastLength = 0;
  const uint8_t* const sources[2] = {picture, kPixelValues.data()};  // table entries, pixel codes
  bool afterClear = false;  // the code just read followed a clear code

  for (;;) {
    uint16_t code;
    if (bitCount >= codeSize || blockLeft >= 4) {
      // ReadCode as the byte-wise reader does it, four bytes at a time inside a sub-block.
      if (bitCount < codeSize) {
        uint32_t word;
        std::memcpy(&word, ReadBuffer + readPos, 4);
        bitBuffer |= static_cast<uint64_t>(word) << bitCount;
        bitCount = static_cast<uint16_t>(bitCount + 32);
        readPos = static_cast<uint16_t>(readPos + 4);
        blockLeft = static_cast<uint16_t>(blockLeft - 4);
      }
      code = static_cast<uint16_t>(bitBuffer & ((1u << codeSize) - 1));
      bitBuffer >>= codeSize;
      bitCount = static_cast<uint16_t>(bitCount - codeSize);
    } else {
      // Near the end of a sub-block: the byte-wise reader itself, which fetches the next one. The
      // whole bytes still in the buffer go back to the sub-block first.
      const uint16_t back = static_cast<uint16_t>(bitCount >> 3);
      ReadPos = static_cast<uint16_t>(readPos - back);
      BlockLeft = static_cast<uint16_t>(blockLeft + back);
      BitsLeft = static_cast<uint16_t>(bitCount & 7);
      CurrentByte = ReadPos == 0 ? 0 : ReadBuffer[ReadPos - 1];
      CodeSize = codeSize;
      code = ReadCode();
      readPos = ReadPos;
      blockLeft = BlockLeft;
      bitCount = BitsLeft;
      bitBuffer = BitsLeft == 0 ? 0 : CurrentByte >> (8 - BitsLeft);
    }
    if (code == kEndCode) break;
    if (code == kClearCode) {
      nextCode = kFirstFreeCode;
      codeSize = 9;
      maxCode = 511;
      afterClear = true;
      continue;
    }
    if (afterClear) {
      // No entry is made for the first code after a clear code; one that the fresh table does not
      // define yet ends the decoding.
      afterClear = false;
      if (code >= kClearCode) break;
      if (outPos == kPictureBytes) break;
      firstChar = code;
      oldCode = code;
      lastStart = outPos;
      lastLength = 1;
      picture[outPos++] = static_cast<uint8_t>(code);
      continue;
    }
    inCode = code;
    const uint16_t start = outPos;
    const uint16_t room = static_cast<uint16_t>(kPictureBytes - outPos);
    uint16_t length;
    bool spelled;  // this output is inCode's chain, and that chain stays so until the next clear
                   // code
    // A pixel code, or an entry whose string stands in the output: copied from where it stands.
    const uint16_t known = StringLength[code];
    if (code < nextCode && known != 0) {
      length = known;
      if (length > kStackEntries) break;
      const uint8_t* const from = sources[code < kClearCode] + StringStart[code];
      firstChar = *from;
      if (length > room) {
        for (uint16_t i = 0; i < room; ++i) picture[outPos + i] = from[i];
        break;
      }
      CopyString(picture + outPos, from, length, end);
      outPos = static_cast<uint16_t>(outPos + length);
      spelled = true;
    } else if (code >= nextCode && lastLength != 0) {
      // A code at or above the next free one (only the one being defined is valid) repeats the
      // previous string with its own first pixel appended.
      length = static_cast<uint16_t>(lastLength + 1);
      if (length > kStackEntries) break;
      if (length > room) {
        for (uint16_t i = 0; i < room; ++i) picture[outPos + i] = picture[lastStart + i];
        break;
      }
      CopyString(picture + outPos, picture + lastStart, lastLength, end);
      picture[outPos + lastLength] = static_cast<uint8_t>(firstChar);
      outPos = static_cast<uint16_t>(outPos + length);
      spelled = code == nextCode;
    } else {
      // The chain itself, unwound through the stack, the last pixel pushed first.
      uint16_t depth = 0;
      // The chain stays as it is only while it runs through entries made since the last clear code;
      // others are remade later.
      bool lasting = code < nextCode;
      if (code >= nextCode) {
        OutputStack[depth++] = firstChar;
        code = oldCode;
      }
      // Stale entries above a fresh table can chain into a loop; the stack's size ends any chain.
      while (code >= kClearCode && depth < kStackEntries - 1) {
        lasting = lasting && code < nextCode;
        OutputStack[depth++] = SuffixTable[code];
        code = PrefixTable[code];
      }
      if (code >= kClearCode) break;
      OutputStack[depth++] = code;
      firstChar = code;
      length = depth;
      const bool full = depth > room;
      const uint16_t last = full ? static_cast<uint16_t>(depth - room) : 0;
      while (depth > last) picture[outPos++] = static_cast<uint8_t>(OutputStack[--depth]);
      if (full) break;
      spelled = lasting;
    }
    // With a full table the decoder codes on without new entries.
    if (nextCode < kTableEntries) {
      PrefixTable[nextCode] = oldCode;
      SuffixTable[nextCode] = firstChar;
      StringStart[nextCode] = lastStart;
      StringLength[nextCode] = lastLength == 0 ? 0 : static_cast<uint16_t>(lastLength + 1);
      ++nextCode;
      if (nextCode > maxCode && codeSize < kMaxCodeSize) {
        ++codeSize;
        maxCode = static_cast<uint16_t>((1u << codeSize) - 1);
      }
    }
    oldCode = inCode;
    lastStart = start;
    lastLength = spelled ? length : 0;
  }
  NextCode = nextCode;
  CodeSize = codeSize;
  MaxCode = maxCode;
  OldCode = oldCode;
  FirstChar = firstChar;
  InCode = inCode;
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
