// The music kit against the ProTracker player's own rendering of the same file: every module the
// kit accepts sounds sample for sample as the player plays the bytes as they stand, whatever its
// restart byte and its loops, and goes on from its first position at the song's end. Tests.
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <optional>
#include <ostream>

#include "music_fixture.h"
#include "platform/music/drivers.h"

namespace tests::music {
namespace {

using pc::music::kSoundBlaster;

// What the player does at the song's end in a rendering.
enum class AtEnd {
  kStop,  // the rendering ends there
  kGoOn,  // the player goes on as the file says
};

// The player's rendering of `bytes` at the kit's settings (10,000 Hz mono, nearest sample, no
// volume ramps, no dither, no gain), at most `samples` samples. `speed` and `tempo`, when given,
// replace the song's first ones.
std::vector<int16_t> PlayerRendering(const std::vector<uint8_t>& bytes, size_t samples, AtEnd atEnd,
                                     std::optional<int> speed = std::nullopt,
                                     std::optional<int> tempo = std::nullopt) {
  std::ostream log{nullptr};
  openmpt::module_ext module(bytes, log);
  module.ctl_set_boolean("render.resampler.emulate_amiga", false);
  module.ctl_set_integer("dither", 0);
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
  module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
  module.set_repeat_count(atEnd == AtEnd::kStop ? 0 : -1);
  module.ctl_set_text("play.at_end", "stop");  // not faded out past the end
  auto* interactive =
      static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
  if (speed) interactive->set_current_speed(*speed);
  if (tempo) interactive->set_current_tempo(*tempo);
  std::vector<int16_t> out(samples);
  out.resize(module.read(kRate, samples, out.data()));
  return out;
}

// `mix` as the Sound Blaster's converter gives it: the top eight bits of each sample.
std::vector<int16_t> AsConverted(std::vector<int16_t> mix) {
  for (int16_t& s : mix) s = pc::music::FromUnsigned8(pc::music::ToUnsigned8(s));
  return mix;
}

// The module's order list twice over: the song played once and then again from its first
// position, the way the player goes from one position to the next. The restart byte is kept, so
// the player reads the file's hints as in `bytes`.
std::vector<uint8_t> SongTwice(std::vector<uint8_t> bytes) {
  const size_t length = bytes[950];
  for (size_t i = 0; i < length; ++i) bytes[952 + length + i] = bytes[952 + i];
  bytes[950] = static_cast<uint8_t>(2 * length);
  return bytes;
}

class PlayerMatchTest : public MusicTest {
 protected:
  // Plays `bytes` on the Sound Blaster for `samples` mixing samples and returns what the
  // converter held for each of them.
  std::vector<int16_t> KitMix(const std::vector<uint8_t>& bytes, size_t samples) {
    WriteBytes(bytes);
    EXPECT_EQ(Play(kSoundBlaster), pc::kPlayOk);
    const size_t ms = samples * 1000 / kRate + 50;
    const std::vector<int16_t> heard = Side(Listen(static_cast<uint16_t>(ms)), 0);
    pc::StopModule();
    std::vector<int16_t> mix;
    for (size_t i = 0; i < samples; ++i) {
      // Host frame k shows mixing sample k * kRate / kHostRate: the first one that shows i.
      const size_t frame = (i * kHostRate + kRate - 1) / kRate;
      if (frame >= heard.size()) break;
      mix.push_back(heard[frame]);
    }
    return mix;
  }
};

// Where `kit` first differs from `expected` in [from, to), or nothing.
std::optional<size_t> FirstDifference(const std::vector<int16_t>& kit,
                                      const std::vector<int16_t>& expected, size_t from,
                                      size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (i >= kit.size() || i >= expected.size() || kit[i] != expected[i]) return i;
  }
  return std::nullopt;
}

// --- The song's end, the restart byte and the loops -----------------------------------------

// Sample 1 loops over its first 64 bytes only: the player either loops them from the first pass
// (restart byte 0x7F) or plays all 256 bytes once before the loop, as ProTracker did (any other
// byte). Sample 2 loops from its middle, sample 3 does not loop.
ModBuilder Instruments() {
  ModBuilder module;
  std::vector<int8_t> firstLoop = SquareWave(8, 100, 4);
  const std::vector<int8_t> tail = SquareWave(16, 40, 6);
  firstLoop.insert(firstLoop.end(), tail.begin(), tail.end());
  module.SetSample(1, firstLoop);
  module.SetSampleLoop(1, 0, 64);
  module.SetSample(2, SquareWave(4, 70, 16));
  module.SetSampleLoop(2, 64, 64);
  module.SetSample(3, FullRamp(), 48, false);
  return module;
}

// How the song's last position ends.
enum class SongEnd {
  kLastRow,       // its rows run out (a break to row 0 after eight rows)
  kBreakToRow4,   // a pattern break to row 4 of the next position, which is the first again
  kJumpPastEnd,   // a position jump to one past the order list
  kJumpToSecond,  // a position jump to the second position, written into the song
};

// A song of `positions` positions (1 to 3) of eight rows each: the first plays sample 1, the
// second sample 2, the last sample 3 and sets speed 2, so that the first position sounds
// different when it comes again after the song's end; `end` ends the last one.
ModBuilder Song(int positions, SongEnd end, uint8_t restart) {
  ModBuilder module = Instruments();
  std::vector<uint8_t> orders;
  for (int p = 0; p < positions; ++p) orders.push_back(static_cast<uint8_t>(p));
  module.SetOrders(orders, restart);
  for (int p = 0; p < positions; ++p) module.SetCell(p, 7, 3, {0, 0, kEffectPatternBreak, 0});
  module.SetCell(0, 0, 0, {kPeriodC2, 1});
  module.SetCell(0, 2, 1, {kPeriodA2, 3});
  if (positions >= 2) module.SetCell(1, 0, 1, {kPeriodA2, 2});
  const int last = positions - 1;
  module.SetCell(last, 1, 2, {kPeriodC2, 3, kEffectSpeed, 2});
  switch (end) {
    case SongEnd::kLastRow:
      break;
    case SongEnd::kBreakToRow4:
      module.SetCell(last, 7, 3, {0, 0, kEffectPatternBreak, 4});
      break;
    case SongEnd::kJumpPastEnd:
      module.SetCell(last, 7, 3, {0, 0, kEffectPositionJump, static_cast<uint8_t>(positions)});
      break;
    case SongEnd::kJumpToSecond:
      module.SetCell(last, 7, 3,
                     {0, 0, kEffectPositionJump, static_cast<uint8_t>(positions >= 2 ? 1 : 0)});
      break;
  }
  return module;
}

// Restart bytes, by what the player makes of them.
enum class Restart {
  k7F,         // ProTracker's value: past the song, and the one-shot loops off
  k78,         // the early trackers' value: no position in a four-channel module
  kZero,       // the first position
  kInside,     // the second position, which the player would go on from
  kPastOrders  // one past the order list
};

uint8_t RestartByte(Restart restart, int positions) {
  switch (restart) {
    case Restart::k7F:
      return 0x7F;
    case Restart::k78:
      return 0x78;
    case Restart::kZero:
      return 0;
    case Restart::kInside:
      return positions >= 2 ? 1 : 0;
    case Restart::kPastOrders:
      return static_cast<uint8_t>(positions);
  }
  return 0;
}

struct EndCase {
  const char* name;
  int positions;
  SongEnd end;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
constexpr EndCase kEnds[] = {
    {"ThreePositions", 3, SongEnd::kLastRow},
    {"BreakToRow4AtTheEnd", 3, SongEnd::kBreakToRow4},
    {"JumpPastTheEnd", 3, SongEnd::kJumpPastEnd},
    {"JumpToTheSecondAtTheEnd", 3, SongEnd::kJumpToSecond},
    {"OnePosition", 1, SongEnd::kLastRow},
    {"OnePositionBreakToRow4", 1, SongEnd::kBreakToRow4},
};
constexpr std::pair<const char*, Restart> kRestarts[] = {
    {"Restart7F", Restart::k7F},
    {"Restart78", Restart::k78},
    {"Restart0", Restart::kZero},
    {"RestartInside", Restart::kInside},
    {"RestartPastOrders", Restart::kPastOrders},
};

class SongEndTest
    : public PlayerMatchTest,
      public ::testing::WithParamInterface<std::tuple<EndCase, std::pair<const char*, Restart>>> {};

// Up to the song's end the kit's mix is the player's rendering of the file as it stands, sample
// for sample; after it, the song goes on from its first position as the player goes from one
// position to the next (the order list played twice; a jump one past the first list lands on the
// second), unless the song's last position jumps back into the song itself, which the player
// follows.
TEST_P(SongEndTest, SoundsAsThePlayerPlaysTheFileAndGoesOnFromTheFirstPosition) {
  const auto& [end, restart] = GetParam();
  const std::vector<uint8_t> bytes =
      Song(end.positions, end.end, RestartByte(restart.second, end.positions)).Bytes();
  const std::vector<int16_t> once = AsConverted(PlayerRendering(bytes, 20 * kRate, AtEnd::kStop));
  const size_t songEnd = once.size();
  ASSERT_GT(songEnd, kRate / 10u);
  const std::vector<int16_t> twice =
      AsConverted(end.end == SongEnd::kJumpToSecond
                      ? PlayerRendering(bytes, 2 * songEnd, AtEnd::kGoOn)
                      : PlayerRendering(SongTwice(bytes), 2 * songEnd, AtEnd::kStop));
  // The second pass starts at the last position's speed 2, so it is shorter than the first.
  ASSERT_GT(twice.size(), songEnd + kRate / 10u);

  const std::vector<int16_t> kit = KitMix(bytes, twice.size());
  const std::optional<size_t> before = FirstDifference(kit, once, 0, songEnd);
  EXPECT_FALSE(before) << "up to the song's end (" << songEnd << " samples), sample " << *before;
  const std::optional<size_t> after = FirstDifference(kit, twice, songEnd, twice.size());
  EXPECT_FALSE(after) << "after the song's end (" << songEnd << " samples), sample " << *after;
}

INSTANTIATE_TEST_SUITE_P(Songs, SongEndTest,
                         ::testing::Combine(::testing::ValuesIn(kEnds),
                                            ::testing::ValuesIn(kRestarts)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  std::get<1>(test.param).first;
                         });

// The loops from byte 0 are what the restart byte's hint decides: the kit's mix of the same song
// differs between 0x7F and any other byte exactly where the player's renderings differ, so the
// cases above test the hint and not a song in which it makes no difference.
TEST_F(PlayerMatchTest, TheRestartByteDecidesHowLoopsFromTheFirstByteSound) {
  const std::vector<int16_t> loopAtOnce =
      PlayerRendering(Song(3, SongEnd::kLastRow, 0x7F).Bytes(), kRate, AtEnd::kStop);
  const std::vector<int16_t> wholeFirst =
      PlayerRendering(Song(3, SongEnd::kLastRow, 0x78).Bytes(), kRate, AtEnd::kStop);
  EXPECT_NE(loopAtOnce, wholeFirst);
}

// --- A restart byte that must stay a position -------------------------------------------------

// A song of all 128 positions with ProTracker's restart byte 0x7F, which then names its last
// position and still turns the one-shot loops off. Position 0 plays sample 1 (looping from byte
// 0) without setting a speed; every other position is one row, the last sets speed 3 and tempo
// 150 and silences the note before the song ends.
ModBuilder FullOrderList() {
  ModBuilder module = Instruments();
  std::vector<uint8_t> orders(128, 1);
  orders[0] = 0;
  orders[127] = 2;
  module.SetOrders(orders, 0x7F);
  module.SetCell(0, 0, 0, {kPeriodC2, 1});
  module.SetCell(0, 3, 1, {0, 0, kEffectPatternBreak, 0});
  module.SetCell(1, 0, 0, {0, 0, kEffectPatternBreak, 0});
  module.SetCell(2, 0, 1, {0, 0, kEffectSpeed, 3});
  module.SetCell(2, 0, 2, {0, 0, kEffectSpeed, 150});
  module.SetCell(2, 0, 0, {0, 0, kEffectSetVolume, 0});
  module.SetCell(2, 1, 3, {0, 0, kEffectPatternBreak, 0});
  return module;
}

// The player would go on from the last position for ever; the kit goes on from the first one,
// at the speed and tempo the song ended with, and sounds as the player's rendering of the first
// position started at that speed and tempo.
TEST_F(PlayerMatchTest, RestartByte7FNamingThe128thPositionStillGoesOnFromTheFirst) {
  const std::vector<uint8_t> bytes = FullOrderList().Bytes();
  const std::vector<int16_t> once = AsConverted(PlayerRendering(bytes, 60 * kRate, AtEnd::kStop));
  const size_t songEnd = once.size();
  const std::vector<int16_t> again =
      AsConverted(PlayerRendering(bytes, kRate, AtEnd::kStop, 3, 150));
  const std::vector<int16_t> kit = KitMix(bytes, songEnd + again.size());

  const std::optional<size_t> before = FirstDifference(kit, once, 0, songEnd);
  EXPECT_FALSE(before) << "up to the song's end (" << songEnd << " samples), sample " << *before;
  std::vector<int16_t> afterEnd(kit.begin() + static_cast<std::ptrdiff_t>(songEnd), kit.end());
  const std::optional<size_t> after = FirstDifference(afterEnd, again, 0, again.size());
  EXPECT_FALSE(after) << "after the song's end, sample " << *after;
  EXPECT_GT(Peak(afterEnd), 0);
}

// --- Hints the kit must not disturb ------------------------------------------------------------

// An "M.K." file whose samples all have volume 64 and whose length is what eight channels of its
// patterns would take: with restart byte 0 the player reads it as an 8-channel file, with any
// other byte as the four-channel one it is. The kit plays it with its own byte as the player does,
// ProTracker's 0x7F as well as a position inside the song that the kit must move.
TEST_F(PlayerMatchTest, AFileThatRestartByte0WouldMakeEightChannelsPlaysAsFourChannels) {
  for (const uint8_t restart : {uint8_t{0x7F}, uint8_t{1}}) {
    SCOPED_TRACE(restart);
    ModBuilder module;
    module.SetSample(1, std::vector<int8_t>(1024, 0));  // read as pattern data, it is empty
    module.SetSample(2, SquareWave(8, 100, 4));
    module.SetCell(0, 0, 0, {kPeriodC2, 2});
    module.SetOrders({0, 0}, restart);
    std::vector<uint8_t> bytes = module.Bytes();
    bytes.resize(bytes.size() + kPatternBytes, 0);  // what the second four channels would need

    std::vector<uint8_t> restartZero = bytes;
    restartZero[951] = 0;
    std::ostream log{nullptr};
    ASSERT_EQ(openmpt::module(restartZero, log).get_num_channels(), 8) << "the file's premise";
    ASSERT_EQ(openmpt::module(bytes, log).get_num_channels(), 4);

    const std::vector<int16_t> expected =
        AsConverted(PlayerRendering(bytes, 20 * kRate, AtEnd::kStop));
    const std::vector<int16_t> kit = KitMix(bytes, expected.size());
    const std::optional<size_t> differs = FirstDifference(kit, expected, 0, expected.size());
    EXPECT_FALSE(differs) << "sample " << *differs;
    EXPECT_GT(Peak(kit), 0);
  }
}

// With the volume-slide switch 1 the kit plays the song as the player plays the same file with
// its slides taken out, and nothing else of it changed: the loops from byte 0 stay as the restart
// byte says (0x7F and an inside position alike).
TEST_F(PlayerMatchTest, IgnoredSlidesLeaveTheRestOfTheSongAsThePlayerReadsIt) {
  for (const uint8_t restart : {uint8_t{0x7F}, uint8_t{1}}) {
    SCOPED_TRACE(restart);
    ModBuilder withSlides = Song(3, SongEnd::kLastRow, restart);
    ModBuilder withoutSlides = withSlides;
    withSlides.SetCell(0, 1, 0, {0, 0, kEffectVolumeSlide, 0x04});
    withSlides.SetCell(0, 2, 0, {0, 0, 0x6, 0x08});
    withoutSlides.SetCell(0, 2, 0, {0, 0, 0x4, 0x00});

    const std::vector<int16_t> expected =
        AsConverted(PlayerRendering(withoutSlides.Bytes(), 20 * kRate, AtEnd::kStop));
    WriteModule(withSlides);
    ASSERT_EQ(Play(kSoundBlaster, 1), pc::kPlayOk);
    const std::vector<int16_t> heard =
        Side(Listen(static_cast<uint16_t>(expected.size() * 1000 / kRate + 50)), 0);
    pc::StopModule();
    for (size_t i = 0; i < expected.size(); ++i) {
      const size_t frame = (i * kHostRate + kRate - 1) / kRate;
      ASSERT_LT(frame, heard.size());
      ASSERT_EQ(heard[frame], expected[i]) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace tests::music
