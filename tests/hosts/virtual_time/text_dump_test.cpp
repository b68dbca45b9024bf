// The text screen as UTF-8 lines: each byte as its code page 437 character, every cell of every
// row kept. Tests.
#include "hosts/virtual_time/text_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

pc::TextScreen Blank() {
  pc::TextScreen screen;
  for (size_t cell = 0; cell < pc::kTextMemoryBytes; cell += 2) {
    screen.memory[cell] = ' ';
    screen.memory[cell + 1] = pc::kBlankAttribute;
  }
  return screen;
}

struct GlyphCase {
  uint8_t byte;
  const char* utf8;  // written out byte by byte, not taken from the table under test
};

TEST(TextDump, EachByteIsItsCodePageCharacterInItsCell) {
  const GlyphCase cases[] = {
      {'A', "A"},
      {0x00, " "},             // the font's first glyph is blank
      {0x01, "\xE2\x98\xBA"},  // U+263A white smiling face
      {0x7F, "\xE2\x8C\x82"},  // U+2302 house
      {0x80, "\xC3\x87"},      // U+00C7 C with cedilla
      {0x9E, "\xE2\x82\xA7"},  // U+20A7 peseta sign
      {0xC9, "\xE2\x95\x94"},  // U+2554 double down and right
      {0xE1, "\xC3\x9F"},      // U+00DF sharp s
      {0xFF, "\xC2\xA0"},      // U+00A0 no-break space
  };
  for (const GlyphCase& c : cases) {
    pc::TextScreen screen = Blank();
    // Mid-row and at the last column of the last row; the attribute (blinking, colours) and the
    // cursor play no part.
    screen.memory[(3 * pc::kTextColumns + 40) * 2] = c.byte;
    screen.memory[(3 * pc::kTextColumns + 40) * 2 + 1] = 0xCE;
    screen.memory[(pc::kTextRows * pc::kTextColumns - 1) * 2] = c.byte;
    screen.cursorRow = 3;
    screen.cursorColumn = 40;
    std::string expected;
    for (int row = 0; row < pc::kTextRows; ++row) {
      if (row == 3) {
        expected += std::string(40, ' ') + c.utf8 + std::string(39, ' ') + "\n";
      } else if (row == pc::kTextRows - 1) {
        expected += std::string(79, ' ') + c.utf8 + "\n";
      } else {
        expected += std::string(80, ' ') + "\n";
      }
    }
    EXPECT_EQ(hosts::vt::TextDump(screen), expected) << "byte " << int{c.byte};
  }
}

}  // namespace
