// The GIF loader: pictures by outside encoders, byte-built streams for the decoding rules, the file
// name rule, files that cannot be opened, and files that break the picture limits. Tests.
#include "intro/pictures/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "intro/display/display.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPictureBytes = 64'000;
constexpr size_t kGuardBytes = 4'096;
constexpr uint8_t kUntouched = 0xA5;
constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;

// Packs codes least significant bit first, as GIF does.
class CodeWriter {
 public:
  void Put(uint16_t code, int width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// Codes with their widths, written as they stand.
using CodeList = std::vector<std::pair<uint16_t, int>>;
Bytes PackCodes(const CodeList& codes) {
  CodeWriter writer;
  for (const auto& [code, width] : codes) writer.Put(code, width);
  return writer.Finish();
}

// A plain GIF LZW encoder for a minimum code size of 8: a clear code first, the end code last. When
// the table is full it sends a clear code, or (clearWhenFull false) codes on without new entries.
struct Encoded {
  Bytes data;
  size_t longestString = 0;
};
Encoded LzwEncode(const Bytes& pixels, bool clearWhenFull = true) {
  Encoded out;
  CodeWriter writer;
  int width = 9;
  uint16_t next = 258;
  std::map<uint32_t, uint16_t> table;
  writer.Put(kClear, width);
  if (pixels.empty()) {
    writer.Put(kEnd, width);
    out.data = writer.Finish();
    return out;
  }
  uint16_t current = pixels[0];
  size_t length = 1;
  // The decoder defines each entry one code later than the encoder, so the width grows once the
  // encoder's next code has passed the current maximum.
  auto emit = [&](uint16_t code) {
    writer.Put(code, width);
    out.longestString = std::max(out.longestString, length);
  };
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint32_t key = static_cast<uint32_t>(current) << 8 | pixels[i];
    if (auto it = table.find(key); it != table.end()) {
      current = it->second;
      ++length;
      continue;
    }
    emit(current);
    if (next < 4096) {
      table[key] = next++;
      if (next > (1u << width) && width < 12) ++width;
    } else if (clearWhenFull) {
      writer.Put(kClear, width);
      table.clear();
      next = 258;
      width = 9;
    }
    current = pixels[i];
    length = 1;
  }
  emit(current);
  if (next < 4096 && ++next > (1u << width) && width < 12) ++width;
  writer.Put(kEnd, width);
  out.data = writer.Finish();
  return out;
}

// A colour table whose component i is f(i).
template <class F>
Bytes ColourTable(F f) {
  Bytes table(768);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(f(i));
  return table;
}

void PutWord(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The parts of a picture file; Build lays them out as a GIF file.
struct GifParts {
  std::string signature = "GIF89a";
  uint16_t width = 320;
  uint16_t height = 200;
  Bytes globalTable = ColourTable([](size_t i) { return (i * 7) % 256; });
  std::vector<Bytes> extensions;  // each from its introducer to its block terminator
  uint8_t imageFlags = 0;
  Bytes localTable;  // written when imageFlags has bit 7
  Bytes data;        // the LZW code stream
  size_t subBlockSize = 255;
  Bytes tail = {0x00, 0x3B};  // block terminator and trailer

  Bytes Build() const {
    Bytes out(signature.begin(), signature.end());
    PutWord(out, width);
    PutWord(out, height);
    out.insert(out.end(), {0xF7, 0x00, 0x00});
    out.insert(out.end(), globalTable.begin(), globalTable.end());
    for (const Bytes& e : extensions) out.insert(out.end(), e.begin(), e.end());
    out.push_back(0x2C);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(imageFlags);
    if (imageFlags & 0x80) out.insert(out.end(), localTable.begin(), localTable.end());
    out.push_back(8);
    for (size_t at = 0; at < data.size(); at += subBlockSize) {
      const size_t n = std::min(subBlockSize, data.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
};

// An extension with the given label and sub-blocks.
Bytes Extension(uint8_t label, const std::vector<Bytes>& subBlocks) {
  Bytes out = {0x21, label};
  for (const Bytes& b : subBlocks) {
    out.push_back(static_cast<uint8_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
  }
  out.push_back(0x00);
  return out;
}
const Bytes kGraphicControl = Extension(0xF9, {{0x00, 0x0A, 0x00, 0x00}});

Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t s = seed;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    // Runs of a few pixels now and then, so that strings of several lengths occur.
    out[i] = static_cast<uint8_t>((s >> 24) < 200 || i == 0 ? (s >> 16) : out[i - 1]);
  }
  return out;
}

Bytes Gradient(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i % 320) / 2 + (i / 320) / 3);
  return out;
}

class GifTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetDisplayState();
    ResetGifState();
    InitGifLoader();
    // The picture gets a guard behind it: the decoder must never write past its 64,000 bytes.
    memory_.assign(kPictureBytes + kGuardBytes, kUntouched);
    PictureBuffer = memory_.data();
  }

