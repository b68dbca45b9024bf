// The transitions: the in-place blur and its dissolve, the curtain wipe, the fade to white, and
// Escape in the middle of each. Tests.
#include "intro/pictures/transitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "intro/display/display.h"
#include "intro/sequencer/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"

namespace {

using Image = std::vector<uint8_t>;
constexpr size_t kImageBytes = 64'000;

// One step exactly as the in-place order reads: eight loads per result, 0 outside the image.
void ReferenceBlurStep(Image& image) {
  auto at = [&](int32_t i) -> int32_t { return i < 0 || i >= 64'000 ? 0 : image[i]; };
  for (int32_t k = 0; k <= 63'359; ++k) {
    const int32_t p = k + 320;
    const int32_t s = at(p - 321) + at(p - 320) + at(p - 319) + at(p - 1) + at(p + 1) +
                      at(p + 319) + at(p + 320) + at(p + 321);
    int32_t v = s >> 3;
    if (v != 0) --v;
    image[k] = static_cast<uint8_t>(v);
  }
}

Image Pattern(uint32_t seed) {
  Image image(kImageBytes);
  uint32_t s = seed;
  for (auto& b : image) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  return image;
}

// Equal images, or the first pixel where they differ.
::testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (a == actual.end()) return ::testing::AssertionSuccess();
  const auto i = a - actual.begin();
  return ::testing::AssertionFailure() << "pixel (" << i % 320 << ", " << i / 320 << ") is "
                                       << int{*a} << ", expected " << int{*e};
}

class TransitionsTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetDisplayState();
    ResetTransitionsState();
    SoundDevice = 255;  // "No sound": Escape has no music to stop
    picture_.assign(kImageBytes, 0);
    PictureBuffer = picture_.data();
    SetMode13h();
  }
  Image Screen() const { return Image(pc::ScreenMemory(), pc::ScreenMemory() + kImageBytes); }
  // Copies `image` into the picture, whose block PictureBuffer points to.
  void SetPicture(const Image& image) { std::copy(image.begin(), image.end(), picture_.begin()); }

  Image picture_;
};

// --- BlurStep
// -------------------------------------------------------------------------------------

TEST_F(TransitionsTest, BlurOfOneBrightPixelMovesUpAndLeansOnTheNewUpperLeft) {
  Image image(kImageBytes, 0);
  image[50 * 320 + 100] = 80;
  BlurStep(image.data());
  Image expected(kImageBytes, 0);
  auto set = [&](int x, int y, uint8_t v) { expected[y * 320 + x] = v; };
  set(99, 48, 9);
  set(100, 48, 10);
  set(101, 48, 10);
  set(99, 49, 9);  // column 100 of row 49 is 0: its centre is the bright pixel itself
  set(101, 49, 9);
  set(99, 50, 9);  // column 101 of row 50 is 0: only its new upper-left neighbour is lit
  set(100, 50, 10);
  EXPECT_TRUE(SameImage(image, expected));
}

