// Whole runs against their golden digest: every frame of the intro with "No sound" and with the
// Sound Blaster (screen and DAC of each frame, as the frame log has them), the device's sound, the
// console text and the exit code, compared with tests/e2e/whole_runs.digest. On a mismatch the
// frames in question are written as pictures. Tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/frame_log.h"
#include "hosts/virtual_time/png_writer.h"
#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "support/frame_png.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The expected digest, one line per second of each run.
//
// To regenerate: KORVESSA_REWRITE_DIGESTS=1 ./korvessa_e2e_tests --gtest_filter='GoldenRun.*'
// which rewrites the file in the source tree. Only do this when a change to what the intro shows
// or plays is intended (a picture, the module, the kit's mixing, a scene), and say in the commit
// which change and why: every other change must leave every line as it is.
//
// On a mismatch of frames the test writes pictures into golden-run-mismatch/KEY/ in the build
// folder and names them in its failure. The digest holds one hash over each 70 frames, so by
// itself it tells only which stretch differs: the pictures are then every frame of the first two
// stretches that differ, as this build shows them, and the last frame before them that matched.
// With KORVESSA_REFERENCE_CAPTURE set to the korvessa-capture of a build that passes (built from
// the commit that last wrote the digest, for example), the test runs it for the run's frame log
// and pictures, finds the frames that really differ, and writes the first few of them from both:
// as "expected" when the reference's frames reproduce the digest, else as "reference".
const fs::path kDigestPath = fs::path(KORVESSA_SOURCE_DIR) / "tests/e2e/whole_runs.digest";
const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";
const fs::path kMismatchDir = fs::path(KORVESSA_BINARY_DIR) / "golden-run-mismatch";
const fs::path kCapture = fs::path(KORVESSA_BINARY_DIR) / "korvessa-capture";

constexpr int64_t kFramesPerLine = 70;  // a second of frames, near enough
constexpr int kRate = 48'000;
constexpr size_t kKeptStretches = 2;  // stretches that differ whose frames are kept as pictures
constexpr size_t kExactPictures = 4;  // with a reference: the first frames that differ shown

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

