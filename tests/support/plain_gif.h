// The GIF loader's rules in their plainest form, for comparing the loader with: reads as the DOS
// calls would see them, every string unwound through a stack, one bit at a time. Shared by the
// pictures tests and the GIF fuzzer; needs nothing but the standard library. Tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tests {

class PlainGifDecoder {
 public:
  // Decodes `file` as LoadGif decodes a file of these bytes: colours into `palette` (768 bytes),
  // pixels in stream order into `picture` (64,000 bytes), as far as they go; what lies beyond the
  // last pixel stays. Starts from the tables, code and pixel that the previous Load left.
  void Load(const std::vector<uint8_t>& file, uint8_t* picture, uint8_t* palette);

  // The state that carries over from one picture to the next.
  std::vector<uint16_t> prefix = std::vector<uint16_t>(4096, 0);
  std::vector<uint16_t> suffix = std::vector<uint16_t>(4096, 0);
  int oldCode = 0;
  int firstChar = 0;

 private:
  bool Read(int count);
  int ReadSome(int count);
  int NextByte();
  int ReadCode();
  void Decode(uint8_t* picture);

  const std::vector<uint8_t>* file_ = nullptr;
  size_t at_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(768, 0);
  int readPos_ = 0;
  int blockLeft_ = 0;
  int currentByte_ = 0;
  int bitsLeft_ = 0;
  int codeSize_ = 9;
  std::vector<int> stack_;
};

}  // namespace tests
