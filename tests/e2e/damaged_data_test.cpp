// The intro on damaged data files: empty, truncated, random, of the other kind, a folder,
// unreadable. It does what the program says it does with each, and never crashes or hangs. Tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/virtual_time/virtual_host.h"
#include "intro/sequencer/program.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = fs::path(KORVESSA_SOURCE_DIR) / "data";

enum class Damage {
  kEmpty,
  kTruncatedHeader,
  kTruncatedHalf,
  kTruncatedEnd,
  kRandom,
  kOtherKind,
  kFolder
};

const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kEmpty:
      return "Empty";
    case Damage::kTruncatedHeader:
      return "TruncatedInTheHeader";
    case Damage::kTruncatedHalf:
      return "TruncatedHalfway";
    case Damage::kTruncatedEnd:
      return "TruncatedByOneByte";
    case Damage::kRandom:
      return "RandomBytes";
    case Damage::kOtherKind:
      return "OtherKind";
    case Damage::kFolder:
      return "Folder";
  }
  return "?";
}

struct Outcome {
  int code;
  std::string console;
};

// Lays out the six data files in `dir` with file `number` damaged.
void LayOut(const tests::TempDir& dir, int number, Damage damage) {
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "korvessa.00" + std::to_string(i);
    std::string bytes = tests::ReadFile(kDataDir / name);
    if (i != number) {
      dir.Write(name, bytes);
      continue;
    }
    switch (damage) {
      case Damage::kEmpty:
        bytes.clear();
        break;
      case Damage::kTruncatedHeader:
        bytes.resize(std::min<size_t>(bytes.size(), 400));
        break;
      case Damage::kTruncatedHalf:
        bytes.resize(bytes.size() / 2);
        break;
      case Damage::kTruncatedEnd:
        bytes.pop_back();
        break;
      case Damage::kRandom: {
        uint32_t state = 12345u + static_cast<uint32_t>(number);
        for (char& c : bytes) {
          state = state * 1664525u + 1013904223u;
          c = static_cast<char>(state >> 24);
        }
        break;
      }
      case Damage::kOtherKind:
        bytes = tests::ReadFile(kDataDir / (number == 1 ? "korvessa.002" : "korvessa.001"));
        break;
      case Damage::kFolder:
        fs::create_directory(dir.Path() / name);
        continue;
    }
    dir.Write(name, bytes);
  }
}

Outcome Play(const std::string& menuKey) {
  hosts::vt::VirtualHost host;
  host.Type(menuKey);
  pc::InstallHost(&host);
  Outcome outcome;
  outcome.code = pc::RunProgram(IntroMain);
  outcome.console = host.Console();
  return outcome;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct DamageCase {
  int number;
  Damage damage;
};

class DamagedDataTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDataTest, EndsAsTheProgramSays) {
  const auto [number, damage] = GetParam();
  tests::TempDir dir;
  LayOut(dir, number, damage);
  const Outcome outcome = Play(number == 1 ? "h" : "p");
  if (number == 1) {
    // The kit refuses anything but a whole four-channel module; the file one byte short is refused
    // too, since its samples cannot be read far enough.
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(EndsWith(outcome.console, "Not a mod\r\n")) << outcome.console;
  } else if (damage == Damage::kFolder) {
    EXPECT_EQ(outcome.code, 1);  // cannot be opened: the program ends inside the loader
  } else {
    // A picture decodes what it can and the intro goes on to its end.
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(EndsWith(outcome.console, "Velvet Static, winter 1996\r\n"));
  }
}

std::vector<DamageCase> AllCases() {
  std::vector<DamageCase> cases;
  for (int number = 1; number <= 6; ++number) {
    for (Damage damage :
         {Damage::kEmpty, Damage::kTruncatedHeader, Damage::kTruncatedHalf, Damage::kTruncatedEnd,
          Damage::kRandom, Damage::kOtherKind, Damage::kFolder}) {
      cases.push_back({number, damage});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamagedDataTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& param) {
                           return "File" + std::to_string(param.param.number) +
                                  DamageName(param.param.damage);
                         });

// A file without read permission, as a user who is not its owner sees it. Root reads any file, so
// the run happens in a child process that has dropped to an unprivileged user.
TEST(DamagedData, UnreadableFilesCountAsMissing) {
  for (int number : {1, 4}) {
    tests::TempDir dir;
    LayOut(dir, number, Damage::kTruncatedEnd);
    const fs::path victim = dir.Path() / ("korvessa.00" + std::to_string(number));
    dir.Write(victim.filename().string(), tests::ReadFile(kDataDir / victim.filename()));
    chmod(dir.Path().c_str(), 0755);
    chmod(victim.c_str(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
      if (access(victim.c_str(), R_OK) == 0) _exit(91);  // still readable: nothing to test
      const Outcome outcome = Play(number == 1 ? "h" : "p");
      const bool ok = number == 1 ? outcome.code == 0 && EndsWith(outcome.console, "Not a mod\r\n")
                                  : outcome.code == 1;
      _exit(ok ? 0 : 92);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "file " << number;
    chmod(victim.c_str(), 0644);
  }
}

}  // namespace
