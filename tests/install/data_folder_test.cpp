// Where the hosts find the data files: the folder given, the current one when it holds any of the
// six, else the installed one beside the program; and the machine opening its files there. Tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/data_files.h"
#include "hosts/virtual_time/virtual_host.h"
#include "korvessa_build.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  const char* given;                   // the --dir value, "" for none
  std::vector<const char*> here;       // data files in the current folder
  bool danglingLinkHere;               // korvessa.003 here is a link to nowhere
  std::vector<const char*> installed;  // data files in the installed folder (none: no folder)
  bool programKnown;     // the program's own path could be read (else: the compiled-in folder)
  const char* expected;  // "" the current folder, "INSTALLED", or the folder given
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const FolderCase kFolderCases[] = {
    {"GivenWinsOverEverything",
     "elsewhere",
     {"korvessa.001"},
     false,
     {"korvessa.001"},
     true,
     "elsewhere"},
    {"HereWithAllSix",
     "",
     {"korvessa.001", "korvessa.002", "korvessa.003", "korvessa.004", "korvessa.005",
      "korvessa.006"},
     false,
     {"korvessa.001"},
     true,
     ""},
    // Some of the six missing: used as it is, so that the intro meets the missing ones.
    {"HereWithOneOfSix", "", {"korvessa.004"}, false, {"korvessa.001"}, true, ""},
    {"HereWithOnlyALinkToNowhere", "", {}, true, {"korvessa.001"}, true, ""},
    {"NoneHereInstalledUsed", "", {}, false, {"korvessa.001", "korvessa.006"}, true, "INSTALLED"},
    {"NoneHereNoneInstalled", "", {}, false, {}, true, ""},
    // Without /proc: the installed folder compiled in, when it holds any.
    {"NoneHereProgramUnknownInstalledUsed", "", {}, false, {"korvessa.001"}, false, "INSTALLED"},
    {"NoneHereProgramUnknownNoneInstalled", "", {}, false, {}, false, ""},
    {"HereWithOneProgramUnknown", "", {"korvessa.006"}, false, {"korvessa.001"}, false, ""},
};

class DataFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderTest, ChoosesTheFolder) {
  const FolderCase& c = GetParam();
  const tests::TempDir temp;  // the current folder from here on
  fs::create_directories("here");
  for (const char* file : c.here) temp.Write(std::string("here/") + file, "data");
  if (c.danglingLinkHere) fs::create_symlink("nowhere", "here/korvessa.003");
  const fs::path bin = temp.Path() / "prefix" / "bin";
  fs::create_directories(bin);
  const fs::path installed = (bin / KORVESSA_DATA_FROM_BIN).lexically_normal();
  if (!c.installed.empty()) fs::create_directories(installed);
  for (const char* file : c.installed) {
    temp.Write((installed / file).lexically_relative(temp.Path()).string(), "data");
  }
  // An unrelated file in the current folder does not make it the data folder.
  temp.Write("here/README", "not data");
  fs::current_path("here");
  const std::string program = c.programKnown ? (bin / "korvessa-capture").string() : "";
  const std::string expected =
      std::string(c.expected) == "INSTALLED" ? installed.string() : c.expected;
  // The compiled-in folder is the installed one only when the program's path is unknown: when it
  // is known, a folder elsewhere (that holds the files) must not be taken.
  const fs::path compiledIn = c.programKnown ? temp.Path() / "elsewhere-installed" : installed;
  if (c.programKnown) {
    fs::create_directories(compiledIn);
    temp.Write((compiledIn / "korvessa.001").lexically_relative(temp.Path()).string(), "data");
  }
  EXPECT_EQ(hosts::FindDataDir(c.given, program, compiledIn.string()), expected) << c.name;
  fs::current_path(temp.Path());
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// The program's own path, read from /proc/self/exe, leads to this test binary's folder: with no
// data files here or beside it, the current folder is the answer.
TEST(DataFolderTest, OwnPathWithoutInstalledDataIsTheCurrentFolder) {
  const tests::TempDir temp;
  EXPECT_EQ(hosts::FindDataDir(""), "");
  EXPECT_EQ(hosts::FindDataDir("given"), "given");
}

// The line about a folder without data files names it: the one given as it was given, the current
// one by its path (a program started from a menu says where it ran); once only.
TEST(DataFolderTest, AFolderWithoutDataFilesIsNamed) {
  const tests::TempDir temp;
  fs::create_directories("empty");
  struct Case {
    std::string folder;
    std::string named;
  };
  const Case cases[] = {
      {"", "this folder ('" + fs::current_path().string() + "')"},
      {"empty", "'empty'"},
  };
  for (const Case& c : cases) {
    bool hintGiven = false;
    const std::vector<std::string> lines =
        hosts::FileFailedLines("korvessa", "korvessa.001", ENOENT, c.folder, hintGiven);
    ASSERT_EQ(lines.size(), 2u) << c.folder;
    EXPECT_EQ(lines[0], "korvessa: cannot open korvessa.001: No such file or directory");
    EXPECT_EQ(lines[1], "korvessa: " + c.named +
                            " holds none of the data files (korvessa.001 to korvessa.006): run "
                            "korvessa in the folder that holds them, or pass --dir");
    EXPECT_TRUE(hintGiven);
    EXPECT_EQ(
        hosts::FileFailedLines("korvessa", "korvessa.002", ENOENT, c.folder, hintGiven).size(), 1u)
        << "the folder is named once";
  }
}

// The machine opens the program's relative names in its data folder, absolute names as they are,
// and in the current folder when the data folder is empty.
TEST(MachineDataFolderTest, OpensFilesInTheConfiguredFolder) {
  const tests::TempDir temp;
  temp.Write("korvessa.002", "here");
  fs::create_directories("data");
  temp.Write("data/korvessa.002", "in data");
  temp.Write("data/only-in-data", "x");
  hosts::vt::VirtualHost host;
  pc::InstallHost(&host);
  struct Case {
    std::string dataDir;
    std::string name;
    std::string expected;  // the file's bytes, "" when it must not open
  };
  const std::string absolute = (temp.Path() / "korvessa.002").string();
  const Case cases[] = {
      {"", "korvessa.002", "here"},
      {"data", "korvessa.002", "in data"},
      {(temp.Path() / "data").string(), "korvessa.002", "in data"},
      {"data", "only-in-data", "x"},
      {"", "only-in-data", ""},
      {"data", absolute, "here"},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.dataDir = c.dataDir;
    pc::ResetMachine(config);
    const int handle = pc::FileOpen(c.name.c_str());
    if (c.expected.empty()) {
      EXPECT_EQ(handle, -1) << c.dataDir << " " << c.name;
      continue;
    }
    ASSERT_GE(handle, 0) << c.dataDir << " " << c.name;
    char buffer[16] = {};
    const uint16_t n = pc::FileRead(handle, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), c.expected) << c.dataDir << " " << c.name;
    pc::FileClose(handle);
  }
  pc::ResetMachine();
}

}  // namespace