TEST_F(TransitionsTest, BlurOfUniformEightGivesSixAndKeepsTheLastTwoRows) {
  Image image(kImageBytes, 8);
  BlurStep(image.data());
  for (size_t i = 0; i < 63'360; ++i) {
    // 0 outside the image: the first results still reach 6 (56 div 8 - 1), the very last one,
    // without its lower-right neighbour, is 5.
    ASSERT_EQ(image[i], i == 63'359 ? 5 : 6) << "index " << i;
  }
  for (size_t i = 63'360; i < kImageBytes; ++i) ASSERT_EQ(image[i], 8) << "index " << i;
}

TEST_F(TransitionsTest, BlurOfZerosStaysZero) {
  Image image(kImageBytes, 0);
  for (int n = 0; n < 3; ++n) BlurStep(image.data());
  EXPECT_TRUE(SameImage(image, Image(kImageBytes, 0)));
}

TEST_F(TransitionsTest, BlurMatchesThePlainInPlacePass) {
  struct Case {
    const char* name;
    Image image;
  };
  Image bands(kImageBytes);
  for (size_t i = 0; i < kImageBytes; ++i)
    bands[i] = static_cast<uint8_t>(i % 37 < 3 ? 255 : i % 5);
  const Case cases[] = {{"noise", Pattern(1)},
                        {"white", Image(kImageBytes, 255)},
                        {"bands", bands},
                        {"noise2", Pattern(2)}};
  for (const Case& c : cases) {
    Image ours = c.image;
    Image reference = c.image;
    for (int n = 0; n < 4; ++n) {
      BlurStep(ours.data());
      ReferenceBlurStep(reference);
      ASSERT_TRUE(SameImage(ours, reference)) << c.name << ", step " << n + 1;
    }
  }
}

// --- Dissolve
// -------------------------------------------------------------------------------------

TEST_F(TransitionsTest, DissolveShowsOneStepPerFrameFromTheRetraceOn) {
  SetPicture(Pattern(3));
  ShowPictureBuffer();
  std::vector<Image> steps = {picture_};
  for (int n = 0; n < 5; ++n) {
    steps.push_back(steps.back());
    ReferenceBlurStep(steps.back());
  }
  std::vector<Image> shownAtRetrace;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t* screen, const uint8_t*) {
    shownAtRetrace.emplace_back(screen, screen + kImageBytes);
  };
  ASSERT_EQ(Call([] { Dissolve(5); }), pc::kReturned);

  ASSERT_EQ(shownAtRetrace.size(), 5u);
  // The copy of step n starts at retrace n, so retrace n still shows the picture before it.
  for (size_t n = 0; n < 5; ++n)
    EXPECT_TRUE(SameImage(shownAtRetrace[n], steps[n])) << "retrace " << n;
  EXPECT_TRUE(SameImage(picture_, steps[5]));
  EXPECT_TRUE(SameImage(Screen(), steps[5]));
  EXPECT_TRUE(std::equal(picture_.begin() + 63'360, picture_.end(), steps[0].begin() + 63'360))
      << "rows 198 and 199 keep the picture's last two rows";
}

TEST_F(TransitionsTest, EscapeEndsDissolveAfterTheBlurOfAStep) {
  struct Case {
    int64_t keyAt;
    size_t blurs;
    int64_t retraces;
  };
  // Step n polls right after its blur, at the end of the copy that followed retrace n - 1.
  const Case cases[] = {{0, 1, 0}, {pc::RetraceStart(1) + 1, 3, 2}};
  for (const Case& c : cases) {
    pc::ResetMachine();
    SetMode13h();
    SetPicture(Pattern(4));
    Image expected = picture_;
    for (size_t n = 0; n < c.blurs; ++n) ReferenceBlurStep(expected);
    hosts::vt::VirtualHost escapeHost;
    pc::InstallHost(&escapeHost);
    escapeHost.TypeAt(c.keyAt, pc::kKeyEscape);
    EXPECT_EQ(Call([] { Dissolve(60); }), 2);
    EXPECT_TRUE(SameImage(picture_, expected)) << "key at " << c.keyAt;
    EXPECT_EQ(escapeHost.RetraceCount(), c.retraces) << "key at " << c.keyAt;
    pc::InstallHost(&host);
  }
}

// --- CurtainWipe
// ----------------------------------------------------------------------------------

TEST_F(TransitionsTest, CurtainWipeAddsTwoColumnsAHalfPerFrame) {
  std::memset(pc::ScreenMemory(), 0x55, kImageBytes);
  SetPicture(Pattern(5));
  const Image pictureBefore = picture_;
  std::memset(Palette, 21, 768);
  SetPalette();
  int64_t frame = 0;
  int64_t wrongFrames = 0;
  host.onRetrace = [&](int64_t, int64_t, const uint8_t* screen, const uint8_t*) {
    // After frame i: columns 0 .. 2i + 1 of rows 0..99 and 318 - 2i .. 319 of rows 100..199.
    const int64_t i = frame++;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool wiped = y < 100 ? x <= 2 * i + 1 : x >= 318 - 2 * i;
        if (screen[y * 320 + x] != (wiped ? 0 : 0x55)) {
          ADD_FAILURE() << "frame " << i << ", pixel (" << x << ", " << y << ")";
          ++wrongFrames;
          return;
        }
      }
    }
  };
  ASSERT_EQ(Call(CurtainWipe), pc::kReturned);
  EXPECT_EQ(frame, 160);
  EXPECT_EQ(wrongFrames, 0);
  EXPECT_TRUE(SameImage(Screen(), Image(kImageBytes, 0)));
  EXPECT_TRUE(SameImage(picture_, pictureBefore));
  EXPECT_EQ(Image(pc::DacState(), pc::DacState() + 768), Image(768, 21));
}

