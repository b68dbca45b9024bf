// The strict GIF reader of the tools' tests. Tests.
#include "strict_gif.h"

#include <algorithm>

namespace tests::generators {
namespace {

// Walks a GIF from signature to trailer and records what it finds, and which limits are broken, in
// a GifReport. ReadStrictGif takes the header fields through a Cursor, joins the image's data
// sub-blocks into one buffer and hands that to Decode, which pulls codes from a CodeReader and
// rebuilds the pixels. Broken limits become texts in the report, and many of them let reading go
// on, so one file can yield several. Width and height must be in the report before Decode runs,
// since they give its pixel limit.
constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kTable = 4096;
constexpr int kFirstFree = 258;

// Borrows the file's bytes, so they must outlive the cursor. Past the end it yields 0 and stays
// put; callers ask Has where a real 0 must be told from a missing byte.
class Cursor {
 public:
  explicit Cursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return at_ + n <= bytes_.size(); }
  uint8_t Byte() { return Has(1) ? bytes_[at_++] : 0; }
  int Word() {
    // The low byte gets its own statement because C++ does not fix which operand of | is evaluated
    // first. Bytes 0x40, 0x01 give 64 + 256 = 320.
    const int lo = Byte();
    return lo | Byte() << 8;
  }
  size_t At() const { return at_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// Codes least significant bit first out of the joined sub-blocks.
class CodeReader {
 public:
  explicit CodeReader(const std::vector<uint8_t>& data) : data_(data) {}
  bool Read(int width, int& code) {
    if (bit_ + static_cast<size_t>(width) > data_.size() * 8) return false;
    code = 0;
    // Bytes 0x00, 0x01 read at width 9 give 256: the ninth bit is bit 0 of the second byte.
    for (int i = 0; i < width; ++i, ++bit_) code |= ((data_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
    return true;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t bit_ = 0;
};

void Decode(const std::vector<uint8_t>& data, GifReport& r) {
  const size_t limit = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  std::vector<int> prefix(kTable, 0);
  std::vector<uint8_t> suffix(kTable, 0);
  std::vector<uint8_t> string;
  CodeReader reader(data);
  int width = 9;
  int next = kFirstFree;
  int previous = -1;  // -1: the code just read was a clear code
  bool first = true;
  const auto unwind = [&](int code) {
    string.clear();
    // An entry's prefix is a lower code than the entry itself, so the walk ends at a plain pixel.
    // It meets the pixels last to first, hence the reversal.
    while (code >= kClear) {
      string.push_back(suffix[static_cast<size_t>(code)]);
      code = prefix[static_cast<size_t>(code)];
    }
    string.push_back(static_cast<uint8_t>(code));
    std::reverse(string.begin(), string.end());
  };
  for (;;) {
    int code = 0;
    if (!reader.Read(width, code)) {
      r.faults.push_back("the data ends before the end code");
      return;
    }
    if (first) {
      r.firstCodeIsClear = code == kClear;
      if (!r.firstCodeIsClear) r.faults.push_back("the data does not begin with a clear code");
      first = false;
    }
    if (code == kClear) {
      ++r.clearCodes;
      width = 9;
      next = kFirstFree;
      previous = -1;
      continue;
    }
    if (code == kEnd) {
      if (previous < 0) r.faults.push_back("a clear code directly before the end code");
      r.endCode = true;
      return;
    }
    if (previous < 0) {
      if (code > 255) {
        r.faults.push_back("a clear code followed by code " + std::to_string(code));
        return;
      }
      r.pixels.push_back(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    // The first code after a clear code defines no entry, so 3,839 codes fill entries 258 to 4095.
    // Then only a clear or end code may come, and both are handled above.
    if (next >= kTable) {
      r.faults.push_back("code " + std::to_string(code) + " after the table is full");
      return;
    }
    if (code > next) {
      r.faults.push_back("code " + std::to_string(code) + " above the next free code");
      return;
    }
    // A code may name the very entry it is about to define: pixels 7 7 7 arrive as 7, 258, and 258
    // is the previous string plus its own first pixel.
    if (code == next) {
      unwind(previous);
      string.push_back(string.front());
    } else {
      unwind(code);
    }
    prefix[static_cast<size_t>(next)] = previous;
    suffix[static_cast<size_t>(next)] = string.front();
    ++next;
    // Storing entry 511 makes next 512, which needs 10 bits, so the following code is read wider.
    if (next > (1 << width) - 1 && width < 12) ++width;
    r.pixels.insert(r.pixels.end(), string.begin(), string.end());
    previous = code;
    if (r.pixels.size() > limit) {
      r.faults.push_back("more pixels than the image holds");
      return;
    }
  }
}

}  // namespace

GifReport ReadStrictGif(const std::vector<uint8_t>& file) {
  GifReport r;
  Cursor in(file);
  for (int i = 0; i < 6; ++i) r.signature.push_back(static_cast<char>(in.Byte()));
  if (r.signature != "GIF87a" && r.signature != "GIF89a") r.faults.push_back("not a GIF signature");
  r.screenWidth = in.Word();
  r.screenHeight = in.Word();
  r.screenFlags = in.Byte();
  in.Byte();  // background colour
  in.Byte();  // aspect ratio
  if ((r.screenFlags & 0x80) == 0 || (r.screenFlags & 0x07) != 7) {
    r.faults.push_back("no global colour table of 256 entries");
  }
  for (uint8_t& c : r.globalTable) c = in.Byte();
  uint8_t separator = in.Byte();
  while (separator == 0x21) {
    ++r.extensions;
    in.Byte();  // label
    int blocks = 0;
    for (uint8_t size = in.Byte(); size != 0 && in.Has(1); size = in.Byte()) {
      ++blocks;
      for (int i = 0; i < size; ++i) in.Byte();
    }
    if (blocks > 1) r.faults.push_back("an extension of several sub-blocks");
    separator = in.Byte();
  }
  if (separator != 0x2C) {
    r.faults.push_back("no image separator");
    return r;
  }
  r.left = in.Word();
  r.top = in.Word();
  r.width = in.Word();
  r.height = in.Word();
  r.imageFlags = in.Byte();
  if (r.imageFlags & 0x80) r.faults.push_back("a local colour table");
  if (r.imageFlags & 0x40) r.faults.push_back("interlaced");
  r.minCodeSize = in.Byte();
  if (r.minCodeSize != 8) r.faults.push_back("LZW minimum code size is not 8");
  std::vector<uint8_t> data;
  for (;;) {
    if (!in.Has(1)) {
      r.faults.push_back("the sub-blocks run past the end of the file");
      break;
    }
    const uint8_t size = in.Byte();
    if (size == 0) break;
    // A block cut short by the end of the file is filled up with zeros; the next turn of the loop
    // then reports it.
    for (int i = 0; i < size; ++i) data.push_back(in.Byte());
  }
  Decode(data, r);
  if (r.pixels.size() != static_cast<size_t>(r.width) * static_cast<size_t>(r.height)) {
    r.faults.push_back("the image holds " + std::to_string(r.pixels.size()) + " pixels, not " +
                       std::to_string(r.width * r.height));
  }
  r.trailer = in.Has(1) && in.Byte() == 0x3B;
  if (!r.trailer) r.faults.push_back("no trailer");
  return r;
}

}  // namespace tests::generators
