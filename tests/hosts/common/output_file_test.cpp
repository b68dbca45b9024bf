// The hosts' output writer: only a regular file is ever replaced, nothing is followed or left
// behind, and a legal name of any length can be written; closed standard streams are reopened on
// /dev/null. Tests.
#include "hosts/common/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/data_files.h"
#include "hosts/common/std_streams.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool WriteAndCommit(const std::string& path, const std::string& bytes, std::string& error) {
  std::unique_ptr<hosts::OutputFile> file = hosts::OutputFile::Create(path, error);
  if (file == nullptr) return false;
  if (!file->Write(bytes.data(), bytes.size())) {
    error = "write failed";
    return false;
  }
  return file->Commit(error);
}

// A socket file, which an unprivileged user can make where a device node needs root.
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

struct TargetCase {
  const char* name;
  void (*make)(const fs::path& folder);  // makes "out" (and what it may point to)
  bool written;                          // the output replaces it
};
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class OutputTargetTest : public ::testing::TestWithParam<TargetCase> {
 protected:
  tests::TempDir folder;
};

// Whatever stands at the name, the folder afterwards holds exactly what it held, with the output's
// bytes under its name when it was absent or a regular file; a link's target is never touched.
TEST_P(OutputTargetTest, ReplacesNothingButARegularFile) {
  const TargetCase& c = GetParam();
  folder.Write("victim", "keep me");
  c.make(folder.Path());
  std::vector<std::string> before = tests::Listing(folder.Path());
  if (std::find(before.begin(), before.end(), "out") == before.end()) before.push_back("out");
  std::sort(before.begin(), before.end());
  std::string error;
  const bool written = WriteAndCommit((folder.Path() / "out").string(), "new bytes", error);
  EXPECT_EQ(written, c.written) << error;
  if (!c.written) {
    EXPECT_NE(error.find("out"), std::string::npos) << "the message names the output: " << error;
  }
  if (c.written) {
    EXPECT_EQ(tests::ReadFile(folder.Path() / "out"), "new bytes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.Path() / "out")));
  }
  EXPECT_EQ(tests::ReadFile(folder.Path() / "victim"), "keep me");
  std::vector<std::string> after = tests::Listing(folder.Path());
  if (std::find(after.begin(), after.end(), "out") == after.end()) after.push_back("out");
  EXPECT_EQ(after, before) << "a temporary was left, or something else was made";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OutputTargetTest,
    ::testing::Values(
        TargetCase{"Absent", [](const fs::path&) {}, true},
        TargetCase{"RegularFile", [](const fs::path& f) { WriteFile(f / "out", "old"); }, true},
        TargetCase{"LinkToAFile",
                   [](const fs::path& f) { fs::create_symlink(f / "victim", f / "out"); }, false},
        TargetCase{"DanglingLink",
                   [](const fs::path& f) { fs::create_symlink(f / "nowhere", f / "out"); }, false},
        TargetCase{"LinkLoop", [](const fs::path& f) { fs::create_symlink(f / "out", f / "out"); },
                   false},
        TargetCase{"Fifo", [](const fs::path& f) { mkfifo((f / "out").c_str(), 0644); }, false},
        TargetCase{"Socket", [](const fs::path& f) { MakeSocket(f / "out"); }, false},
        TargetCase{"Folder", [](const fs::path& f) { fs::create_directory(f / "out"); }, false}),
    [](const auto& test) { return std::string(test.param.name); });

class OutputFileTest : public ::testing::Test {
 protected:
  tests::TempDir folder;
};

// The device case needs root to make a node; /dev/null itself must never be replaced.
TEST_F(OutputFileTest, RefusesADeviceBeforeAnythingIsMade) {
  std::string error;
  EXPECT_EQ(hosts::OutputFile::Create("/dev/null", error), nullptr);
  EXPECT_NE(error.find("a device"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The old file is replaced by a new one, not rewritten: another name for it keeps its bytes.
TEST_F(OutputFileTest, ReplacesARegularFileByRenameOnlyWhenComplete) {
  folder.Write("out", "old");
  fs::create_hard_link(folder.Path() / "out", folder.Path() / "other-name");
  std::string error;
  std::unique_ptr<hosts::OutputFile> file =
      hosts::OutputFile::Create((folder.Path() / "out").string(), error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_TRUE(file->Write("new", 3));
  EXPECT_EQ(tests::ReadFile(folder.Path() / "out"), "old") << "replaced before it was complete";
  ASSERT_TRUE(file->Commit(error)) << error;
  EXPECT_EQ(tests::ReadFile(folder.Path() / "out"), "new");
  EXPECT_EQ(tests::ReadFile(folder.Path() / "other-name"), "old");
}

// What took the name during the write (here a link to another file) is checked again at the end.
TEST_F(OutputFileTest, CommitRefusesANameThatStoppedBeingARegularFile) {
  folder.Write("victim", "keep me");
  std::string error;
  std::unique_ptr<hosts::OutputFile> file =
      hosts::OutputFile::Create((folder.Path() / "out").string(), error);
  ASSERT_NE(file, nullptr) << error;
  ASSERT_TRUE(file->Write("new", 3));
  fs::create_symlink(folder.Path() / "victim", folder.Path() / "out");
  EXPECT_FALSE(file->Commit(error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(folder.Path() / "out"));
  EXPECT_EQ(tests::ReadFile(folder.Path() / "victim"), "keep me");
  EXPECT_EQ(tests::Listing(folder.Path()), (std::vector<std::string>{"out", "victim"}));
}

TEST_F(OutputFileTest, AbandonedOrDestroyedLeavesNothing) {
  std::string error;
  {
    std::unique_ptr<hosts::OutputFile> file = hosts::OutputFile::Create("a", error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->Write("x", 1));
    file->Abandon();
    std::unique_ptr<hosts::OutputFile> other = hosts::OutputFile::Create("b", error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_NE(other->Stream(), nullptr);
    std::fputs("through the stream", other->Stream());
  }
  EXPECT_TRUE(tests::Listing(folder.Path()).empty());
}

// A name of 255 bytes, the most a file name may hold, still gets a temporary beside it.
TEST_F(OutputFileTest, WritesTheLongestLegalName) {
  const std::string name(255 - 4, 'n');
  std::string error;
  ASSERT_TRUE(WriteAndCommit(name + ".wav", "bytes", error)) << error;
  EXPECT_EQ(tests::ReadFile(name + ".wav"), "bytes");
  EXPECT_EQ(tests::Listing(folder.Path()).size(), 1u);
}

TEST_F(OutputFileTest, RefusesAMissingFolderAndAFolderName) {
  std::string error;
  EXPECT_EQ(hosts::OutputFile::Create("missing/out", error), nullptr);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(hosts::OutputFile::Create("out/", error), nullptr);
  EXPECT_EQ(hosts::OutputFile::Create("", error), nullptr);
  EXPECT_TRUE(tests::Listing(folder.Path()).empty());
}

TEST_F(OutputFileTest, KnowsTheDataFilesByNameAndByIdentity) {
  fs::create_directory("data");
  WriteFile(folder.Path() / "data/korvessa.003", "picture");
  fs::create_hard_link("data/korvessa.003", "other-name");
  EXPECT_TRUE(hosts::IsDataFile("data/korvessa.003", "data"));
  EXPECT_TRUE(hosts::IsDataFile("data/KORVESSA.001", "data")) << "a missing one, in any case";
  EXPECT_TRUE(hosts::IsDataFile("data/../data/korvessa.006", "data"));
  EXPECT_TRUE(hosts::IsDataFile("other-name", "data")) << "another name for the same file";
  EXPECT_TRUE(hosts::IsDataFile("korvessa.002", ""));
  EXPECT_FALSE(hosts::IsDataFile("korvessa.002", "data"));
  EXPECT_FALSE(hosts::IsDataFile("data/korvessa.007", "data"));
  EXPECT_FALSE(hosts::IsDataFile("data/run.wav", "data"));
}

// Each of 0, 1 and 2 closed in a child: afterwards it is open on /dev/null, and the next file
// opened gets a number above 2.
TEST(StandardStreamsTest, ClosedOnesAreReopenedOnDevNull) {
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  for (int closed = 0; closed <= 2; ++closed) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(closed);
      if (!hosts::OpenClosedStandardStreams()) _exit(10);
      struct stat status {};
      if (fstat(closed, &status) != 0 || status.st_rdev != null.st_rdev) _exit(11);
      const int next = open("/dev/null", O_RDONLY);
      _exit(next > 2 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "descriptor " << closed << ": " << status;
  }
}

class ReplacedModeTest : public ::testing::TestWithParam<mode_t> {};

// A file replaced keeps who may read, write and run it; the new bytes are in place.
TEST_P(ReplacedModeTest, KeepsThePermissionBits) {
  const tests::TempDir folder;
  const std::string path = (folder.Path() / "out").string();
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), GetParam()), 0);
  std::string error;
  ASSERT_TRUE(WriteAndCommit(path, "new", error)) << error;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, GetParam());
  EXPECT_EQ(tests::ReadFile(path), "new");
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedModeTest,
                         ::testing::Values(0600, 0400, 0640, 0644, 0755, 0700, 0666, 0604));

}  // namespace