TEST_F(TransitionsTest, EscapeEndsCurtainWipeBeforeTheRetraceOfItsFrame) {
  struct Case {
    int64_t keyAt;
    int64_t retraces;
  };
  // Frame i polls after its four lines, at the retrace start that ended frame i - 1.
  const Case cases[] = {{0, 0}, {pc::RetraceStart(4) + 1, 6}};
  for (const Case& c : cases) {
    pc::ResetMachine();
    SetMode13h();
    hosts::vt::VirtualHost escapeHost;
    pc::InstallHost(&escapeHost);
    escapeHost.TypeAt(c.keyAt, pc::kKeyEscape);
    EXPECT_EQ(Call(CurtainWipe), 2);
    EXPECT_EQ(escapeHost.RetraceCount(), c.retraces) << "key at " << c.keyAt;
    pc::InstallHost(&host);
  }
}

// --- FadeToWhite
// ----------------------------------------------------------------------------------

// Counts the keyboard polls, one per CheckEscape that finds no key waiting.
class PollCountingHost : public hosts::vt::VirtualHost {
 public:
  void PollInput() override {
    ++polls;
    VirtualHost::PollInput();
  }
  int64_t polls = 0;
};

struct FadeCase {
  uint8_t step;
  uint8_t firstColour;
  int64_t polls;
  int64_t frames;
  uint8_t colourZeroEnd;  // where a component starting at 0 ends, colour 0 and the others
  uint8_t othersEnd;
};
void PrintTo(const FadeCase& c, std::ostream* os) {
  *os << "FadeToWhite(" << int{c.step} << ", " << int{c.firstColour} << ")";
}

class FadeToWhiteTest : public TransitionsTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeToWhiteTest, FillsTheTargetPollingPerComponentThenFades) {
  const FadeCase& c = GetParam();
  PollCountingHost counting;
  pc::InstallHost(&counting);
  int64_t pollsBeforeFade = -1;
  counting.onRetrace = [&](int64_t, int64_t, const uint8_t*, const uint8_t*) {
    if (pollsBeforeFade < 0) pollsBeforeFade = counting.polls;
  };
  ASSERT_EQ(Call([&] { FadeToWhite(c.step, c.firstColour); }), pc::kReturned);
  pc::InstallHost(&host);

  EXPECT_EQ(pollsBeforeFade, c.polls);
  EXPECT_EQ(counting.polls, c.polls) << "no polls during the fade itself";
  EXPECT_EQ(counting.RetraceCount(), c.frames);
  for (size_t j = 0; j < 768; ++j) {
    ASSERT_EQ(WhiteTarget[j], j < 3u * c.firstColour ? 0 : 63) << "component " << j;
    ASSERT_EQ(Palette[j], j < 3 ? c.colourZeroEnd : c.othersEnd) << "component " << j;
    ASSERT_EQ(pc::DacState()[j], Palette[j]) << "component " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Script, FadeToWhiteTest,
                         ::testing::Values(FadeCase{2, 1, 765, 31, 0, 62},
                                           FadeCase{5, 0, 768, 12, 60, 60}));

TEST_F(TransitionsTest, FadeToWhiteKeepsWhatEarlierCallsLeftInTheTarget) {
  ASSERT_EQ(Call([] { FadeToWhite(5, 0); }), pc::kReturned);
  std::memset(Palette, 0, 768);
  ASSERT_EQ(Call([] { FadeToWhite(2, 1); }), pc::kReturned);
  // Colour 0's components stay 63 from the first call, so it fades to white as well.
  for (size_t j = 0; j < 768; ++j) ASSERT_EQ(Palette[j], 62) << "component " << j;
  ResetTransitionsState();
  EXPECT_TRUE(std::all_of(WhiteTarget, WhiteTarget + 768, [](uint8_t v) { return v == 0; }));
}

TEST_F(TransitionsTest, EscapeEndsFadeToWhiteAfterTheFirstComponent) {
  std::memset(Palette, 17, 768);
  host.Type("\x1b");
  EXPECT_EQ(Call([] { FadeToWhite(2, 1); }), 2);
  EXPECT_EQ(WhiteTarget[3], 63);
  EXPECT_TRUE(std::all_of(WhiteTarget + 4, WhiteTarget + 768, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(Palette, Palette + 768, [](uint8_t v) { return v == 17; }))
      << "the fade never began";
  EXPECT_EQ(host.RetraceCount(), 0);
}

TEST_F(TransitionsTest, OtherKeysAreConsumedWithoutEffect) {
  host.Type("abc");
  ASSERT_EQ(Call([] { FadeToWhite(5, 0); }), pc::kReturned);
  EXPECT_FALSE(pc::KeyPressed());
  EXPECT_TRUE(std::all_of(WhiteTarget, WhiteTarget + 768, [](uint8_t v) { return v == 63; }));
}

}  // namespace
