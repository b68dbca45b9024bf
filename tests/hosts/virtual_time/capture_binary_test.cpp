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

// Runs the program with `arguments` (a shell word list) in `folder`, through `runner` (a shell
// word list, such as one that changes the user) when given.
Outcome RunProgram(const std::filesystem::path& folder, const std::string& arguments,
                   const std::string& runner = "") {
  const std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
  const std::string command = "cd '" + folder.string() + "' && exec " + runner + " '" + kProgram +
                              "' " + arguments + " </dev/null >'" + out.string() + "' 2>'" +
                              err.string() + "'";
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
                    "pictures", false},
        // The user's names are shown with what a terminal would act on written out.
        DamagedCase{"EscapeInAnOption", "--audio \"$(printf 'a\\033[2Jb.mp3')\"",
                    "'a\\x1b[2Jb.mp3'", false},
        DamagedCase{"NewLineInAFolder", "\"$(printf '@/missing\\nfolder/run.mkv')\"",
                    "missing\\x0afolder/run.mkv", false},
        DamagedCase{"BrokenUtf8InAName", "--frame-log \"$(printf '@/missing/\\351\\302\\233')\"",
                    "missing/\\xe9\\u009b", false}),
    [](const auto& test) { return std::string(test.param.name); });

// Every entry under `folder` with what it holds: its kind and permissions, and a file's bytes or a
// link's target.
std::vector<std::string> Snapshot(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const std::string& name : tests::TreeListing(folder)) {
    const std::filesystem::path path = folder / name;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) continue;
    std::string entry = name + " " + std::to_string(status.st_mode) + " ";
    if (S_ISREG(status.st_mode)) entry += tests::ReadFile(path);
    if (S_ISLNK(status.st_mode)) entry += std::filesystem::read_symlink(path).string();
    entries.push_back(entry);
  }
  return entries;
}

// Names for the same file, and outputs in another's pictures folder, as the aliasing cases meet
// them: "@" in the arguments stands for the test's folder.
void MakeAliasingTree(const tests::TempDir& folder) {
  const std::filesystem::path& at = folder.Path();
  std::filesystem::create_directories(at / "sub" / "deeper");
  std::filesystem::create_directory_symlink("sub", at / "linkdir");
  folder.Write("a.txt", "keep a");
  std::filesystem::create_hard_link(at / "a.txt", at / "b.txt");
  folder.Write("one.wav", "keep the sound");
  std::filesystem::create_hard_link(at / "one.wav", at / "two.mkv");
  folder.Write("log.txt", "keep the log");
  folder.Write("sub/log.txt", "keep the other log");
  std::filesystem::create_directory(at / "out");
  std::filesystem::create_directory_symlink("out", at / "outlink");
  std::filesystem::create_directory(at / "stale");
  folder.Write("stale/frame-000003.png", "an old picture");
  std::filesystem::create_directory(at / "staletext");
  folder.Write("staletext/text-000000.png", "an old text picture");
  std::filesystem::create_directory(at / "upper");
  folder.Write("upper/FRAME-000001.PNG", "an old picture from elsewhere");
  std::filesystem::create_directory(at / "empty");
}

std::string WithFolder(std::string arguments, const std::filesystem::path& folder) {
  for (size_t at; (at = arguments.find('@')) != std::string::npos;) {
    arguments.replace(at, 1, folder.string());
  }
  return arguments;
}

struct AliasingCase {
  const char* name;
  const char* arguments;  // after --dir empty --keys p
  const char* said;       // in the one line
};
void PrintTo(const AliasingCase& c, std::ostream* out) { *out << c.name; }

class AliasingTest : public CaptureBinaryTest,
                     public ::testing::WithParamInterface<AliasingCase> {};

