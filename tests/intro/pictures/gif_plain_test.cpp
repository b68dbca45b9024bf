// The GIF loader against the plain decoder: the fuzzer's seed pictures and generated streams, whole
// and damaged, loaded one after another so that each starts from what the previous one left.
// Pixels, palette, the state carried to the next picture and the exit must agree. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "intro/display/display.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/known_strings.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"
#include "support/plain_gif.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture file to load, or none: the name then names no file.
struct Input {
  std::string name;
  std::optional<Bytes> bytes;
};

// Packs codes least significant bit first.
class CodeWriter {
 public:
  void Put(uint32_t code, int width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<uint8_t>(bits_));
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// A code stream the decoder can follow: pixels, codes already defined (long strings among them),
// the code being defined, now and then a clear code, a full table coded on, and the end code.
// Without `clearFirst` the stream leans on the tables of the picture before. Few `colours` make
// long strings, which reach the end of the picture mid-string.
Bytes CodeStream(std::mt19937& random, int codes, bool clearFirst, uint32_t colours) {
  CodeWriter writer;
  int width = 9, next = 258;
  bool afterClear = clearFirst;
  if (clearFirst) writer.Put(256, width);
  for (int n = 0; n < codes; ++n) {
    const uint32_t pick = random() % 100;
    uint32_t code;
    // Clear codes keep strings short; the streams of few colours have few of them.
    if (random() % 1000 < (colours < 4 ? 1u : 20u)) {
      code = 256;
    } else if (afterClear || pick < 40 || next == 258) {
      code = random() % colours;
    } else if (pick < 45) {
      code = static_cast<uint32_t>(std::min(next, 4095));
    } else {
      // Recent codes most, for strings that grow long.
      const int span = next - 258;
      code = static_cast<uint32_t>(next - 1 - static_cast<int>(random() % (pick < 75 ? 8 : span)));
    }
    writer.Put(code, width);
    if (code == 256) {
      width = 9;
      next = 258;
      afterClear = true;
      continue;
    }
    if (!afterClear && next < 4096 && ++next > (1 << width) - 1 && width < 12) ++width;
    afterClear = false;
  }
  writer.Put(257, width);
  return writer.Finish();
}

// One colour: `singles` pixel codes, then each code the one being defined, so that each string is
// one pixel longer than the one before, up to the picture's end and past it. The singles move
// where the strings meet the end.
Bytes GrowingStrings(int singles) {
  CodeWriter writer;
  int width = 9, next = 258;
  writer.Put(256, width);
  for (int n = 0; n < singles + 400; ++n) {
    writer.Put(n <= singles ? 5 : static_cast<uint32_t>(next), width);
    if (n > 0 && ++next > (1 << width) - 1 && width < 12) ++width;
  }
  writer.Put(257, width);
  return writer.Finish();
}

// A picture file around the code stream, in sub-blocks of random sizes; `extensions` comment
// blocks before the image, a local colour table when asked.
Bytes PictureFile(std::mt19937& random, const Bytes& data, int extensions, bool localTable) {
  Bytes out{'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xC8, 0x00, 0xF7, 0x00, 0x00};
  for (int i = 0; i < 768; ++i) out.push_back(static_cast<uint8_t>(random()));
  for (int e = 0; e < extensions; ++e) {
    out.insert(out.end(), {0x21, 0xFE});
    for (int blocks = static_cast<int>(random() % 3); blocks > 0; --blocks) {
      const int size = 1 + static_cast<int>(random() % 255);
      out.push_back(static_cast<uint8_t>(size));
      for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(random()));
    }
    out.push_back(0);
  }
  out.insert(out.end(), {0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00});
  out.push_back(localTable ? 0x87 : 0x00);
  if (localTable) {
    for (int i = 0; i < 768; ++i) out.push_back(static_cast<uint8_t>(random()));
  }
  out.push_back(8);
  for (size_t at = 0; at < data.size();) {
    const size_t size = std::min<size_t>(data.size() - at, random() % 4 ? 255 : 1 + random() % 255);
    out.push_back(static_cast<uint8_t>(size));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
               data.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
  }
  out.insert(out.end(), {0x00, 0x3B});
  return out;
}

// Ways of damaging a file: bits flipped anywhere, cut short, a sub-block size changed, bytes of
// the image data replaced (codes no table defines), a block terminator in the middle of the data.
Bytes Damaged(std::mt19937& random, Bytes file, int how) {
  const size_t dataStart = std::min<size_t>(file.size(), 13 + 768 + 11);
  auto anywhereAfter = [&](size_t from) {
    return from + random() % std::max<size_t>(1, file.size() - from);
  };
  switch (how) {
    case 0:
      for (int n = 0; n < 8; ++n)
        file[anywhereAfter(0)] ^= static_cast<uint8_t>(1u << random() % 8);
      break;
    case 1:
      file.resize(anywhereAfter(0));
      break;
    case 2:
      file[anywhereAfter(dataStart)] = static_cast<uint8_t>(random());
      break;
    case 3:
      for (int n = 0; n < 40; ++n) file[anywhereAfter(dataStart)] = static_cast<uint8_t>(random());
      break;
    default:
      file[anywhereAfter(dataStart)] = 0;
      break;
  }
  return file;
}

std::vector<Input> GeneratedInputs() {
  std::vector<Input> inputs;
  std::mt19937 random(2024);
  for (int n = 0; n < 120; ++n) {
    const int codes = n % 5 == 0 ? 60'000 : 200 + static_cast<int>(random() % 6000);
    const bool clearFirst = n % 7 != 3;
    const uint32_t colours = std::array<uint32_t, 4>{256, 256, 3, 1}[n % 4];
    const Bytes data = CodeStream(random, codes, clearFirst, colours);
    const Bytes file = PictureFile(random, data, static_cast<int>(n % 3), n % 4 == 1);
    const std::string name = "generated_" + std::to_string(n);
    inputs.push_back({name, file});
    inputs.push_back({name + "_damaged", Damaged(random, file, n % 5)});
  }
  for (int singles = 0; singles < 120; ++singles) {
    inputs.push_back({"growing_" + std::to_string(singles),
                      PictureFile(random, GrowingStrings(singles), 0, false)});
  }
  inputs.push_back({"missing", std::nullopt});
  return inputs;
}

std::vector<Input> SeedInputs() {
  std::vector<Input> inputs;
  const std::filesystem::path folder =
      std::filesystem::path(KORVESSA_SOURCE_DIR) / "fuzz/corpus/gif";
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const std::filesystem::path& path : paths) {
    const std::string bytes = tests::ReadFile(path);
    inputs.push_back({path.filename().string(), Bytes(bytes.begin(), bytes.end())});
  }
  inputs.push_back({"missing", std::nullopt});
  return inputs;
}

class GifPlainTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetDisplayState();
    ResetGifState();
    ASSERT_EQ(Call(InitGifLoader), pc::kReturned);
    // The heap's next block lies right behind PictureBuffer: a write past it shows there.
    guard_ = pc::GetMem(kGuardBytes);
    std::fill(guard_, guard_ + kGuardBytes, kGuardByte);
    // A pattern, so that bytes beyond the last pixel are seen to stay.
    for (size_t i = 0; i < kPictureBytes; ++i) PictureBuffer[i] = static_cast<uint8_t>(i * 7);
    expectedPicture_.assign(PictureBuffer, PictureBuffer + kPictureBytes);
    expectedPalette_.assign(768, 0);
  }

  // Loads each input twice, then the next, on both decoders, and compares after every load. A
  // file that cannot be opened ends the program: it comes last.
  void LoadAll(const std::vector<Input>& inputs) {
    int files = 0;
    for (const Input& input : inputs) {
      const int rounds = input.bytes ? 2 : 1;
      for (int round = 0; round < rounds; ++round) {
        const std::string where = input.name + ", round " + std::to_string(round);
        const std::string path = (folder_.Path() / "input.gif").string();
        std::filesystem::remove(path);
        if (input.bytes) {
          folder_.Write("input.gif", std::string(input.bytes->begin(), input.bytes->end()));
          ++files;
        }
        const int exit = Call([&] { LoadGif(path); });
        // The plain decoder's exit: 1 when the file cannot be opened, before anything changes.
        if (input.bytes) {
          plain_.Load(*input.bytes, expectedPicture_.data(), expectedPalette_.data());
          ASSERT_EQ(exit, pc::kReturned) << where;
        } else {
          ASSERT_EQ(exit, 1) << where;
        }
        ASSERT_TRUE(std::equal(expectedPicture_.begin(), expectedPicture_.end(), PictureBuffer))
            << where;
        ASSERT_TRUE(std::equal(expectedPalette_.begin(), expectedPalette_.end(), Palette)) << where;
        ASSERT_TRUE(std::all_of(guard_, guard_ + kGuardBytes, [](uint8_t b) {
          return b == kGuardByte;
        })) << where;
        ASSERT_EQ(OldCode, plain_.oldCode) << where;
        ASSERT_EQ(FirstChar, plain_.firstChar) << where;
        ASSERT_TRUE(
            std::equal(plain_.prefix.begin(), plain_.prefix.end(), DecoderTables.PrefixTable))
            << where;
        ASSERT_TRUE(
            std::equal(plain_.suffix.begin(), plain_.suffix.end(), DecoderTables.SuffixTable))
            << where;
      }
    }
    EXPECT_GT(files, 0);
  }

  static constexpr size_t kGuardBytes = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;
  uint8_t* guard_ = nullptr;
  tests::TempDir folder_;
  tests::PlainGifDecoder plain_;
  Bytes expectedPicture_;
  Bytes expectedPalette_;
};

TEST_F(GifPlainTest, FuzzSeedsDecodeAsThePlainDecoderDoes) { LoadAll(SeedInputs()); }

TEST_F(GifPlainTest, GeneratedStreamsDecodeAsThePlainDecoderDoes) { LoadAll(GeneratedInputs()); }

}  // namespace
