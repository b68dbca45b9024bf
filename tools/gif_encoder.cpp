// The GIF writer of the generators: LZW-coded 320 x 200 palette pictures. Tool.
#include "gif_encoder.h"

namespace tools {

namespace gif_detail {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kTableSize = 4096;  // 12-bit codes

// Packs codes least significant bit first and cuts the bytes into sub-blocks of at most 255.
class CodeWriter {
 public:
  // Appends `code` in `width` bits.
  void Put(int code, int width) {
    bits_ |= static_cast<uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  // Flushes the last partial byte and appends the size-prefixed sub-blocks and the terminator.
  void Finish(std::vector<uint8_t>& out) {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_ & 0xFF));
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = bytes_.size() - at < 255 ? bytes_.size() - at : 255;
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), bytes_.begin() + static_cast<long>(at),
                 bytes_.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Appends a 16-bit value, low byte first.
void PutWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace gif_detail

std::vector<uint8_t> EncodeGif(const IndexedImage& image) {
  using namespace gif_detail;
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
  PutWord(out, image.width);
  PutWord(out, image.height);
  out.push_back(0xF7);  // global table, 8 bits of colour resolution, 2^(7+1) = 256 entries
  out.push_back(0);     // background colour
  out.push_back(0);     // no aspect ratio
  out.insert(out.end(), image.colours.begin(), image.colours.end());
  out.push_back(0x2C);  // image separator
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, image.width);
  PutWord(out, image.height);
  out.push_back(0);  // no local table, not interlaced
  out.push_back(8);  // LZW minimum code size

  // child[prefix * 256 + pixel]: the code of the string `prefix` followed by `pixel`, 0 if none.
  std::vector<uint16_t> child(static_cast<size_t>(kTableSize) * 256, 0);
  CodeWriter writer;
  int width = 9;
  int nextCode = kFirstFreeCode;
  writer.Put(kClearCode, width);
  const auto restart = [&] {
    std::fill(child.begin(), child.end(), 0);
    width = 9;
    nextCode = kFirstFreeCode;
  };
  // Emits the code of a finished string; the decoder defines its table entry one code later, so
  // its width grows one code after the encoder's table passes a power of two.
  const auto emit = [&](int code, bool last) {
    writer.Put(code, width);
    if (nextCode < kTableSize) {
      ++nextCode;
      if (nextCode > (1 << width) && width < 12) ++width;
    } else if (!last) {
      // A clear code directly before the end code would be read as the start of a new string.
      writer.Put(kClearCode, width);
      restart();
    }
  };

  int prefix = -1;
  for (const uint8_t pixel : image.pixels) {
    if (prefix < 0) {
      prefix = pixel;
      continue;
    }
    uint16_t& next = child[static_cast<size_t>(prefix) * 256 + pixel];
    if (next != 0) {
      prefix = next;
      continue;
    }
    if (nextCode < kTableSize) next = static_cast<uint16_t>(nextCode);
    emit(prefix, false);
    prefix = pixel;
  }
  if (prefix >= 0) emit(prefix, true);
  writer.Put(kEndCode, width);
  writer.Finish(out);
  out.push_back(0x3B);  // trailer
  return out;
}

}  // namespace tools