TEST_P(AliasingTest, IsRefusedBeforeTheRunWithNothingMadeOrReplaced) {
  const AliasingCase& c = GetParam();
  MakeAliasingTree(folder);
  const std::vector<std::string> before = Snapshot(folder.Path());
  const Outcome outcome =
      RunProgram(folder.Path(), "--dir empty --keys p " + WithFolder(c.arguments, folder.Path()));
  EXPECT_EQ(outcome.code, 64);
  EXPECT_EQ(outcome.out, "") << "the intro ran";
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("korvessa-capture: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  EXPECT_EQ(Snapshot(folder.Path()), before) << "something was made or replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Names, AliasingTest,
    ::testing::Values(
        AliasingCase{"ThroughDot", "--frame-log log.txt --text-dump ./log.txt", "the same file"},
        AliasingCase{"ThroughDotDot", "--frame-log log.txt --text-dump sub/deeper/../../log.txt",
                     "the same file"},
        AliasingCase{"WholeAndRelative", "--frame-log @/log.txt --text-dump log.txt",
                     "the same file"},
        AliasingCase{"FolderThroughALink", "--frame-log sub/log.txt --text-dump linkdir/log.txt",
                     "the same file"},
        AliasingCase{"NewFileThroughALink", "--frame-log sub/new.txt --text-dump linkdir/new.txt",
                     "the same file"},
        AliasingCase{"HardLink", "--frame-log a.txt --text-dump b.txt", "the same file"},
        AliasingCase{"HardLinkSoundAndVideo", "--audio one.wav two.mkv", "the same file"},
        AliasingCase{"PicturesFoldersByTwoSpellings", "--frames out --text-frames ./out/",
                     "the same folder"},
        AliasingCase{"TextDumpAmongTextPictures",
                     "--text-frames out --text-dump out/text-000000.png", "text frames folder"},
        AliasingCase{"FrameLogAmongFrames", "--frames out --frame-log out/frame-000010.png",
                     "frames folder"},
        AliasingCase{"VideoAmongFrames", "--frames out out/run.mkv", "frames folder"},
        AliasingCase{"SoundAmongTextPictures", "--text-frames out --audio out/run.wav",
                     "text frames folder"},
        AliasingCase{"TextPicturesInsideFrames", "--frames out --text-frames out/text",
                     "frames folder"},
        AliasingCase{"FrameLogAmongFramesThroughALink", "--frames out --frame-log outlink/log",
                     "frames folder"},
        AliasingCase{"FrameLogInANewFramesFolder", "--frames new --frame-log new/log", "new"},
        AliasingCase{"FramesFolderWithFrames", "--frames stale", "already holds pictures"},
        AliasingCase{"FramesFolderWithFramesInCapitals", "--frames upper",
                     "already holds pictures"},
        AliasingCase{"TextFramesFolderWithTextPictures", "--text-frames staletext",
                     "already holds pictures"}),
    [](const auto& test) { return std::string(test.param.name); });

// The same checks let through what does not collide: a pictures folder that holds other files, or
// the other kind's pictures, and names that differ only in case where case counts.
TEST_F(CaptureBinaryTest, OutputsThatDoNotCollideAreWritten) {
  MakeAliasingTree(folder);
  const Outcome outcome = RunProgram(
      folder.Path(),
      "--dir empty --keys p --key-at 0.5=esc --quiet --frames staletext --text-frames stale "
      "--frame-log sub/log.txt --text-dump sub/LOG.TXT");
  EXPECT_EQ(outcome.code, 2) << outcome.err;
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "staletext/frame-000000.png"));
  EXPECT_EQ(tests::ReadFile(folder.Path() / "staletext/text-000000.png"), "an old text picture");
  EXPECT_EQ(tests::ReadFile(folder.Path() / "stale/frame-000003.png"), "an old picture");
  EXPECT_NE(tests::ReadFile(folder.Path() / "sub/log.txt"), "keep the other log");
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "sub/LOG.TXT"));
  // The probe for case folding leaves nothing behind.
  EXPECT_EQ(tests::Listing(folder.Path() / "sub"),
            (std::vector<std::string>{"LOG.TXT", "deeper", "log.txt"}));
}

