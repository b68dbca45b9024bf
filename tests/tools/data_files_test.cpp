// The committed data files: each is its generator's output byte for byte, the pictures keep the
// limits the intro's GIF decoder trusts and dissolve as the scenes need, and the module is a
// well-formed four-channel song of the right length with a steady beat. Tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "gif_encoder.h"
#include "intro/display/display.h"
#include "intro/pictures/gif.h"
#include "intro/pictures/transitions.h"
#include "pictures.h"
#include "protracker.h"
#include "song.h"
#include "strict_gif.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string DataPath(const std::string& name) {
  return std::string(KORVESSA_SOURCE_DIR) + "/data/" + name;
}
std::string PictureName(int number) { return "korvessa.00" + std::to_string(number); }

Bytes ReadBytes(const std::filesystem::path& path) {
  const std::string s = tests::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

// The rendering of each picture, made once for all the tests that need it.
const tools::IndexedImage& Rendered(int number) {
  static std::vector<tools::IndexedImage> images = [] {
    std::vector<tools::IndexedImage> all;
    for (int n = tools::kFirstPicture; n <= tools::kLastPicture; ++n)
      all.push_back(tools::RenderPicture(n));
    return all;
  }();
  return images[static_cast<size_t>(number - tools::kFirstPicture)];
}

// --- The pictures
// ---------------------------------------------------------------------------------

class PictureFileTest : public ::testing::TestWithParam<int> {
 protected:
  Bytes Committed() const { return ReadBytes(DataPath(PictureName(GetParam()))); }
};

TEST_P(PictureFileTest, IsTheGeneratorsOutput) {
  const Bytes committed = Committed();
  ASSERT_FALSE(committed.empty()) << PictureName(GetParam()) << " is missing";
  EXPECT_TRUE(committed == tools::EncodeGif(Rendered(GetParam())))
      << PictureName(GetParam()) << " differs from what make_pictures writes: run "
      << "build/make_pictures data";
}

TEST_P(PictureFileTest, KeepsTheLimitsTheDecoderTrusts) {
  const tests::generators::GifReport r = tests::generators::ReadStrictGif(Committed());
  for (const std::string& fault : r.faults) ADD_FAILURE() << fault;
  EXPECT_TRUE(r.signature == "GIF87a" || r.signature == "GIF89a");
  EXPECT_EQ(r.screenFlags & 0x87, 0x87) << "a global table of 256 entries";
  EXPECT_EQ(r.extensions, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(r.imageFlags & 0xC0, 0) << "no local table, not interlaced";
  EXPECT_EQ(r.minCodeSize, 8);
  EXPECT_TRUE(r.firstCodeIsClear);
  EXPECT_TRUE(r.endCode);
  EXPECT_EQ(r.pixels, Rendered(GetParam()).pixels);
}

// The dissolve lowers indices and the blobs add to them, so index order must be brightness order.
TEST_P(PictureFileTest, PaletteRisesFromBlackInBrightness) {
  const tests::generators::GifReport r = tests::generators::ReadStrictGif(Committed());
  const auto luma = [&](int i) {
    const auto c = [&](int k) { return r.globalTable[static_cast<size_t>(i * 3 + k)] >> 2; };
    return 299 * c(0) + 587 * c(1) + 114 * c(2);
  };
  EXPECT_EQ(luma(0), 0) << "index 0 is black";
  for (int i = 1; i < 256; ++i) EXPECT_GE(luma(i), luma(i - 1)) << "index " << i;
  EXPECT_GT(luma(255), 55 * 1000) << "the ramp reaches near white";
}

// The last two rows never change in the dissolve and keep feeding the rows above, so they are
// black: the picture dissolves into darkness.
TEST_P(PictureFileTest, BottomRowsAreBlack) {
  const Bytes& pixels = Rendered(GetParam()).pixels;
  EXPECT_TRUE(
      std::all_of(pixels.begin() + 198 * 320, pixels.end(), [](uint8_t p) { return p == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFileTest,
                         ::testing::Range(tools::kFirstPicture, tools::kLastPicture + 1),
                         [](const auto& test) {
                           return "korvessa_00" + std::to_string(test.param);
                         });

// The third picture's remains after its 70 dissolve steps are shown in the blob palette, which
// replaces indices 0 to 127: its own indices 0 to 63 are the blob palette's black-to-red ramp, and
// nothing of it is left at 64 or above, where the two palettes part.
TEST(TitlePicture, RemainsLookTheSameInTheBlobColours) {
  const tools::IndexedImage& title = Rendered(4);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(title.colours[static_cast<size_t>(i * 3)] >> 2, i) << "red of " << i;
    EXPECT_EQ(title.colours[static_cast<size_t>(i * 3 + 1)] >> 2, 0) << "green of " << i;
    EXPECT_EQ(title.colours[static_cast<size_t>(i * 3 + 2)] >> 2, 0) << "blue of " << i;
  }
  Bytes image = title.pixels;
  ASSERT_GT(*std::max_element(image.begin(), image.end()), 200) << "a picture worth dissolving";
  for (int step = 0; step < 70; ++step) BlurStep(image.data());
  EXPECT_LT(*std::max_element(image.begin(), image.end()), 64);
}

// The intro's own decoder reads each committed picture into the rendered pixels and colours.
class IntroLoadsPictureTest : public tests::MachineTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(IntroLoadsPictureTest, PixelsAndPaletteAsRendered) {
  ResetDisplayState();
  ResetGifState();
  ASSERT_EQ(Call(InitGifLoader), pc::kReturned);
  const tests::TempDir dir;
  const Bytes file = ReadBytes(DataPath(PictureName(GetParam())));
  dir.Write(PictureName(GetParam()), std::string(file.begin(), file.end()));
  ASSERT_EQ(Call([&] { LoadGif(PictureName(GetParam())); }), pc::kReturned);

  const tools::IndexedImage& image = Rendered(GetParam());
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), PictureBuffer));
  for (size_t i = 0; i < 768; ++i)
    ASSERT_EQ(Palette[i], image.colours[i] >> 2) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Pictures, IntroLoadsPictureTest,
                         ::testing::Range(tools::kFirstPicture, tools::kLastPicture + 1),
                         [](const auto& test) {
                           return "korvessa_00" + std::to_string(test.param);
                         });

// --- The module
// -----------------------------------------------------------------------------------

class ModuleFileTest : public ::testing::Test {
 protected:
  static const Bytes& File() {
    static const Bytes bytes = ReadBytes(DataPath("korvessa.001"));
    return bytes;
  }
  static int Word(size_t at) { return File()[at] << 8 | File()[at + 1]; }
  static size_t SampleHeader(int slot) { return 20 + static_cast<size_t>(slot) * 30; }
  static int Patterns() {
    int patterns = 0;
    for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, File()[952 + i] + 1);
    return patterns;
  }
};

