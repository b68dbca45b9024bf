// korvessa-capture itself, started as a user starts it: an output that cannot be written is said
// in one line before the intro starts, and the menu's choice decides the video's sound track.
// Tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

const std::string kProgram = std::string(KORVESSA_BINARY_DIR) + "/korvessa-capture";

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the program with `arguments` (a shell word list) in `folder`.
Outcome RunProgram(const std::filesystem::path& folder, const std::string& arguments) {
  const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
  const std::string command = "cd '" + folder.string() + "' && exec '" + kProgram + "' " +
                              arguments + " </dev/null >'" + out.string() + "' 2>'" + err.string() +
                              "'";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = tests::ReadFile(out);
  outcome.err = tests::ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

class CaptureBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  }
  tests::TempDir folder;
};

struct DamagedCase {
  const char* name;
  const char* arguments;  // after --keys p; "@" stands for the test's folder
  const char* named;      // the part of the path that the message names
  bool needsNonRoot;      // permissions do not stop root
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedOutputTest : public CaptureBinaryTest,
                          public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedOutputTest, FailsInOneLineBeforeTheIntroStarts) {
  const DamagedCase& c = GetParam();
  if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  folder.Write("file", "not a folder");
  folder.Write("victim", "keep me");
  std::filesystem::create_symlink(folder.Path() / "victim", folder.Path() / "link.wav");
  std::filesystem::create_symlink(folder.Path() / "nowhere", folder.Path() / "dangling.mkv");
  std::filesystem::create_symlink(folder.Path() / "locked", folder.Path() / "linked-folder");
  ASSERT_EQ(mkfifo((folder.Path() / "fifo.wav").c_str(), 0644), 0);
  std::filesystem::create_directory(folder.Path() / "folder.wav");
  std::filesystem::create_directory(folder.Path() / "data");
  folder.Write("data/korvessa.003", "a picture");
  std::filesystem::create_directory(folder.Path() / "locked");
  std::filesystem::permissions(folder.Path() / "locked", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
  const std::vector<std::string> before = tests::TreeListing(folder.Path());
  std::string arguments = c.arguments;
  for (size_t at; (at = arguments.find('@')) != std::string::npos;) {
    arguments.replace(at, 1, folder.Path().string());
  }
  const Outcome outcome = RunProgram(folder.Path(), "--keys p " + arguments);
  EXPECT_EQ(outcome.code, 64);
  EXPECT_EQ(outcome.out, "") << "the intro ran";
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("korvessa-capture: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(c.named), std::string::npos) << outcome.err;
  EXPECT_EQ(tests::TreeListing(folder.Path()), before) << "something was left behind";
  EXPECT_EQ(tests::ReadFile(folder.Path() / "victim"), "keep me");
  EXPECT_EQ(tests::ReadFile(folder.Path() / "data/korvessa.003"), "a picture");
  std::filesystem::permissions(folder.Path() / "locked", std::filesystem::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DamagedOutputTest,
    ::testing::Values(
        DamagedCase{"VideoInMissingFolder", "@/missing/run.mkv", "missing/run.mkv", false},
        DamagedCase{"SharingVideoUnderAFile", "@/file/run.mp4", "file/run.mp4", false},
        DamagedCase{"VideoInReadOnlyFolder", "@/locked/run.mkv", "locked/run.mkv", true},
        DamagedCase{"UnknownContainer", "run.avi", "run.avi", false},
        DamagedCase{"FramesUnderMissingFolder", "--frames @/missing/frames", "missing/frames",
                    false},
        // The video is opened first: its unfinished file goes again.
        DamagedCase{"SoundInMissingFolder", "--frame-log @/log --audio @/missing/run.wav @/run.mkv",
                    "missing/run.wav", false},
        DamagedCase{"ScaleOutOfRange", "--scale 0 run.mkv", "--scale", false},
        DamagedCase{"OddSize", "--size 1441x1080 run.mp4", "1441x1080", false},
        DamagedCase{"SizeTooLarge", "--size 7682x4320 run.mp4", "7682x4320", false},
        // A size the encoder cannot keep within the memory bound, refused before the run.
        DamagedCase{"SizeOverTheMemoryBound", "--size 7680x4320 run.mp4", "choose a smaller --size",
                    false},
        // Only a regular file is ever replaced: nothing else at the name is touched or followed.
        DamagedCase{"FifoAsSound", "--audio fifo.wav", "fifo.wav", false},
        DamagedCase{"FolderAsSound", "--audio folder.wav", "folder.wav", false},
        DamagedCase{"LinkAsSound", "--audio link.wav", "link.wav", false},
        DamagedCase{"DanglingLinkAsVideo", "dangling.mkv", "dangling.mkv", false},
        DamagedCase{"FifoAsFrameLog", "--frame-log fifo.wav", "fifo.wav", false},
        DamagedCase{"DeviceAsFrameLog", "--frame-log /dev/null", "/dev/null", false},
        DamagedCase{"LinkAsFramesFolder", "--frames linked-folder", "linked-folder", false},
        DamagedCase{"FileAsFramesFolder", "--frames file", "file", false},
        // The run's own data files, by their name in its folder (in any case) or from inside it.
        DamagedCase{"DataFileAsFrameLog", "--dir data --frame-log data/korvessa.003",
                    "korvessa.003", false},
        DamagedCase{"MissingDataFileAsFrameLog", "--dir data --frame-log data/KORVESSA.001",
                    "KORVESSA.001", false},
        DamagedCase{"TwoOutputsOneName", "--frame-log run.wav --audio run.wav", "run.wav", false},
        DamagedCase{"EmptySoundName", "--audio ''", "--audio", false},
        DamagedCase{"EmptyFramesName", "--frames ''", "--frames", false},
        DamagedCase{"EmptyFrameLogName", "--frame-log ''", "--frame-log", false},
        DamagedCase{"SoundNotWav", "--audio run.mp3", "run.mp3", false},
        // The text screen's outputs under the same rules.
        DamagedCase{"FifoAsTextDump", "--text-dump fifo.wav", "fifo.wav", false},
        DamagedCase{"LinkAsTextDump", "--text-dump link.wav", "link.wav", false},
        DamagedCase{"FolderAsTextDump", "--text-dump folder.wav", "folder.wav", false},
        DamagedCase{"TextDumpInMissingFolder", "--text-dump @/missing/screen.txt",
                    "missing/screen.txt", false},
        DamagedCase{"DataFileAsTextDump", "--dir data --text-dump data/korvessa.003",
                    "korvessa.003", false},
        DamagedCase{"EmptyTextDumpName", "--text-dump ''", "--text-dump", false},
        DamagedCase{"LinkAsTextFramesFolder", "--text-frames linked-folder", "linked-folder",
                    false},
        DamagedCase{"FileAsTextFramesFolder", "--text-frames file", "file", false},
        DamagedCase{"FifoAsTextFramesFolder", "--text-frames fifo.wav", "fifo.wav", false},
        DamagedCase{"TextFramesUnderMissingFolder", "--text-frames @/missing/text", "missing/text",
                    false},
        DamagedCase{"TextFramesInReadOnlyFolder", "--text-frames locked", "locked", true},
        DamagedCase{"DataFileAsTextFrames", "--dir data --text-frames data/korvessa.003",
                    "korvessa.003", false},
        DamagedCase{"EmptyTextFramesName", "--text-frames ''", "--text-frames", false},
        DamagedCase{"TextDumpAndFrameLogOneName", "--frame-log run.txt --text-dump run.txt",
                    "run.txt", false},
        DamagedCase{"FramesAndTextFramesOneFolder", "--frames pictures --text-frames pictures",
                    "pictures", false}),
    [](const auto& test) { return std::string(test.param.name); });

struct SoundCase {
  const char* name;
  const char* key;
  unsigned streams;
};
void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class SoundTrackTest : public CaptureBinaryTest, public ::testing::WithParamInterface<SoundCase> {};

// Without data files the intro still runs its opening; Escape half a second in ends it there. The
// intro runs in another folder (--dir), and the output still lands where its name says.
TEST_P(SoundTrackTest, FollowsTheMenuChoice) {
  const SoundCase& c = GetParam();
  std::filesystem::create_directory(folder.Path() / "empty");
  const Outcome outcome = RunProgram(folder.Path(), std::string("--dir empty --keys ") + c.key +
                                                        " --key-at 0.5=esc --quiet run.mkv");
  EXPECT_EQ(outcome.code, 2) << outcome.err;
  const std::string video = (folder.Path() / "run.mkv").string();
  ASSERT_TRUE(std::filesystem::exists(video)) << outcome.err;
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, video.c_str(), nullptr, nullptr), 0);
  avformat_find_stream_info(format, nullptr);
  EXPECT_EQ(format->nb_streams, c.streams);
  EXPECT_EQ(format->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  avformat_close_input(&format);
}

INSTANTIATE_TEST_SUITE_P(Menu, SoundTrackTest,
                         ::testing::Values(SoundCase{"NoSound", "p", 1},
                                           SoundCase{"SoundBlaster", "h", 2}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
