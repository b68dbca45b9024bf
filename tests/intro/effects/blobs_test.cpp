// The light-blob scene on the virtual-time host: the additive sprite, the blob palette and the path
// as seen on the screen frame by frame, with keys cutting passes short. Tests.
#include "intro/effects/blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Blob {
  int x;
  int y;
  bool operator==(const Blob&) const = default;
};

void PrintTo(const Blob& blob, std::ostream* out) {
  *out << "(" << blob.x << ", " << blob.y << ")";
}

// The blob that turned `before` into `after`: the bounding box of the changed bytes gives its top
// left (every non-zero sprite byte changes the pixel under it, and the sprite has non-zero bytes in
// its top row and left column). Nothing if nothing changed; a test failure if the change is not
// exactly one blob added there.
std::optional<Blob> BlobBetween(const uint8_t* before, const uint8_t* after) {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (before[y * kWidth + x] == after[y * kWidth + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  EXPECT_EQ(right - left, 15) << "changes wider than one blob at " << left << ", " << top;
  EXPECT_EQ(bottom - top, 15) << "changes taller than one blob at " << left << ", " << top;
  if (right - left == 15 && bottom - top == 15) {
    std::vector<uint8_t> expected(before, before + pc::kScreenBytes);
    AddSprite(expected.data(), static_cast<int16_t>(left), static_cast<int16_t>(top), 16, 16,
              BlobSprite);
    EXPECT_EQ(std::memcmp(expected.data(), after, pc::kScreenBytes), 0)
        << "the change at " << left << ", " << top << " is not one blob added";
  }
  return Blob{left, top};
}

// The blobs of each pass in drawing order when the passes have the given lengths.
std::vector<Blob> PathBlobs(const std::vector<int>& passLengths) {
  std::vector<Blob> blobs;
  double a = 0;
  for (int length : passLengths) {
    double t = 0;
    for (int i = 0; i < length; ++i) {
      int16_t x = 0, y = 0;
      BlobPosition(t, a, x, y);
      blobs.push_back({x, y});
      t += 0.02;
    }
    a += 0.6;
  }
  return blobs;
}

class BlobTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetDisplayState();
    SoundDevice = pc::kNoSoundDevice;
    pc::BiosSetVideoMode(pc::kBiosMode13h);
  }

  // Runs BlobPath and records, for each display frame from its start, the blob drawn since the
  // previous retrace (nothing before the first); the last entry is the blob drawn after the last
  // retrace. Returns the exit code.
  int RunPath() {
    previous_.assign(pc::ScreenMemory(), pc::ScreenMemory() + pc::kScreenBytes);
    host.onRetrace = [this](int64_t, int64_t, const uint8_t* screen, const uint8_t*) {
      frames.push_back(BlobBetween(previous_.data(), screen));
      previous_.assign(screen, screen + pc::kScreenBytes);
    };
    const int code = Call([] { BlobPath(); });
    host.onRetrace = nullptr;
    frames.push_back(BlobBetween(previous_.data(), pc::ScreenMemory()));
    return code;
  }

  // The recorded blobs, checking that the first frame had none and every later one exactly one.
  std::vector<Blob> RecordedBlobs() {
    std::vector<Blob> blobs;
    EXPECT_FALSE(frames.empty() || frames.front().has_value()) << "a blob before the first retrace";
    for (size_t f = 1; f < frames.size(); ++f) {
      EXPECT_TRUE(frames[f].has_value()) << "no blob in display frame " << f;
      if (frames[f]) blobs.push_back(*frames[f]);
    }
    return blobs;
  }

  std::vector<std::optional<Blob>> frames;

 private:
  std::vector<uint8_t> previous_;
};

TEST_F(BlobTest, UninterruptedPathDrawsSixPassesOneBlobPerDisplayFrame) {
  ASSERT_EQ(RunPath(), pc::kReturned);
  const std::vector<Blob> blobs = RecordedBlobs();
  ASSERT_EQ(blobs.size(), 6u * 315u);
  EXPECT_EQ(blobs, PathBlobs({315, 315, 315, 315, 315, 315}));
  // The blob is drawn with the position from before T grows.
  EXPECT_EQ(blobs[0], (Blob{295, 90}));
  EXPECT_EQ(blobs[1], (Blob{294, 93}));
  EXPECT_EQ(blobs[314], (Blob{294, 90}));
  const int passStartY[6] = {90, 137, 169, 172, 147, 101};
  for (int pass = 0; pass < 6; ++pass) {
    EXPECT_EQ(blobs[pass * 315u], (Blob{295, passStartY[pass]})) << "pass " << pass + 1;
  }
  const auto [minX, maxX] = std::minmax_element(
      blobs.begin(), blobs.begin() + 315, [](const Blob& l, const Blob& r) { return l.x < r.x; });
  const auto [minY, maxY] = std::minmax_element(
      blobs.begin(), blobs.begin() + 315, [](const Blob& l, const Blob& r) { return l.y < r.y; });
  EXPECT_EQ(minX->x, 6);
  EXPECT_EQ(maxX->x, 295);
  EXPECT_EQ(minY->y, 6);
  EXPECT_EQ(maxY->y, 174);
  // AddSprite does not clip: every blob of every pass must lie inside the screen, within one row.
  for (const Blob& blob : blobs) {
    EXPECT_TRUE(blob.x >= 0 && blob.x + 16 <= kWidth && blob.y >= 0 && blob.y + 16 <= kHeight)
        << "blob at " << blob.x << ", " << blob.y << " leaves the screen";
  }
  // The first blob follows the first retrace; the last is drawn at the 1,890th without a wait
  // after.
  EXPECT_EQ(host.RetraceCount(), 1890);
  EXPECT_EQ(host.Now(), pc::RetraceStart(1889));
  EXPECT_EQ(std::memcmp(pc::DacState(), pc::DefaultDacColours(), pc::kDacBytes), 0);
}