TEST_F(ModuleFileTest, IsTheGeneratorsOutput) {
  ASSERT_FALSE(File().empty()) << "korvessa.001 is missing";
  EXPECT_TRUE(File() == tools::mod::Serialize(tools::BuildSong()))
      << "korvessa.001 differs from what make_module writes: run build/make_module "
         "data/korvessa.001";
}

TEST_F(ModuleFileTest, IsAWellFormedFourChannelModule) {
  ASSERT_GT(File().size(), tools::mod::kHeaderBytes);
  EXPECT_EQ(std::string(File().begin() + 1080, File().begin() + 1084), "M.K.");
  const int songLength = File()[950];
  ASSERT_GE(songLength, 1);
  ASSERT_LE(songLength, 128);
  const int patterns = Patterns();
  size_t sampleBytes = 0;
  for (int s = 0; s < 31; ++s) {
    const size_t h = SampleHeader(s);
    const size_t length = static_cast<size_t>(Word(h + 22)) * 2;
    const size_t loopStart = static_cast<size_t>(Word(h + 26)) * 2;
    const size_t loopLength = static_cast<size_t>(Word(h + 28)) * 2;
    EXPECT_EQ(File()[h + 24] & 0x0F, 0) << "finetune of sample " << s + 1;
    EXPECT_LE(File()[h + 25], 64) << "volume of sample " << s + 1;
    if (loopLength > 2) {
      EXPECT_LE(loopStart + loopLength, length) << "loop of sample " << s + 1;
    }
    sampleBytes += length;
  }
  EXPECT_EQ(File().size(), tools::mod::kHeaderBytes +
                               tools::mod::kPatternBytes * static_cast<size_t>(patterns) +
                               sampleBytes);
}

// Every note is in ProTracker's three octaves, and only the effects the song is written with
// appear: arpeggio, volume slide, set volume (at most 64) and set speed (below 32, no tempo).
TEST_F(ModuleFileTest, NotesAndEffectsStayInTheKitsRange) {
  const size_t end =
      tools::mod::kHeaderBytes + tools::mod::kPatternBytes * static_cast<size_t>(Patterns());
  for (size_t at = tools::mod::kHeaderBytes; at < end; at += 4) {
    const int period = (File()[at] & 0x0F) << 8 | File()[at + 1];
    const int sample = (File()[at] & 0xF0) | File()[at + 2] >> 4;
    const int effect = File()[at + 2] & 0x0F;
    const int param = File()[at + 3];
    const std::string where = "cell at byte " + std::to_string(at);
    if (period != 0) {
      EXPECT_NE(std::find(tools::mod::kPeriods.begin(), tools::mod::kPeriods.end(), period),
                tools::mod::kPeriods.end())
          << where;
      EXPECT_GE(sample, 1) << where;
    }
    EXPECT_TRUE(effect == 0x0 || effect == 0xA || effect == 0xC || effect == 0xF) << where;
    if (effect == 0xC) {
      EXPECT_LE(param, 64) << where;
    }
    if (effect == 0xF) {
      EXPECT_LT(param, 32) << where;
    }
  }
}