uint64_t Fnv(const std::string& bytes) {
  return hosts::Fnv1a64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A run's frame-log lines as the digest's "KEY frames FIRST-LAST HASH" lines, one over each 70.
class FrameStretches {
 public:
  explicit FrameStretches(std::string key) : key_(std::move(key)) {}
  // Adds frame `frame`'s line; returns the digest line of the stretch it completes, or "".
  std::string Add(int64_t frame, const std::string& line) {
    if (first_ < 0) first_ = frame;
    last_ = frame;
    lines_ += line + '\n';
    return ++count_ % kFramesPerLine == 0 ? Flush() : "";
  }
  // The digest line of the last stretch when it is shorter than 70, or "".
  std::string Flush() {
    if (first_ < 0) return "";
    const std::string line = key_ + " frames " + std::to_string(first_) + "-" +
                             std::to_string(last_) + " " + Hex(Fnv(lines_));
    lines_.clear();
    first_ = -1;
    return line;
  }

 private:
  std::string key_;
  std::string lines_;
  int64_t first_ = -1;
  int64_t last_ = -1;
  int64_t count_ = 0;
};

// One frame as a run showed it.
struct Frame {
  size_t position = 0;  // its place in the run's frame log from 0, as the capture numbers pictures
  int64_t index = 0;    // the frame index from program start, as the frame log and digest have it
  std::vector<uint8_t> screen;
  std::vector<uint8_t> dac;
};

// A whole run: its digest lines, its frame log, and the frames a mismatch shows.
struct WholeRun {
  std::string key;
  std::vector<std::string> digest;
  std::vector<std::string> frameLog;  // a line per frame
  // The frames of the first kKeptStretches stretches whose line the digest does not hold.
  std::vector<std::vector<Frame>> differing;
  std::optional<Frame> lastMatching;  // the last frame before them, when all before them matched
};

// Changes a frame before anything sees it, for the tests of the mismatch pictures.
using Fault = std::function<void(int64_t frame, uint8_t* screen, const uint8_t* dac)>;

// A run as digest lines: "KEY frames FIRST-LAST HASH" over each group of frame-log lines,
// "KEY sound SECOND HASH" over each second of the collected sound, and "KEY end CODE FRAMES
// SOUND-FRAMES CONSOLE-HASH". The stretches whose line is not among `expected` keep their frames.
WholeRun RecordRun(const std::string& key, const std::set<std::string>& expected,
                   const Fault& fault = {}) {
  hosts::vt::VirtualHost host;
  host.keepAudio = true;
  host.Type(key);
  WholeRun run;
  run.key = key;
  FrameStretches stretches(key);
  std::vector<Frame> stretch;  // the frames of the stretch under way, their buffers reused
  size_t inStretch = 0;
  std::vector<uint8_t> faulty(pc::kScreenBytes);
  auto ended = [&](const std::string& line) {
    run.digest.push_back(line);
    if (expected.count(line) == 0) {
      if (run.differing.size() < kKeptStretches) {
        run.differing.emplace_back(stretch.begin(), stretch.begin() + inStretch);
      }
    } else if (run.differing.empty()) {
      run.lastMatching = stretch[inStretch - 1];
    }
    inStretch = 0;
  };
  host.onRetrace = [&](int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac) {
    if (fault) {
      std::copy(screen, screen + pc::kScreenBytes, faulty.begin());
      fault(frame, faulty.data(), dac);
      screen = faulty.data();
    }
    if (stretch.size() <= inStretch) stretch.emplace_back();
    Frame& kept = stretch[inStretch++];
    kept.position = run.frameLog.size();
    kept.index = frame;
    kept.screen.assign(screen, screen + pc::kScreenBytes);
    kept.dac.assign(dac, dac + pc::kDacBytes);
    run.frameLog.push_back(hosts::FrameLogLine(frame, dots, screen, dac));
    if (const std::string line = stretches.Add(frame, run.frameLog.back()); !line.empty()) {
      ended(line);
    }
  };
  pc::MachineConfig config;
  config.dataDir = kDataDir.string();
  pc::InstallHost(&host);
  const int code = pc::RunProgram(IntroMain, config);
  pc::InstallHost(nullptr);
  if (const std::string line = stretches.Flush(); !line.empty()) ended(line);
  const std::vector<int16_t>& sound = host.Audio();
  const size_t perSecond = static_cast<size_t>(kRate) * 2;
  for (size_t at = 0; at < sound.size(); at += perSecond) {
    const size_t count = std::min(perSecond, sound.size() - at);
    run.digest.push_back(key + " sound " + std::to_string(at / perSecond) + " " +
                         Hex(hosts::Fnv1a64(reinterpret_cast<const uint8_t*>(sound.data() + at),
                                            count * sizeof(int16_t))));
  }
  run.digest.push_back(key + " end " + std::to_string(code) + " " +
                       std::to_string(run.frameLog.size()) + " " +
                       std::to_string(sound.size() / 2) + " " + Hex(Fnv(host.Console())));
  return run;
}

std::vector<std::string> ReadDigest() {
  std::vector<std::string> lines;
  std::ifstream in(kDigestPath);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

void WriteDigest(const std::vector<std::string>& lines) {
  std::ofstream out(kDigestPath);
  out << "# Whole runs of the intro, \"p\" (No sound) and \"h\" (the Sound Blaster): FNV-1a-64 "
         "over\n"
         "# each 70 frames' frame-log lines, over each second of the sound at 48 kHz, and the "
         "end:\n"
         "# exit code, frames, sound frames, console text. Written by golden_run_test.cpp\n"
         "# (KORVESSA_REWRITE_DIGESTS=1); see there before rewriting.\n";
  for (const std::string& line : lines) out << line << '\n';
}

// The "KEY frames" lines of `lines`.
std::vector<std::string> FrameLines(const std::string& key, const std::vector<std::string>& lines) {
  std::vector<std::string> frames;
  for (const std::string& line : lines) {
    if (line.rfind(key + " frames ", 0) == 0) frames.push_back(line);
  }
  return frames;
}

std::string FrameName(int64_t index, const std::string& what) {
  char name[48];
  std::snprintf(name, sizeof name, "frame-%06lld-%s.png", static_cast<long long>(index),
                what.c_str());
  return name;
}

// Writes `frame` as `folder`/frame-INDEX-WHAT.png; returns "", or a line that says what went
// wrong.
std::string WritePicture(const fs::path& folder, const Frame& frame, const std::string& what) {
  const fs::path path = folder / FrameName(frame.index, what);
  const std::string error = tests::WriteFramePng(path, frame.screen.data(), frame.dac.data());
  return error.empty() ? "" : "  " + error + "\n";
}
// The same, and a line naming the picture when it was written.
std::string WriteNamedPicture(const fs::path& folder, const Frame& frame, const std::string& what) {
  const std::string error = WritePicture(folder, frame, what);
  return error.empty() ? "  " + (folder / FrameName(frame.index, what)).string() + "\n" : error;
}

// A path as one word for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The frame of a frame-log line (its first number).
int64_t FrameOfLine(const std::string& line) { return std::strtoll(line.c_str(), nullptr, 10); }

// With a reference capture: its run of the same key, the frames that differ from it, and the first
// kExactPictures of them as pictures from both. Returns the lines that say what was written;
// `found` tells whether any frame differs.
std::string CompareWithReference(const WholeRun& run, const std::vector<std::string>& expected,
                                 const fs::path& folder, const std::string& reference,
                                 bool& found) {
  found = false;
  const fs::path log = folder / "reference.log";
  const fs::path pictures = folder / "reference-frames";
  const std::string command = "exec " + Quoted(reference) + " --quiet --keys " + run.key +
                              " --dir " + Quoted(kDataDir.string()) + " --frame-log " +
                              Quoted(log.string()) + " --frames " + Quoted(pictures.string()) +
                              " </dev/null >/dev/null 2>" + Quoted((folder / "reference.err"));
  const int status = std::system(command.c_str());
  const std::vector<std::string> theirs = ReadLines(log);
  if (theirs.empty()) {
    return "  the reference capture " + reference + " wrote no frame log (status " +
           std::to_string(status) + "; its messages are in " + (folder / "reference.err").string() +
           ")\n";
  }
  // Its pictures are the expected ones only when its frames make the digest's lines.
  FrameStretches stretches(run.key);
  std::vector<std::string> reproduced;
  for (const std::string& line : theirs) {
    if (std::string digest = stretches.Add(FrameOfLine(line), line); !digest.empty()) {
      reproduced.push_back(digest);
    }
  }
  if (std::string digest = stretches.Flush(); !digest.empty()) reproduced.push_back(digest);
  const bool isExpected = reproduced == FrameLines(run.key, expected);
  const std::string what = isExpected ? "expected" : "reference";
  std::string report = isExpected ? "  the reference's frames make the digest's lines: its "
                                    "pictures are the expected ones\n"
                                  : "  the reference's frames do not make the digest's lines "
                                    "either: its pictures are named reference, not expected\n";
  std::vector<size_t> differ;
  size_t count = 0;
  for (size_t p = 0; p < std::max(run.frameLog.size(), theirs.size()); ++p) {
    const bool same = p < run.frameLog.size() && p < theirs.size() && run.frameLog[p] == theirs[p];
    if (same) continue;
    ++count;
    if (differ.size() < kExactPictures) differ.push_back(p);
  }
  report += "  " + std::to_string(count) + " of " + std::to_string(run.frameLog.size()) +
            " frames differ from the reference's " + std::to_string(theirs.size()) + "\n";
  found = count > 0;
  if (!found) report += "  so the reference's build does not pass either\n";
  for (const size_t p : differ) {
    const int64_t index = FrameOfLine(p < run.frameLog.size() ? run.frameLog[p] : theirs[p]);
    const Frame* actual = nullptr;
    for (const std::vector<Frame>& stretch : run.differing) {
      for (const Frame& frame : stretch) {
        if (frame.position == p) actual = &frame;
      }
    }
    if (actual != nullptr) {
      report += WriteNamedPicture(folder, *actual, "actual");
    } else {
      report += "  frame " + std::to_string(index) +
                (p < run.frameLog.size() ? ": not kept (beyond the first stretches that differ)\n"
                                         : ": this run has no such frame\n");
    }
    const fs::path source = pictures / hosts::vt::PngFrameWriter::FileName(static_cast<int64_t>(p));
    const fs::path target = folder / FrameName(index, what);
    std::error_code error;
    if (p < theirs.size() && fs::copy_file(source, target, error)) {
      report += "  " + target.string() + "\n";
    } else if (p < theirs.size()) {
      report += "  frame " + std::to_string(index) + ": the reference wrote no picture\n";
    }
  }
  std::error_code error;
  fs::remove_all(pictures, error);
  return report;
}

// What a run that does not match its digest leaves to look at, in `folder`/KEY: its frame log and
// pictures of its frames (see the top of this file); returns the lines that name them, or "" when
// its frames match.
std::string WriteMismatchPictures(const WholeRun& run, const std::vector<std::string>& expected,
                                  const fs::path& folder, const std::string& reference) {
  if (FrameLines(run.key, run.digest) == FrameLines(run.key, expected)) return "";
  const fs::path dir = folder / run.key;
  fs::create_directories(dir);
  {
    std::ofstream log(dir / "frames.log");
    for (const std::string& line : run.frameLog) log << line << '\n';
  }
  std::string report =
      "run \"" + run.key + "\": its frame log is " + (dir / "frames.log").string() + "\n";
  if (!reference.empty()) {
    bool found = false;
    report += CompareWithReference(run, expected, dir, reference, found);
    if (found) return report;
    report += "as without a reference, then:\n";
  }
  for (const std::vector<Frame>& stretch : run.differing) {
    std::string failures;
    for (const Frame& frame : stretch) failures += WritePicture(dir, frame, "actual");
    report += "frames " + std::to_string(stretch.front().index) + " to " +
              std::to_string(stretch.back().index) +
              " make a line the digest does not hold; each of them as this build shows it: " +
              (dir / FrameName(stretch.front().index, "actual")).string() + " to " +
              FrameName(stretch.back().index, "actual") + "\n" + failures;
  }
  if (run.lastMatching) {
    report += "the last frame before them whose stretch matched:\n" +
              WriteNamedPicture(dir, *run.lastMatching, "last-matching");
  }
  if (!reference.empty()) return report;
  return report +
         "the digest holds a hash over each 70 frames, not over each one: for the frames that "
         "differ and their expected pictures, set KORVESSA_REFERENCE_CAPTURE to the "
         "korvessa-capture of a build that passes\n";
}

TEST(GoldenRun, EveryFrameAndSampleOfBothRunsMatchTheDigest) {
  std::error_code error;
  fs::remove_all(kMismatchDir, error);  // pictures of an earlier failure would mislead
  const std::vector<std::string> expected = ReadDigest();
  const std::set<std::string> expectedSet(expected.begin(), expected.end());
  const std::vector<WholeRun> runs = {RecordRun("p", expectedSet), RecordRun("h", expectedSet)};
  std::vector<std::string> actual;
  for (const WholeRun& run : runs)
    actual.insert(actual.end(), run.digest.begin(), run.digest.end());
  const char* rewrite = std::getenv("KORVESSA_REWRITE_DIGESTS");
  if (rewrite != nullptr && *rewrite != '\0') {
    WriteDigest(actual);
    GTEST_SKIP() << "rewrote " << kDigestPath;
  }
  ASSERT_FALSE(expected.empty()) << kDigestPath << " is missing or empty";
  int shown = 0;
  for (size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 8; ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(nothing)";
    const std::string e = i < expected.size() ? expected[i] : "(nothing)";
    if (a != e) {
      ADD_FAILURE() << "line " << i << ": expected '" << e << "', got '" << a << "'";
      ++shown;
    }
  }
  EXPECT_EQ(actual.size(), expected.size());
  const char* reference = std::getenv("KORVESSA_REFERENCE_CAPTURE");
  for (const WholeRun& run : runs) {
    const std::string report =
        WriteMismatchPictures(run, expected, kMismatchDir, reference != nullptr ? reference : "");
    if (!report.empty()) ADD_FAILURE() << report;
  }
}

// The mismatch pictures themselves, on a run with one pixel of one frame changed: without a
// reference the whole stretch around it and the frame before, with one the frame alone from both.
class MismatchPicturesTest : public ::testing::Test {
 protected:
  static constexpr int64_t kChangedFrame = 150;  // in the second stretch, frames 140 to 209
  static constexpr size_t kChangedPixel = 100 * 320 + 160;

  void SetUp() override {
    expected = ReadDigest();
    ASSERT_FALSE(expected.empty()) << kDigestPath << " is missing or empty";
    run = RecordRun("p", std::set<std::string>(expected.begin(), expected.end()),
                    [this](int64_t frame, uint8_t* screen, const uint8_t* dac) {
                      if (frame != kChangedFrame) return;
                      // Another colour index whose colour differs, so that the picture shows it.
                      const uint8_t was = screen[kChangedPixel];
                      for (int i = 0; i < 256; ++i) {
                        if (!std::equal(dac + 3 * i, dac + 3 * i + 3, dac + 3 * was)) {
                          screen[kChangedPixel] = static_cast<uint8_t>(i);
                          changedTo = {dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]};
                          return;
                        }
                      }
                    });
    ASSERT_EQ(changedTo.size(), 3u) << "frame " << kChangedFrame << " is all one colour";
  }
  // The picture's pixels, or empty when it is not a 320 x 200 PNG.
  static std::vector<uint8_t> Pixels(const fs::path& path) {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb = tests::ReadPng(path, width, height);
    if (width != 320 || height != 200) return {};
    return rgb;
  }
  static std::vector<std::string> Pictures(const fs::path& folder) {
    std::vector<std::string> names = tests::Listing(folder);
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".png"); });
    return names;
  }

  tests::TempDir folder;
  std::vector<std::string> expected;
  WholeRun run;
  std::vector<uint8_t> changedTo;  // the 6-bit colour the changed pixel shows
};

