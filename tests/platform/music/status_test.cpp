// The music kit's play status: which files it refuses, and how, and the second start. Tests.
#include <filesystem>
#include <functional>

#include "music_fixture.h"
#include "platform/music/modfile.h"

namespace tests::music {
namespace {

// A module that plays: a square wave on channel 1.
ModBuilder GoodModule() {
  ModBuilder module;
  module.SetSample(1, SquareWave(8, 100, 4));
  module.SetCell(0, 0, 0, {kPeriodC2, 1});
  return module;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// A module whose file is `total` bytes: samples to fill it, then `extra` bytes behind the module.
std::vector<uint8_t> ModuleOfSize(size_t total, size_t extra = 0) {
  ModBuilder module = GoodModule();
  size_t left = total - extra - kHeaderBytes - kPatternBytes;
  for (int number = 1; left > 0; ++number) {
    const size_t bytes = std::min<size_t>(left, 131'070);  // a sample holds at most 65,535 words
    module.SetSample(number, std::vector<int8_t>(bytes, 50));
    left -= bytes;
  }
  std::vector<uint8_t> file = module.Bytes();
  file.resize(file.size() + extra, 0);
  return file;
}

struct StatusCase {
  const char* name;
  // What is at the module's name: nothing, a folder, or the file these bytes make.
  enum Kind { kMissing, kFolder, kFile } kind;
  std::function<std::vector<uint8_t>()> bytes;
  uint16_t status;
};
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class StatusTest : public MusicTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, ReportsAndPlaysOnlyWhenLoaded) {
  const StatusCase& c = GetParam();
  if (c.kind == StatusCase::kFolder) std::filesystem::create_directory(dir.Path() / kModuleName);
  if (c.kind == StatusCase::kFile) WriteBytes(c.bytes());

  EXPECT_EQ(Play(pc::music::kSoundBlaster), c.status);
  EXPECT_EQ(pc::music::Playing(), c.status == pc::kPlayOk);
  const std::vector<int16_t> heard = Listen(200);
  if (c.status == pc::kPlayOk) {
    EXPECT_GT(Peak(heard), 0);
  } else {
    EXPECT_EQ(Peak(heard), 0) << "a module that was refused plays nothing";
  }
}

const size_t kGoodSize = GoodModule().Bytes().size();
constexpr size_t kLimit = pc::music::kModuleMemoryBytes;

ModBuilder Tagged(const char* tag) {
  ModBuilder module = GoodModule();
  module.SetSignature(tag);
  return module;
}

// Two patterns in the order table, so that a cut inside the second is a cut in the patterns.
ModBuilder TwoPatterns() {
  ModBuilder module = GoodModule();
  module.SetOrders({0, 1});
  return module;
}

// A song of one position whose order table also names pattern 1 after the song's end.
ModBuilder PatternPastEnd() {
  ModBuilder module = GoodModule();
  module.SetOrderPastEnd(5, 1);
  return module;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StatusTest,
    ::testing::Values(
        StatusCase{"Good", StatusCase::kFile, [] { return GoodModule().Bytes(); }, pc::kPlayOk},
        StatusCase{"TagMkBang", StatusCase::kFile, [] { return Tagged("M!K!").Bytes(); },
                   pc::kPlayOk},
        StatusCase{"TagFlt4", StatusCase::kFile, [] { return Tagged("FLT4").Bytes(); },
                   pc::kPlayOk},
        StatusCase{"Tag4Chn", StatusCase::kFile, [] { return Tagged("4CHN").Bytes(); },
                   pc::kPlayOk},
        StatusCase{"Missing", StatusCase::kMissing, nullptr, pc::kPlayNotAModule},
        StatusCase{"Folder", StatusCase::kFolder, nullptr, pc::kPlayNotAModule},
        StatusCase{"WrongTag", StatusCase::kFile, [] { return Tagged("XXXX").Bytes(); },
                   pc::kPlayNotAModule},
        StatusCase{"SixChannels", StatusCase::kFile, [] { return Tagged("6CHN").Bytes(); },
                   pc::kPlayNotAModule},
        StatusCase{"Empty", StatusCase::kFile, [] { return std::vector<uint8_t>{}; },
                   pc::kPlayNotAModule},
        StatusCase{"CutInHeader", StatusCase::kFile,
                   [] { return Truncated(GoodModule().Bytes(), kHeaderBytes - 1); },
                   pc::kPlayNotAModule},
        StatusCase{
            "CutInPatterns", StatusCase::kFile,
            [] { return Truncated(TwoPatterns().Bytes(), kHeaderBytes + kPatternBytes + 512); },
            pc::kPlayNotAModule},
        // The patterns up to the highest number anywhere in the table are stored, played or not.
        StatusCase{
            "CutInPatternPastSongEnd", StatusCase::kFile,
            [] { return Truncated(PatternPastEnd().Bytes(), kGoodSize + kPatternBytes - 1); },
            pc::kPlayNotAModule},
        StatusCase{"PatternPastSongEnd", StatusCase::kFile, [] { return PatternPastEnd().Bytes(); },
                   pc::kPlayOk},
        StatusCase{"CutInSamples", StatusCase::kFile,
                   [] { return Truncated(GoodModule().Bytes(), kGoodSize - 1); },
                   pc::kPlayNotAModule},
        StatusCase{"AtMemoryLimit", StatusCase::kFile, [] { return ModuleOfSize(kLimit); },
                   pc::kPlayOk},
        StatusCase{"ByteOverMemoryLimit", StatusCase::kFile,
                   [] { return ModuleOfSize(kLimit + 1, 1); }, pc::kPlayOutOfMemory},
        StatusCase{"FarOverMemoryLimit", StatusCase::kFile, [] { return ModuleOfSize(2 * kLimit); },
                   pc::kPlayOutOfMemory}),
    [](const ::testing::TestParamInfo<StatusCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

TEST_F(MusicTest, SecondStartIsAlreadyPlayingUntilStopped) {
  WriteModule(GoodModule());
  ASSERT_EQ(Play(pc::music::kSoundBlaster), pc::kPlayOk);
  EXPECT_EQ(Play(pc::music::kPcSpeaker), pc::kPlayAlreadyPlaying);
  EXPECT_GT(Peak(Listen(100)), 0) << "the first module plays on";
  pc::StopModule();
  EXPECT_EQ(Play(pc::music::kSoundBlaster), pc::kPlayOk);
}

}  // namespace
}  // namespace tests::music