struct KeyCase {
  const char* name;
  std::string keys;  // typed together while pass 3 runs, just after its 71st blob
  std::vector<int> passLengths;
  int exitCode;
};

class BlobKeyTest : public BlobTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BlobKeyTest, WaitingKeyEndsThePassAfterTheBlobJustDrawn) {
  const KeyCase& c = GetParam();
  // Blob k is drawn at the retrace start of display frame k; pass 3 starts with blob 630. The keys
  // arrive just after blob 700 has been drawn and tested, so blob 701 is the last of pass 3.
  for (char key : c.keys) host.TypeAt(pc::RetraceStart(700) + 100, static_cast<uint8_t>(key));
  EXPECT_EQ(RunPath(), c.exitCode);
  EXPECT_EQ(RecordedBlobs(), PathBlobs(c.passLengths));
  EXPECT_FALSE(pc::KeyPressed()) << "a key was left in the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BlobKeyTest,
    ::testing::Values(
        KeyCase{"OneKey", "x", {315, 315, 72, 315, 315, 315}, pc::kReturned},
        // The second key still waits after the check, so pass 4 ends after its first blob.
        KeyCase{"TwoKeys", "xy", {315, 315, 72, 1, 315, 315}, pc::kReturned},
        KeyCase{"Escape", "\x1b", {315, 315, 72}, 2},
        KeyCase{"KeyThenEscape", "x\x1b", {315, 315, 72, 1}, 2}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

struct SumCase {
  uint8_t image;
  uint8_t source;
  uint8_t result;
};

TEST(AddSpriteTest, KeepsTheLowSevenBitsAndSkipsZeroSourceBytes) {
  const SumCase cases[] = {{120, 16, 8}, {200, 2, 74}, {200, 0, 200},
                           {127, 1, 0},  {0, 0, 0},    {5, 16, 21}};
  for (const SumCase& c : cases) {
    std::vector<uint8_t> image(pc::kScreenBytes, c.image);
    AddSprite(image.data(), 10, 20, 1, 1, &c.source);
    EXPECT_EQ(image[20 * kWidth + 10], c.result)
        << "image " << int{c.image} << " under source " << int{c.source};
  }
}

struct PlaceCase {
  int16_t x;
  int16_t y;
  uint8_t width;
  uint8_t height;
};

class AddSpritePlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(AddSpritePlaceTest, TouchesOnlyTheRectangleUnderTheSprite) {
  const PlaceCase c = GetParam();
  std::vector<uint8_t> source(c.width * c.height);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i * 7);
  std::vector<uint8_t> image(pc::kScreenBytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  const std::vector<uint8_t> before = image;
  AddSprite(image.data(), c.x, c.y, c.width, c.height, source.data());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t p = static_cast<size_t>(y * kWidth + x);
      uint8_t expected = before[p];
      if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) {
        const uint8_t s = source[static_cast<size_t>((y - c.y) * c.width + (x - c.x))];
        if (s != 0) expected = static_cast<uint8_t>((before[p] + s) % 128);
      }
      ASSERT_EQ(image[p], expected) << "pixel " << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, AddSpritePlaceTest,
                         ::testing::Values(PlaceCase{0, 0, 16, 16}, PlaceCase{304, 184, 16, 16},
                                           PlaceCase{7, 3, 5, 3}, PlaceCase{0, 199, 255, 1},
                                           PlaceCase{319, 0, 1, 200}));

TEST(AddSpriteTest, PositionWrapsWithinTheSixtyFourKilobyteSegment) {
  // Row 204 starts at 65,280; the next row's offset 65,600 wraps to 64, as a segment offset does.
  std::vector<uint8_t> segment(65'536, 1);
  const uint8_t source[2] = {3, 5};
  AddSprite(segment.data(), 0, 204, 1, 2, source);
  EXPECT_EQ(segment[65'280], 4);
  EXPECT_EQ(segment[64], 6);
  EXPECT_EQ(std::count(segment.begin(), segment.end(), 1), 65'536 - 2);
}

TEST_F(BlobTest, BlobPaletteRampsRedToWhiteAndBackLeavingTheRestAlone) {
  for (int i = 0; i < 768; ++i) Palette[i] = static_cast<uint8_t>(i % 61);
  const int64_t start = host.Now();
  SetBlobPalette();
  EXPECT_EQ(host.Now(), start) << "no retrace wait";
  struct Entry {
    int index;
    uint8_t red, green, blue;
  };
  const Entry entries[] = {{0, 0, 0, 0},     {32, 32, 0, 0},    {63, 63, 0, 0},
                           {64, 63, 63, 63}, {100, 63, 27, 27}, {127, 63, 0, 0}};
  const uint8_t* dac = pc::DacState();
  for (const Entry& e : entries) {
    EXPECT_EQ(dac[e.index * 3], e.red) << "entry " << e.index;
    EXPECT_EQ(dac[e.index * 3 + 1], e.green) << "entry " << e.index;
    EXPECT_EQ(dac[e.index * 3 + 2], e.blue) << "entry " << e.index;
  }
  EXPECT_EQ(std::memcmp(dac + 128 * 3, pc::DefaultDacColours() + 128 * 3, 128 * 3), 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(Palette[i], i % 61) << "Palette byte " << i;
}

}  // namespace