TEST_F(MismatchPicturesTest, WithoutAReferenceShowTheStretchThatDiffersAndTheFrameBefore) {
  const std::string report = WriteMismatchPictures(run, expected, folder.Path(), "");
  const fs::path dir = folder.Path() / "p";
  std::vector<std::string> names;
  for (int64_t frame = 140; frame <= 209; ++frame) names.push_back(FrameName(frame, "actual"));
  names.push_back(FrameName(139, "last-matching"));
  std::sort(names.begin(), names.end());
  ASSERT_EQ(Pictures(dir), names) << report;
  EXPECT_NE(report.find("frames 140 to 209 make a line the digest does not hold"),
            std::string::npos)
      << report;
  EXPECT_NE(
      report.find((dir / FrameName(140, "actual")).string() + " to " + FrameName(209, "actual")),
      std::string::npos)
      << report;
  EXPECT_NE(report.find((dir / FrameName(139, "last-matching")).string()), std::string::npos)
      << report;
  EXPECT_EQ(ReadLines(dir / "frames.log"), run.frameLog);
  // The changed frame as the run showed it: its screen through its DAC, the changed pixel too.
  const Frame& changed = run.differing.at(0).at(kChangedFrame - 140);
  ASSERT_EQ(changed.index, kChangedFrame);
  const std::vector<uint8_t> rgb = Pixels(dir / FrameName(kChangedFrame, "actual"));
  ASSERT_EQ(rgb.size(), pc::kScreenBytes * 3);
  for (size_t i = 0; i < pc::kScreenBytes; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(rgb[i * 3 + c], hosts::WidenDacComponent(changed.dac[changed.screen[i] * 3 + c]))
          << "pixel " << i;
    }
  }
  EXPECT_EQ(rgb[kChangedPixel * 3], hosts::WidenDacComponent(changedTo[0]));
}

