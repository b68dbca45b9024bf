// The exit codes: the header that names them and the README's table list the same codes. Tests.
#include "hosts/common/exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream file(std::string(KORVESSA_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ExitCodesTest, TheHeaderAndTheReadmesTableListTheSameCodes) {
  const std::map<std::string, int> named = {
      {"kExitNormal", hosts::kExitNormal},
      {"kExitPictureMissing", hosts::kExitPictureMissing},
      {"kExitEscape", hosts::kExitEscape},
      {"kExitHeapOverflow", hosts::kExitHeapOverflow},
      {"kExitNoInput", hosts::kExitNoInput},
      {"kExitUsage", hosts::kExitUsage},
      {"kExitNoFrames", hosts::kExitNoFrames},
      {"kExitNoDisplay", hosts::kExitNoDisplay},
      {"kExitInternalError", hosts::kExitInternalError},
      {"kExitOutputFailed", hosts::kExitOutputFailed},
      {"kExitHangUp", hosts::kExitHangUp},
      {"kExitInterrupt", hosts::kExitInterrupt},
      {"kExitBrokenPipe", hosts::kExitBrokenPipe},
      {"kExitTerminated", hosts::kExitTerminated},
  };
  // Every code the header declares is in the list above (the base of the signal codes is none).
  // (Plain string searches: gcc 12 warns falsely inside std::regex under the sanitizers.)
  const std::string header = ReadSource("src/hosts/common/exit_codes.h");
  const std::string declaration = "constexpr int ";
  for (size_t at = header.find(declaration); at != std::string::npos;
       at = header.find(declaration, at + 1)) {
    const size_t start = at + declaration.size();
    const std::string name = header.substr(start, header.find(' ', start) - start);
    if (name == "kExitSignalBase") continue;
    EXPECT_TRUE(named.count(name) == 1) << name << " is declared but not checked here";
  }
  std::set<int> codes;
  for (const auto& [name, code] : named) codes.insert(code);

  // The README's table: rows "| CODE | when |" under "Exit codes:".
  const std::string readme = ReadSource("README.md");
  const size_t table = readme.find("Exit codes:");
  ASSERT_NE(table, std::string::npos);
  std::set<int> listed;
  std::istringstream lines(readme.substr(table));
  std::string line;
  std::getline(lines, line);
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.empty() && inTable) break;
    if (line.rfind("| ", 0) != 0) continue;
    inTable = true;
    const size_t end = line.find(" |", 2);
    const std::string first = line.substr(2, end - 2);
    if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos) {
      listed.insert(std::stoi(first));
    }
  }
  EXPECT_EQ(listed, codes);
}

}  // namespace