  int Load(const std::string& name) {
    return Call([&] { LoadGif(name); });
  }
  int LoadBytes(const Bytes& file, const std::string& name = "picture.gif") {
    dir_.Write(name, std::string(file.begin(), file.end()));
    return Load(name);
  }
  Bytes Picture(size_t n = kPictureBytes) const {
    return Bytes(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Pixels from `from` on that still hold the value set before the load.
  bool UntouchedFrom(size_t from, size_t to = kPictureBytes) const {
    return std::all_of(memory_.begin() + static_cast<std::ptrdiff_t>(from),
                       memory_.begin() + static_cast<std::ptrdiff_t>(to),
                       [](uint8_t b) { return b == kUntouched; });
  }
  bool GuardIntact() const { return UntouchedFrom(kPictureBytes, memory_.size()); }
  Bytes PaletteNow() const { return Bytes(Palette, Palette + 768); }
  Bytes Dac() const { return Bytes(pc::DacState(), pc::DacState() + 768); }

  tests::TempDir dir_;
  std::vector<uint8_t> memory_;
};

std::string FixturePath(const std::string& name) {
  return std::string(KORVESSA_SOURCE_DIR) + "/tests/intro/pictures/fixtures/" + name;
}

// --- Start-up
// -------------------------------------------------------------------------------------

TEST_F(GifTest, InitTakesPictureBufferFromTheHeap) {
  pc::ResetMachine();
  const size_t before = pc::HeapFree();
  PictureBuffer = nullptr;
  ASSERT_EQ(Call(InitGifLoader), pc::kReturned);
  EXPECT_NE(PictureBuffer, nullptr);
  EXPECT_EQ(before - pc::HeapFree(), kPictureBytes);
  // The whole block is usable.
  std::memset(PictureBuffer, 1, kPictureBytes);
}

TEST_F(GifTest, InitEndsWith203WhenTheHeapCannotSupplyTheBlock) {
  pc::MachineConfig small;
  small.heapBytes = kPictureBytes - 8;
  pc::ResetMachine(small);
  EXPECT_EQ(Call(InitGifLoader), pc::kExitHeapOverflow);
}

// --- Pictures made by outside encoders ----------------------------------------------------------

struct FixtureCase {
  const char* file;
  const char* expectation;  // .raw pixels and .pal colours (8 bits), as Pillow decodes them
  size_t pixels;
};
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class GifFixtureTest : public GifTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(GifFixtureTest, DecodesPixelsAndColoursAndLeavesTheRest) {
  const FixtureCase& c = GetParam();
  const std::string raw = tests::ReadFile(FixturePath(std::string(c.expectation) + ".raw"));
  const std::string pal = tests::ReadFile(FixturePath(std::string(c.expectation) + ".pal"));
  ASSERT_EQ(raw.size(), c.pixels);
  ASSERT_EQ(pal.size(), 768u);
  uint8_t* screen = pc::ScreenMemory();
  std::memset(screen, 7, pc::kScreenBytes);

  ASSERT_EQ(Load(FixturePath(c.file)), pc::kReturned);

  EXPECT_EQ(Picture(c.pixels), Bytes(raw.begin(), raw.end()));
  EXPECT_TRUE(UntouchedFrom(c.pixels));
  EXPECT_TRUE(GuardIntact());
  Bytes expectedPalette(768);
  for (size_t i = 0; i < 768; ++i) expectedPalette[i] = static_cast<uint8_t>(pal[i]) >> 2;
  EXPECT_EQ(PaletteNow(), expectedPalette);
  EXPECT_EQ(Dac(), expectedPalette);
  EXPECT_TRUE(std::all_of(screen, screen + pc::kScreenBytes, [](uint8_t b) { return b == 7; }))
      << "the loader must not touch the screen";
}

INSTANTIATE_TEST_SUITE_P(
    OutsideEncoders, GifFixtureTest,
    ::testing::Values(FixtureCase{"pillow_noise_320x64.gif", "pillow_noise_320x64", 320 * 64},
                      FixtureCase{"magick_smooth_320x200.gif", "magick_smooth_320x200", 64'000},
                      FixtureCase{"giflib_noise_320x100.gif", "giflib_noise_320x100", 320 * 100},
                      FixtureCase{"giflib_gce_320x100.gif", "giflib_noise_320x100", 320 * 100},
                      FixtureCase{"giflib_comment_320x100.gif", "giflib_noise_320x100",
                                  320 * 100}));

TEST_F(GifTest, APictureDecodesTheSameAfterAnotherPicture) {
  const std::string raw = tests::ReadFile(FixturePath("pillow_noise_320x64.raw"));
  ASSERT_EQ(Load(FixturePath("magick_smooth_320x200.gif")), pc::kReturned);
  ASSERT_EQ(Load(FixturePath("pillow_noise_320x64.gif")), pc::kReturned);
  EXPECT_EQ(Picture(raw.size()), Bytes(raw.begin(), raw.end()));
}

// --- Decoding rules on byte-built streams -------------------------------------------------------

struct EncodedCase {
  const char* name;
  Bytes pixels;
  bool clearWhenFull;
  size_t longestString;  // 0: not checked
};
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class GifEncodedTest : public GifTest, public ::testing::WithParamInterface<EncodedCase> {};

TEST_P(GifEncodedTest, DecodesWhatTheEncoderWrote) {
  const EncodedCase& c = GetParam();
  const Encoded encoded = LzwEncode(c.pixels, c.clearWhenFull);
  if (c.longestString != 0) {
    ASSERT_EQ(encoded.longestString, c.longestString);
  }
  GifParts parts;
  parts.height = static_cast<uint16_t>(c.pixels.size() / 320);
  parts.data = encoded.data;
  ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
  const size_t shown = std::min(c.pixels.size(), kPictureBytes);
  EXPECT_EQ(Picture(shown), Bytes(c.pixels.begin(), c.pixels.begin() + shown));
  EXPECT_TRUE(UntouchedFrom(shown));
  EXPECT_TRUE(GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, GifEncodedTest,
    ::testing::Values(
        // The longest string a picture of 64,000 pixels can hold.
        EncodedCase{"SingleColour320x200", Bytes(64'000, 42), true, 357},
        EncodedCase{"Noise320x200", Noise(64'000, 1), true, 0},
        EncodedCase{"Gradient320x200", Gradient(64'000), true, 0},
        EncodedCase{"Gradient320x100LeavesRows100To199", Gradient(32'000), true, 0},
        // A full table that is coded on, without a clear code: decoded with the table as it stands.
        EncodedCase{"NoiseCodedOnWithFullTable", Noise(64'000, 2), false, 0},
        // More than 64,000 pixels: the picture is filled and nothing is written beyond it.
        EncodedCase{"Noise320x210IsCutAt64000", Noise(320 * 210, 3), true, 0},
        EncodedCase{"SingleColour320x300IsCutAt64000", Bytes(320 * 300, 9), true, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct CodeCase {
  const char* name;
  CodeList codes;
  Bytes expected;  // pixels from the first byte on; the rest stays untouched
};
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class GifCodeTest : public GifTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(GifCodeTest, YieldsThePixels) {
  const CodeCase& c = GetParam();
  GifParts parts;
  parts.data = PackCodes(c.codes);
  ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
  EXPECT_EQ(Picture(c.expected.size()), c.expected);
  EXPECT_TRUE(UntouchedFrom(c.expected.size()));
  EXPECT_TRUE(GuardIntact());
}

CodeList NineTenSwitch() {
  CodeList codes = {{kClear, 9}};
  for (uint16_t i = 0; i < 255; ++i) codes.push_back({i, 9});
  codes.push_back({200, 10});
  codes.push_back({kEnd, 10});
  return codes;
}
Bytes NineTenSwitchPixels() {
  Bytes out;
  for (int i = 0; i < 255; ++i) out.push_back(static_cast<uint8_t>(i));
  out.push_back(200);
  return out;
}

// A table whose entries 259 and 300 name each other as prefix: code 300 then unwinds for ever
// unless the stack stops it.
CodeList PrefixLoop() {
  CodeList codes = {{kClear, 9}, {65, 9}, {300, 9}, {5, 9}};
  for (int i = 0; i < 39; ++i) codes.push_back({7, 9});  // entries 260..298
  codes.push_back({259, 9});                             // 5 <- 300 <- stale 0
  codes.push_back({65, 9});                              // entry 300 := (259, 65)
  codes.push_back({300, 9});
  codes.push_back({kEnd, 9});
  return codes;
}
Bytes PrefixLoopPixels() {
  Bytes out = {65, 65, 65, 5};
  // One at a time: on inserting 39 at once gcc 12 at -O3 reports the move of the first four out of
  // their bounds, which it is not.
  for (int i = 0; i < 39; ++i) out.push_back(7);
  out.insert(out.end(), {0, 0, 5, 65});
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GifCodeTest,
    ::testing::Values(
        // The second code is the one being defined.
        CodeCase{"KwKwK", {{kClear, 9}, {65, 9}, {258, 9}, {kEnd, 9}}, {65, 65, 65}},
        CodeCase{
            "TableEntry", {{kClear, 9}, {10, 9}, {11, 9}, {258, 9}, {kEnd, 9}}, {10, 11, 10, 11}},
        // After a clear code the first 255 codes are 9 bits wide, the 256th 10 bits.
        CodeCase{"NineToTenBits", NineTenSwitch(), NineTenSwitchPixels()},
        CodeCase{"ClearResetsTheWidth",
                 [] {
                   CodeList c = NineTenSwitch();
                   c.pop_back();
                   c.push_back({kClear, 10});
                   c.push_back({1, 9});
                   c.push_back({258 + 0, 9});  // the table is fresh: 258 is being defined
                   c.push_back({kEnd, 9});
                   return c;
                 }(),
                 [] {
                   Bytes p = NineTenSwitchPixels();
                   p.insert(p.end(), {1, 1, 1});
                   return p;
                 }()},
        CodeCase{"NothingAfterTheEndCodeIsRead", {{kClear, 9}, {65, 9}, {kEnd, 9}, {66, 9}}, {65}},
        // Breaking the limits: a code above the next free one is taken as the one being defined.
        CodeCase{"CodeAboveNextCode", {{kClear, 9}, {65, 9}, {300, 9}, {kEnd, 9}}, {65, 65, 65}},
        CodeCase{"ClearAfterClear", {{kClear, 9}, {kClear, 9}, {65, 9}, {kEnd, 9}}, {65}},
        CodeCase{"ClearThenEnd", {{kClear, 9}, {kEnd, 9}, {65, 9}}, {}},
        // No string is defined yet: decoding stops.
        CodeCase{"ClearThenTableCode", {{kClear, 9}, {300, 9}, {65, 9}, {kEnd, 9}}, {}},
        // Without a first clear code the load-time state is used: OldCode 0, zero tables.
        CodeCase{"NoFirstClear", {{65, 9}, {66, 9}, {258, 9}, {kEnd, 9}}, {65, 66, 0, 65}},
        // A string longer than the stack stops decoding before that string.
        CodeCase{"PrefixLoopEndsAtTheStack", PrefixLoop(), PrefixLoopPixels()}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(GifTest, ColourComponentsAreShiftedToSixBits) {
  GifParts parts;
  parts.globalTable = ColourTable([](size_t i) { return i % 256; });
  parts.globalTable[0] = 0;
  parts.globalTable[1] = 3;
  parts.globalTable[2] = 4;
  parts.globalTable[3] = 255;
  parts.data = PackCodes({{kClear, 9}, {1, 9}, {kEnd, 9}});
  ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
  const Bytes palette = PaletteNow();
  EXPECT_EQ((Bytes{palette[0], palette[1], palette[2], palette[3]}), (Bytes{0, 0, 1, 63}));
  for (size_t i = 4; i < 768; ++i) ASSERT_EQ(palette[i], (i % 256) >> 2) << "component " << i;
  EXPECT_EQ(Dac(), palette);
}

TEST_F(GifTest, LocalColourTableReplacesTheGlobalOne) {
  struct Case {
    uint8_t flags;
    bool local;
  };
  // Only bit 7 counts: the interlace flag and the table size bits are ignored.
  for (const Case c : {Case{0x80, true}, Case{0xC7, true}, Case{0x47, false}, Case{0x00, false}}) {
    GifParts parts;
    parts.globalTable = ColourTable([](size_t) { return 40; });
    parts.imageFlags = c.flags;
    parts.localTable = ColourTable([](size_t i) { return 255 - i % 256; });
    parts.data = PackCodes({{kClear, 9}, {3, 9}, {kEnd, 9}});
    ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
    for (size_t i = 0; i < 768; ++i) {
      ASSERT_EQ(Palette[i], c.local ? (255 - i % 256) >> 2 : 10) << "flags " << int{c.flags};
    }
    EXPECT_EQ(Picture(2), (Bytes{3, kUntouched})) << "flags " << int{c.flags};
  }
}

TEST_F(GifTest, HeaderBytesAreNeverLookedAt) {
  GifParts plain;
  plain.data = LzwEncode(Gradient(64'000)).data;
  ASSERT_EQ(LoadBytes(plain.Build()), pc::kReturned);
  const Bytes expected = Picture();
  const Bytes expectedPalette = PaletteNow();

  // A wrong signature, a wrong size and no global table flag: the same picture and colours.
  Bytes odd = plain.Build();
  std::memcpy(odd.data(), "XYZ12a\x01\x00\x01\x00\x00\x99\x99", 13);
  std::fill(memory_.begin(), memory_.end(), kUntouched);
  std::memset(Palette, 0, 768);
  ASSERT_EQ(LoadBytes(odd), pc::kReturned);
  EXPECT_EQ(Picture(), expected);
  EXPECT_EQ(PaletteNow(), expectedPalette);
}

struct ExtensionCase {
  const char* name;
  std::vector<Bytes> extensions;
};
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class GifExtensionTest : public GifTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(GifExtensionTest, ExtensionsChangeNothing) {
  GifParts parts;
  parts.data = LzwEncode(Noise(64'000, 5)).data;
  ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
  const Bytes expected = Picture();
  const Bytes expectedPalette = PaletteNow();

  std::fill(memory_.begin(), memory_.end(), kUntouched);
  std::memset(Palette, 0, 768);
  parts.extensions = GetParam().extensions;
  ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
  EXPECT_EQ(Picture(), expected);
  EXPECT_EQ(PaletteNow(), expectedPalette);
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, GifExtensionTest,
    ::testing::Values(
        ExtensionCase{"GraphicControl", {kGraphicControl}},
        ExtensionCase{"TwoInARow", {kGraphicControl, Extension(0xFE, {Bytes(200, 0x21)})}},
        // Breaking the limits: extensions of several sub-blocks, or of none, are skipped whole.
        ExtensionCase{"CommentOfThreeSubBlocks",
                      {Extension(0xFE, {Bytes(255, 'a'), Bytes(17, 0x2C), Bytes(1, 0x21)})}},
        ExtensionCase{
            "ApplicationLoop",
            {Extension(0xFF, {Bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
                              Bytes{1, 0, 0}}),
             kGraphicControl}},
        ExtensionCase{"EmptyComment", {Extension(0xFE, {})}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- State from one picture to the next ---------------------------------------------------------

TEST_F(GifTest, TablesOldCodeAndFirstCharCarryOverToTheNextPicture) {
  GifParts first;
  first.data = PackCodes({{kClear, 9}, {10, 9}, {11, 9}, {258, 9}, {kEnd, 9}});
  ASSERT_EQ(LoadBytes(first.Build()), pc::kReturned);
  // The second picture has no clear code: its first code 258 is "the one being defined", built from
  // the first picture's OldCode (258 = 10, 11) and FirstChar (10).
  GifParts second;
  second.data = PackCodes({{258, 9}, {kEnd, 9}});
  std::fill(memory_.begin(), memory_.end(), kUntouched);
  ASSERT_EQ(LoadBytes(second.Build()), pc::kReturned);
  EXPECT_EQ(Picture(4), (Bytes{10, 11, 10, kUntouched}));

  // The load-time state: OldCode 0, FirstChar 0.
  ResetGifState();
  std::fill(memory_.begin(), memory_.end(), kUntouched);
  ASSERT_EQ(LoadBytes(second.Build()), pc::kReturned);
  EXPECT_EQ(Picture(3), (Bytes{0, 0, kUntouched}));
}

// --- File names and files that cannot be opened -------------------------------------------------

struct NameCase {
  const char* name;
  std::vector<std::string> files;  // made before the load; a trailing '/' makes a folder
  std::string opened;              // the name that must have been opened; empty: exit 1
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class GifNameTest : public GifTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(GifNameTest, OpensTheRightFileOrEndsWithExitCode1) {
  const NameCase& c = GetParam();
  GifParts parts;
  parts.data = PackCodes({{kClear, 9}, {0, 9}, {kEnd, 9}});
  const Bytes file = parts.Build();
  for (const std::string& f : c.files) {
    if (f.back() == '/') {
      std::filesystem::create_directories(dir_.Path() / f);
      continue;
    }
    std::filesystem::create_directories((dir_.Path() / f).parent_path());
    // Each file's only pixel is the length of its name, to tell which one was opened.
    parts.data = PackCodes({{kClear, 9}, {static_cast<uint16_t>(f.size()), 9}, {kEnd, 9}});
    dir_.Write(f, [&] {
      const Bytes b = parts.Build();
      return std::string(b.begin(), b.end());
    }());
  }
  std::memset(Palette, 33, 768);
  SetPalette();
  const int code = Load(c.name);
  if (c.opened.empty()) {
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(UntouchedFrom(0));
    EXPECT_EQ(PaletteNow(), Bytes(768, 33));
    EXPECT_EQ(Dac(), Bytes(768, 33));
    EXPECT_EQ(host.Console(), "");
    EXPECT_TRUE(host.Errors().empty());
  } else {
    EXPECT_EQ(code, pc::kReturned);
    EXPECT_EQ(Picture(1), Bytes{static_cast<uint8_t>(c.opened.size())});
  }
}

const std::string kLong251(251, 'n');
const std::string kLong253(253, 'n');

INSTANTIATE_TEST_SUITE_P(
    Names, GifNameTest,
    ::testing::Values(NameCase{"title", {"title.gif", "title"}, "title.gif"},
                      NameCase{
                          "korvessa.002", {"korvessa.002", "korvessa.002.gif"}, "korvessa.002"},
                      NameCase{"pics/title", {"pics/title.gif"}, "pics/title.gif"},
                      // A dot anywhere, even in a folder's name, keeps the name as it stands.
                      NameCase{"a.b/title", {"a.b/title", "a.b/title.gif"}, "a.b/title"},
                      // The name with ".gif" is cut to 255 characters.
                      NameCase{kLong251.c_str(), {kLong251 + ".gif"}, kLong251 + ".gif"},
                      NameCase{kLong253.c_str(), {kLong253 + ".g"}, kLong253 + ".g"},
                      NameCase{"title", {"title"}, ""}, NameCase{"missing.002", {}, ""},
                      NameCase{"korvessa.003", {"korvessa.003/"}, ""},
                      NameCase{"pics", {"pics.gif/"}, ""}, NameCase{"", {}, ""}));

// --- Files that break the limits ----------------------------------------------------------------

TEST_F(GifTest, DataEndingWithoutItsEndCodeKeepsWhatCame) {
  const Bytes pixels = Noise(64'000, 7);
  Encoded encoded = LzwEncode(pixels);
  // Drop the end code's bits: a block terminator (or the end of the file) comes first.
  encoded.data.erase(encoded.data.end() - 2, encoded.data.end());
  for (const Bytes& tail : {Bytes{0x00, 0x3B}, Bytes{}}) {
    GifParts parts;
    parts.data = encoded.data;
    parts.tail = tail;
    std::fill(memory_.begin(), memory_.end(), kUntouched);
    ASSERT_EQ(LoadBytes(parts.Build()), pc::kReturned);
    // The last one or two codes may be lost with the end code's bytes.
    EXPECT_EQ(Picture(63'000), Bytes(pixels.begin(), pixels.begin() + 63'000));
    EXPECT_TRUE(GuardIntact());
    EXPECT_EQ(Dac(), PaletteNow());
  }
}

TEST_F(GifTest, EveryTruncatedFileLoadsWithoutFault) {
  GifParts parts;
  parts.height = 3;
  parts.extensions = {kGraphicControl, Extension(0xFE, {Bytes(40, 0x21), Bytes(3, 0x21)})};
  parts.imageFlags = 0x80;
  parts.localTable = ColourTable([](size_t i) { return i; });
  parts.data = LzwEncode(Noise(960, 11)).data;
  parts.subBlockSize = 50;
  const Bytes whole = parts.Build();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::fill(memory_.begin(), memory_.end(), kUntouched);
    ASSERT_EQ(LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
              pc::kReturned)
        << "cut at " << cut;
    ASSERT_TRUE(GuardIntact()) << "cut at " << cut;
  }
}

TEST_F(GifTest, AFileEndingInsideAnExtensionOfIntroducersEnds) {
  // After the cut, a read that gets nothing leaves 21h in the buffer, which the extension loop
  // would take for one more introducer, for ever.
  GifParts parts;
  Bytes file = parts.Build();
  file.resize(13 + 768);
  file.insert(file.end(), {0x21, 0xFE, 0x03, 0x21, 0x21, 0x21});
  std::memset(Palette, 0, 768);
  ASSERT_EQ(LoadBytes(file), pc::kReturned);
  EXPECT_TRUE(UntouchedFrom(0));
  EXPECT_EQ(Palette[3], parts.globalTable[3] >> 2);
}

TEST_F(GifTest, ZeroSizedSubBlocksInsideTheDataEndIt) {
  // A sub-block of size 0 is the block terminator, wherever it stands.
  Bytes data = PackCodes({{kClear, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {kEnd, 9}});
  GifParts parts;
  parts.data = data;
  parts.subBlockSize = 3;
  Bytes file = parts.Build();
  // The second sub-block's size byte becomes 0: the clear code and the 1 came, the 2 is cut.
  const size_t dataStart = 13 + 768 + 10 + 1;
  ASSERT_EQ(file[dataStart + 4], 3);
  file[dataStart + 4] = 0;
  ASSERT_EQ(LoadBytes(file), pc::kReturned);
  EXPECT_EQ(Picture(2), (Bytes{1, kUntouched}));
  EXPECT_TRUE(GuardIntact());
}

}  // namespace
