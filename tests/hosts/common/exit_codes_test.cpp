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

// Every code the header names, checked to be declared there and nowhere missing from this list.
std::set<int> HeaderCodes() {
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
  return codes;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The README's table: rows "| CODE | when |" under "Exit codes:"; a row whose text starts with a
// program's name ("`korvessa`: ...") is that program's alone, any other both programs'.
std::map<std::string, std::set<int>> ReadmeCodes() {
  const std::string readme = ReadSource("README.md");
  const size_t table = readme.find("Exit codes:");
  EXPECT_NE(table, std::string::npos) << "README.md has no \"Exit codes:\" table";
  std::map<std::string, std::set<int>> listed;
  if (table == std::string::npos) return listed;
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
    if (!IsNumber(first)) continue;
    const std::string text = line.substr(end + 3);
    for (const std::string program : {"korvessa", "korvessa-capture"}) {
      const bool anyProgram = text.rfind("`korvessa", 0) != 0;
      if (anyProgram || text.rfind("`" + program + "`:", 0) == 0) {
        listed[program].insert(std::stoi(first));
      }
    }
  }
  return listed;
}

// A manual page's EXIT STATUS: each entry a ".TP" then ".B CODE".
std::set<int> ManualPageCodes(const std::string& page) {
  const std::string text = ReadSource(page);
  const size_t section = text.find("\n.SH EXIT STATUS\n");
  EXPECT_NE(section, std::string::npos) << page << " has no EXIT STATUS";
  std::set<int> codes;
  if (section == std::string::npos) return codes;
  const size_t next = text.find("\n.SH ", section + 1);
  std::istringstream lines(text.substr(section + 1, next - section - 1));
  std::string line;
  std::string previous;
  while (std::getline(lines, line)) {
    if (previous == ".TP" && line.rfind(".B ", 0) == 0) {
      const std::string code = line.substr(3);
      EXPECT_TRUE(IsNumber(code)) << page << ": an entry '" << line << "' that is not one code";
      if (IsNumber(code)) codes.insert(std::stoi(code));
    }
    previous = line;
  }
  return codes;
}

TEST(ExitCodesTest, TheHeaderAndTheReadmesTableListTheSameCodes) {
  const std::set<int> codes = HeaderCodes();
  const std::map<std::string, std::set<int>> readme = ReadmeCodes();
  std::set<int> listed;
  for (const auto& [program, programCodes] : readme)
    listed.insert(programCodes.begin(), programCodes.end());
  EXPECT_EQ(listed, codes);
}

// Each program's manual page lists, one entry a code, exactly the codes the README's table gives
// that program, and between them the pages hold every code of the header.
TEST(ExitCodesTest, TheManualPagesListEachProgramsCodes) {
  const std::set<int> codes = HeaderCodes();
  std::map<std::string, std::set<int>> readme = ReadmeCodes();
  const std::map<std::string, std::string> pages = {
      {"korvessa", "packaging/korvessa.6.in"},
      {"korvessa-capture", "packaging/korvessa-capture.1.in"},
  };
  std::set<int> listed;
  for (const auto& [program, page] : pages) {
    const std::set<int> pageCodes = ManualPageCodes(page);
    EXPECT_EQ(pageCodes, readme[program]) << page << " against the README's rows for " << program;
    listed.insert(pageCodes.begin(), pageCodes.end());
  }
  EXPECT_EQ(listed, codes);
}

// The window program's manual page names the environment variables the README names for it.
TEST(ExitCodesTest, TheManualPageNamesTheReadmesEnvironment) {
  const std::string readme = ReadSource("README.md");
  const size_t paragraph = readme.find("\nEnvironment: ");
  ASSERT_NE(paragraph, std::string::npos);
  std::set<std::string> named;
  const std::string text = readme.substr(paragraph, readme.find("\n\n", paragraph) - paragraph);
  for (size_t at = text.find('`'); at != std::string::npos; at = text.find('`', at + 1)) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string word = text.substr(at + 1, end - at - 1);
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos) {
      named.insert(word);
    }
    at = end;
  }
  const std::string page = ReadSource("packaging/korvessa.6.in");
  const size_t section = page.find("\n.SH ENVIRONMENT\n");
  ASSERT_NE(section, std::string::npos);
  std::istringstream lines(
      page.substr(section + 1, page.find("\n.SH ", section + 1) - section - 1));
  std::set<std::string> inPage;
  std::string line;
  std::string previous;
  while (std::getline(lines, line)) {
    if (previous == ".TP" && line.rfind(".B ", 0) == 0) inPage.insert(line.substr(3));
    previous = line;
  }
  EXPECT_EQ(inPage, named);
  EXPECT_FALSE(named.empty());
}

}  // namespace
