// The video's clock: which monitor picture each output frame shows at a table of frame rates,
// pictures put in on their own, and the video's end with the last screen held. Tests.
#include "hosts/virtual_time/video_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

using hosts::vt::FrameRate;
using hosts::vt::VideoTimeline;

constexpr int64_t kPeriod = pc::kDotsPerFrame;

// The pictures latched at retraces 0 .. count - 1, then the end right after the last frame; for
// each output frame, the number of the picture it shows.
std::vector<int64_t> Shown(const FrameRate& rate, int64_t count) {
  VideoTimeline timeline(rate, 0);
  std::vector<int64_t> shown;
  for (int64_t frame = 0; frame < count; ++frame) {
    shown.insert(shown.end(), static_cast<size_t>(timeline.Retrace(frame)), frame - 1);
  }
  shown.insert(shown.end(), static_cast<size_t>(timeline.End(0, 0)), count - 1);
  EXPECT_EQ(timeline.OutputFrames(), static_cast<int64_t>(shown.size()));
  return shown;
}

struct RateCase {
  const char* name;
  FrameRate rate;
  int64_t framesIn10s;  // output frames for 701 display frames (10.002 s)
  int64_t fewestPerPicture;
  int64_t mostPerPicture;
};
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class FrameRateTest : public ::testing::TestWithParam<RateCase> {};

// Output frame k at k / rate seconds shows the picture of the last retrace at or before that
// time: picture j stands from j periods to j + 1 (video time 0 is retrace 0). No picture is shown
// out of order, and each gets as even a share as the rates allow.
TEST_P(FrameRateTest, EachOutputFrameShowsThePictureStandingAtItsTime) {
  const RateCase& c = GetParam();
  constexpr int64_t kPictures = 701;
  const std::vector<int64_t> shown = Shown(c.rate, kPictures);
  ASSERT_EQ(static_cast<int64_t>(shown.size()), c.framesIn10s);
  std::vector<int64_t> perPicture(kPictures, 0);
  for (size_t k = 0; k < shown.size(); ++k) {
    // t = k * den / num seconds; picture j stands while j * period <= t * clock < (j + 1) * period.
    const int64_t t = static_cast<int64_t>(k) * c.rate.den * pc::kDotClockHz;  // times num
    const int64_t j = shown[k];
    ASSERT_LE(j * kPeriod * c.rate.num, t) << "frame " << k << " shows a picture not yet latched";
    ASSERT_GT((j + 1) * kPeriod * c.rate.num, t) << "frame " << k << " shows a picture gone";
    ++perPicture[static_cast<size_t>(j)];
  }
  // The last picture's share may be cut by the video's end.
  for (int64_t j = 0; j + 1 < kPictures; ++j) {
    EXPECT_GE(perPicture[static_cast<size_t>(j)], c.fewestPerPicture) << "picture " << j;
    EXPECT_LE(perPicture[static_cast<size_t>(j)], c.mostPerPicture) << "picture " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRateTest,
                         ::testing::Values(
                             // The display's own rate: every picture once.
                             RateCase{"Display", hosts::vt::kDisplayFrameRate, 701, 1, 1},
                             // Slower than the display: pictures dropped, none shown twice.
                             RateCase{"Sixty", {60, 1}, 601, 0, 1},
                             RateCase{"Fifty", {50, 1}, 501, 0, 1},
                             RateCase{"Ntsc", {30000, 1001}, 300, 0, 1},
                             RateCase{"One", {1, 1}, 11, 0, 1},
                             // Faster: pictures repeated, three or four times at 240.
                             RateCase{"TwoForty", {240, 1}, 2401, 3, 4}),
                         [](const auto& param) { return std::string(param.param.name); });

// A picture put in takes the place of the next retrace and moves the rest one period later; the
// end comes after the later of the program's end and the last picture's period, and the hold.
TEST(VideoTimeline, PicturesPutInMoveTheRestAndTheEndHolds) {
  VideoTimeline timeline(hosts::vt::kDisplayFrameRate, 0);
  EXPECT_EQ(timeline.Insert(), 0) << "the first picture has nothing before it";
  EXPECT_EQ(timeline.VideoDots(pc::RetraceStart(0)), kPeriod);
  EXPECT_EQ(timeline.Insert(), 1);
  EXPECT_EQ(timeline.InsertedDots(), 2 * kPeriod);
  EXPECT_EQ(timeline.Retrace(0), 1);
  EXPECT_EQ(timeline.Retrace(1), 1);
  EXPECT_EQ(timeline.Retrace(5), 4) << "a picture stands until the next one, however far off";
  EXPECT_EQ(timeline.Insert(), 1);
  EXPECT_EQ(timeline.Retrace(6), 1);
  // The program ends 10 periods after retrace 6, in text mode: the last picture stands to then,
  // then 2 seconds more.
  const int64_t end = pc::RetraceStart(6) + 10 * kPeriod;
  EXPECT_EQ(timeline.End(end, 2 * pc::kDotClockHz),
            10 + hosts::vt::OutputFramesBefore(2 * pc::kDotClockHz, hosts::vt::kDisplayFrameRate));
  EXPECT_EQ(timeline.EndDots(), timeline.VideoDots(end) + 2 * pc::kDotClockHz);
  EXPECT_EQ(timeline.OutputFrames(), 19 + 141) << "19 periods to the end, and the hold";
}

TEST(VideoTimeline, OutputFramesBeforeCountsFrameStartsExactly) {
  const FrameRate sixty{60, 1};
  EXPECT_EQ(hosts::vt::OutputFramesBefore(0, sixty), 0);
  EXPECT_EQ(hosts::vt::OutputFramesBefore(1, sixty), 1) << "frame 0 starts at 0";
  const int64_t sixtieth = pc::kDotClockHz / 60;  // 419,583.33 dots
  EXPECT_EQ(hosts::vt::OutputFramesBefore(sixtieth, sixty), 1);
  EXPECT_EQ(hosts::vt::OutputFramesBefore(sixtieth + 1, sixty), 2);
  // An hour at 30000/1001 and at the display's rate: exact at the far end of a long run.
  EXPECT_EQ(hosts::vt::OutputFramesBefore(3600 * pc::kDotClockHz, {30000, 1001}), 107'893);
  EXPECT_EQ(hosts::vt::OutputFramesBefore(3600 * pc::kDotClockHz, hosts::vt::kDisplayFrameRate),
            252'311);
}

}  // namespace