// Names in one folder that differ in case alone are one file where the file system folds case.
// Such a folder comes from a FAT image mounted on a loop device, which needs root and vfat.
TEST_F(CaptureBinaryTest, NamesThatDifferInCaseAreOneFileWhereCaseFolds) {
  std::string filesystems = tests::ReadFile("/proc/filesystems");
  if (geteuid() != 0 || filesystems.find("\tvfat\n") == std::string::npos ||
      std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no folder that folds case here: mounting one needs root, the vfat file "
                    "system in the kernel and mkfs.vfat";
  }
  const std::filesystem::path image = folder.Path() / "fat.img";
  const std::filesystem::path mount = folder.Path() / "fat";
  std::filesystem::create_directory(mount);
  const std::string make = "truncate -s 4M '" + image.string() + "' && mkfs.vfat '" +
                           image.string() + "' >/dev/null && mount -o loop '" + image.string() +
                           "' '" + mount.string() + "'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "the FAT image could not be mounted";
  {
    std::FILE* file = std::fopen((mount / "log.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("keep the log", file);
    std::fclose(file);
  }
  const Outcome outcome = RunProgram(
      folder.Path(), "--dir fat --keys p --frame-log fat/log.txt --text-dump fat/LOG.TXT");
  const std::string kept = tests::ReadFile(mount / "log.txt");
  const std::vector<std::string> listing = tests::Listing(mount);
  EXPECT_EQ(std::system(("umount '" + mount.string() + "'").c_str()), 0);
  EXPECT_EQ(outcome.code, 64) << outcome.err;
  EXPECT_NE(outcome.err.find("the same file"), std::string::npos) << outcome.err;
  EXPECT_EQ(kept, "keep the log");
  EXPECT_EQ(listing, std::vector<std::string>{"log.txt"});
}

// What stops a user who is not root from putting an output in place is found before the run, so
// that a failed write is the write itself. Root passes every such check: as root the cases run
// as the user nobody.
struct PermissionCase {
  const char* name;
  const char* arguments;  // after --dir empty --keys p
  const char* said;
};
void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class PermissionTest : public CaptureBinaryTest,
                       public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, IsRefusedBeforeTheRun) {
  const PermissionCase& c = GetParam();
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the files of another user are made by root, and setpriv runs the case as "
                    "nobody";
  }
  namespace fs = std::filesystem;
  const fs::path& at = folder.Path();
  fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(at / "open");
  fs::permissions(at / "open", fs::perms::all);
  folder.Write("open/readonly.txt", "root's");
  fs::permissions(at / "open/readonly.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(at / "sticky");
  fs::permissions(at / "sticky", fs::perms::all | fs::perms::sticky_bit);
  folder.Write("sticky/theirs.txt", "root's");
  fs::permissions(at / "sticky/theirs.txt", fs::perms::all);
  fs::create_directory(at / "locked");
  fs::create_directory(at / "locked/pictures");
  fs::create_directory(at / "empty");
  const std::vector<std::string> before = Snapshot(at);
  const Outcome outcome = RunProgram(at, std::string("--dir empty --keys p ") + c.arguments,
                                     "setpriv --reuid=nobody --regid=nogroup --clear-groups");
  EXPECT_EQ(outcome.code, 64);
  EXPECT_EQ(outcome.out, "") << "the intro ran";
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  EXPECT_EQ(Snapshot(at), before) << "something was made or replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Users, PermissionTest,
    ::testing::Values(
        PermissionCase{"ReadOnlyFileOfAnother", "--text-dump open/readonly.txt",
                       "readonly.txt': Permission denied"},
        PermissionCase{"FileOfAnotherInAStickyFolder", "--frame-log sticky/theirs.txt",
                       "theirs.txt': it belongs to someone else"},
        PermissionCase{"NewFileInAFolderOfAnother", "--frame-log locked/new.log",
                       "locked': Permission denied"},
        PermissionCase{"VideoInAFolderOfAnother", "locked/run.mkv", "locked': Permission denied"},
        PermissionCase{"NewPicturesFolderInAFolderOfAnother", "--frames locked/new",
                       "Permission denied"},
        PermissionCase{"PicturesFolderOfAnother", "--text-frames locked/pictures",
                       "Permission denied"}),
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

struct MessageCase {
  const char* name;
  const char* arguments;
  int code;
  const char* err;  // all of standard error
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class MessageTest : public CaptureBinaryTest, public ::testing::WithParamInterface<MessageCase> {};

// What the user is told when the run cannot go as asked: the same words as the window program's,
// under the capture's name, and the intro's own exit code.
TEST_P(MessageTest, SaysWhatToDo) {
  const MessageCase& c = GetParam();
  std::filesystem::create_directory(folder.Path() / "empty");
  std::filesystem::create_directory(folder.Path() / "some");
  folder.Write("some/korvessa.001", "not a module");
  const std::vector<std::string> before = tests::TreeListing(folder.Path());
  const Outcome outcome = RunProgram(folder.Path(), std::string("--quiet ") + c.arguments);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(tests::TreeListing(folder.Path()), before) << "an output was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MessageTest,
    ::testing::Values(
        MessageCase{"MenuWithoutKey", "--dir empty intro.mp4", 66,
                    "korvessa-capture: the device menu waits for a key: add --keys h (Sound "
                    "Blaster) or --keys p (no sound)\n"},
        MessageCase{"MenuKeyNotOffered", "--dir empty --keys z run.mkv", 66,
                    "korvessa-capture: the device menu waits for a key: add --keys h (Sound "
                    "Blaster) or --keys p (no sound)\n"},
        MessageCase{"FolderWithoutDataFiles", "--dir empty --keys p", 1,
                    "korvessa-capture: cannot open korvessa.002: No such file or directory\n"
                    "korvessa-capture: 'empty' holds none of the data files (korvessa.001 to "
                    "korvessa.006): run korvessa-capture in the folder that holds them, or pass "
                    "--dir\n"},
        MessageCase{"FolderMissingAPicture", "--dir some --keys p", 1,
                    "korvessa-capture: cannot open korvessa.002: No such file or directory\n"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
