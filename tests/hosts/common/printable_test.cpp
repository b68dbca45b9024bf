// User text in messages: control characters and broken UTF-8 written out, all else kept. Tests.
#include "hosts/common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrintableCase {
  const char* name;
  std::string text;
  std::string shown;
};
void PrintTo(const PrintableCase& c, std::ostream* out) { *out << c.name; }

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, ShowsTheText) {
  const PrintableCase& c = GetParam();
  EXPECT_EQ(hosts::Printable(c.text), c.shown);
  // Shown text shows as it is: the escapes are printable themselves.
  EXPECT_EQ(hosts::Printable(c.shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTest,
    ::testing::Values(
        PrintableCase{"Plain", "run/intro.mkv", "run/intro.mkv"}, PrintableCase{"Empty", "", ""},
        PrintableCase{"Backslash", "a\\x1b", "a\\x1b"},
        PrintableCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        PrintableCase{"NewLineAndTab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
        PrintableCase{"EscapeSequence", "\x1b[2Jrun.mkv", "\\x1b[2Jrun.mkv"},
        PrintableCase{"UnitSeparator", "\x1f", "\\x1f"}, PrintableCase{"Space", " ", " "},
        PrintableCase{"Delete", "\x7f", "\\x7f"}, PrintableCase{"FirstC1", "\xc2\x80", "\\u0080"},
        PrintableCase{"ControlSequenceIntroducer",
                      "\xc2\x9b"
                      "2J",
                      "\\u009b2J"},
        PrintableCase{"LastC1", "\xc2\x9f", "\\u009f"},
        PrintableCase{"NoBreakSpace", "\xc2\xa0", "\xc2\xa0"},
        PrintableCase{"Accented", "caf\xc3\xa9.mkv", "caf\xc3\xa9.mkv"},
        PrintableCase{"ThreeBytes", "\xe2\x82\xac", "\xe2\x82\xac"},
        PrintableCase{"FourBytes", "\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac"},
        PrintableCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        PrintableCase{"Latin1Byte", "caf\xe9.mkv", "caf\\xe9.mkv"},
        PrintableCase{"StrayContinuation", "\x80", "\\x80"},
        PrintableCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        PrintableCase{"OverlongThreeBytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        PrintableCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        PrintableCase{"PastLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        PrintableCase{"FiveByteLead", "\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
        PrintableCase{"CutShort", "a\xe2\x82", "a\\xe2\\x82"},
        PrintableCase{"CutByAscii",
                      "\xe2"
                      "a",
                      "\\xe2a"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
