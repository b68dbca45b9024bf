// The plain GIF decoder. Tests.
#include "support/plain_gif.h"

#include <algorithm>

namespace tests {

void PlainGifDecoder::Load(const std::vector<uint8_t>& file, uint8_t* picture, uint8_t* palette) {
  file_ = &file;
  at_ = 13;  // the global colour table follows the header and the logical screen descriptor
  if (!Read(768)) return;
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(buffer_[i] >> 2);
  if (!Read(1)) return;
  while (buffer_[0] == 0x21) {
    if (!Read(2)) return;
    int size = buffer_[1];
    while (size != 0) {
      if (!Read(size + 1)) return;
      size = buffer_[size];
    }
    if (!Read(1)) return;
  }
  if (!Read(9)) return;
  if (buffer_[8] & 0x80) {
    if (!Read(768)) return;
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(buffer_[i] >> 2);
  }
  if (!Read(1)) return;
  Decode(picture);
}

// Reads into the start of the buffer; false when the file had fewer bytes left.
bool PlainGifDecoder::Read(int count) { return ReadSome(count) == count; }

int PlainGifDecoder::ReadSome(int count) {
  const size_t left = file_->size() > at_ ? file_->size() - at_ : 0;
  const int n = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(count)));
  if (n > 0) std::copy_n(file_->data() + at_, n, buffer_.begin());
  at_ += static_cast<size_t>(n);
  return n;
}

// The next data byte, or -1 once the data has run out.
int PlainGifDecoder::NextByte() {
  if (blockLeft_ == 0) {
    if (!Read(1) || buffer_[0] == 0) return -1;
    blockLeft_ = ReadSome(buffer_[0]);
    readPos_ = 0;
    if (blockLeft_ == 0) return -1;
  }
  --blockLeft_;
  return buffer_[readPos_++];
}

int PlainGifDecoder::ReadCode() {
  int code = 0;
  int have = 0;
  while (have < codeSize_) {
    if (bitsLeft_ == 0) {
      const int b = NextByte();
      if (b < 0) return 257;
      currentByte_ = b;
      bitsLeft_ = 8;
    }
    code |= ((currentByte_ >> (8 - bitsLeft_)) & 1) << have;
    --bitsLeft_;
    ++have;
  }
  return code;
}

void PlainGifDecoder::Decode(uint8_t* picture) {
  blockLeft_ = 0;
  bitsLeft_ = 0;
  codeSize_ = 9;
  int nextCode = 258;
  int out = 0;
  for (;;) {
    int code = ReadCode();
    if (code == 257) return;
    if (code == 256) {
      codeSize_ = 9;
      nextCode = 258;
      do {
        code = ReadCode();
      } while (code == 256);
      if (code >= 256 || out == 64'000) return;
      firstChar = oldCode = code;
      picture[out++] = static_cast<uint8_t>(code);
      continue;
    }
    const int inCode = code;
    stack_.clear();
    if (code >= nextCode) {
      stack_.push_back(firstChar);
      code = oldCode;
    }
    while (code >= 256) {
      if (stack_.size() == 639) return;
      stack_.push_back(suffix[code]);
      code = prefix[code];
    }
    stack_.push_back(code);
    firstChar = code;
    while (!stack_.empty()) {
      if (out == 64'000) return;
      picture[out++] = static_cast<uint8_t>(stack_.back());
      stack_.pop_back();
    }
    if (nextCode < 4096) {
      prefix[nextCode] = static_cast<uint16_t>(oldCode);
      suffix[nextCode] = static_cast<uint16_t>(firstChar);
      ++nextCode;
      if (nextCode > (1 << codeSize_) - 1 && codeSize_ < 12) ++codeSize_;
    }
    oldCode = inCode;
  }
}

}  // namespace tests