TEST_F(MismatchPicturesTest, WithAReferenceShowTheFrameThatDiffersFromBoth) {
  ASSERT_TRUE(fs::exists(kCapture)) << kCapture << " is not built";
  const std::string report = WriteMismatchPictures(run, expected, folder.Path(), kCapture.string());
  const fs::path dir = folder.Path() / "p";
  const std::string actual = FrameName(kChangedFrame, "actual");
  const std::string wanted = FrameName(kChangedFrame, "expected");
  ASSERT_EQ(Pictures(dir), (std::vector<std::string>{actual, wanted})) << report;
  EXPECT_NE(report.find("1 of 5444 frames differ"), std::string::npos) << report;
  EXPECT_NE(report.find((dir / actual).string()), std::string::npos) << report;
  EXPECT_NE(report.find((dir / wanted).string()), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(dir / "reference-frames")) << "the reference's other pictures stay";
  // The two differ in the changed pixel alone.
  const std::vector<uint8_t> shown = Pixels(dir / actual);
  const std::vector<uint8_t> meant = Pixels(dir / wanted);
  ASSERT_EQ(shown.size(), pc::kScreenBytes * 3);
  ASSERT_EQ(meant.size(), pc::kScreenBytes * 3);
  for (size_t i = 0; i < pc::kScreenBytes; ++i) {
    const bool same = std::equal(&shown[i * 3], &shown[i * 3] + 3, &meant[i * 3]);
    EXPECT_EQ(same, i != kChangedPixel) << "pixel " << i;
  }
}

}  // namespace