// Samples peak at 100 or less and note volumes stay at 64 or less: the four channels summed reach
// at most 400 of the 508 a plain mono mix of four 8-bit channels holds.
TEST_F(ModuleFileTest, SamplesLeaveHeadroom) {
  const tools::mod::Module song = tools::BuildSong();
  for (const tools::mod::Sample& s : song.samples) {
    for (const int8_t v : s.data) ASSERT_LE(std::abs(v), 100) << s.name;
  }
}

TEST_F(ModuleFileTest, PlaysBetweenOneAndTwoMinutesBeforeItLoops) {
  const openmpt::module module(File());
  EXPECT_EQ(module.get_num_channels(), 4);
  const double seconds = module.get_duration_seconds();
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 120.0);
}

// Mixed at 10,000 Hz, as the intro asks the kit: never silent for a whole second, never near full
// scale, and the kick and snare put a steady pulse into the loudness: its onsets repeat after a
// beat (0.48 s at 125 BPM) far more than after a time that is no multiple of a sixteenth.
TEST_F(ModuleFileTest, SoundsAtTenKilohertzWithABeat) {
  constexpr int kRate = 10'000;
  openmpt::module module(File());
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<int16_t> mix;
  std::vector<int16_t> block(kRate);
  for (size_t n; (n = module.read(kRate, block.size(), block.data())) > 0;) {
    mix.insert(mix.end(), block.begin(), block.begin() + static_cast<long>(n));
  }
  ASSERT_GE(mix.size(), static_cast<size_t>(60 * kRate));
  int peak = 0;
  for (size_t second = 0; second + 1 < mix.size() / kRate; ++second) {
    double sum = 0.0;
    for (size_t i = second * kRate; i < (second + 1) * kRate; ++i) {
      sum += static_cast<double>(mix[i]) * mix[i];
      peak = std::max(peak, std::abs(static_cast<int>(mix[i])));
    }
    EXPECT_GT(std::sqrt(sum / kRate), 300.0) << "second " << second;
  }
  EXPECT_LT(peak, 32767 * 3 / 4);

  // Loudness in frames of 10 ms and its rises (onsets).
  std::vector<double> onset;
  double last = 0.0;
  for (size_t at = 0; at + 100 <= mix.size(); at += 100) {
    double level = 0.0;
    for (size_t i = at; i < at + 100; ++i) level += std::abs(static_cast<double>(mix[i]));
    onset.push_back(std::max(0.0, level - last));
    last = level;
  }
  const auto repeat = [&](size_t lag) {
    double together = 0.0, alone = 0.0;
    for (size_t i = 0; i + lag < onset.size(); ++i) {
      together += onset[i] * onset[i + lag];
      alone += onset[i] * onset[i];
    }
    return together / alone;
  };
  EXPECT_GT(repeat(48), 3.0 * repeat(30));
  EXPECT_GT(repeat(48), 3.0 * repeat(42));
}

// --- The command lines
// ----------------------------------------------------------------------------

// `make_module FILE` and `make_pictures DIR` write the committed files.
TEST(GeneratorPrograms, WriteTheCommittedFiles) {
  const std::filesystem::path bin = KORVESSA_BINARY_DIR;
  if (!std::filesystem::exists(bin / "make_module") ||
      !std::filesystem::exists(bin / "make_pictures")) {
    GTEST_SKIP() << "the generators are not built";
  }
  const tests::TempDir dir;
  const std::string out = dir.Path().string();
  ASSERT_EQ(std::system(
                ((bin / "make_module").string() + " " + out + "/korvessa.001 >/dev/null").c_str()),
            0);
  ASSERT_EQ(std::system(((bin / "make_pictures").string() + " " + out + " >/dev/null").c_str()), 0);
  for (int n = 1; n <= tools::kLastPicture; ++n) {
    const std::string name = PictureName(n);
    EXPECT_TRUE(ReadBytes(dir.Path() / name) == ReadBytes(DataPath(name))) << name;
  }
}

}  // namespace
