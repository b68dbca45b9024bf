// The emulated VGA's text mode: the teletype that console output goes through, the mode switch's
// screen and colours, and the picture with its font, blink and cursor. Tests.
#include "platform/text_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page_437.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "support/machine_fixture.h"
#include "support/text_rows.h"

namespace {

using TextModeTest = tests::MachineTest;

// Row `row` of the screen as characters, trailing blanks kept.
std::string Row(int row) { return tests::TextScreenRow(pc::CurrentTextScreen(), row); }

std::string Padded(const std::string& text) {
  return text + std::string(pc::kTextColumns - text.size(), ' ');
}

struct TeletypeCase {
  const char* name;
  std::string written;
  std::vector<std::string> rows;  // the screen's first rows, unpadded
  int cursorRow, cursorColumn;
};

// Each case starts on a cleared screen; DOS output goes through the BIOS teletype.
TEST_F(TextModeTest, ConsoleOutputFollowsTheTeletypeRules) {
  const std::string eighty(80, 'x');
  const std::vector<TeletypeCase> cases = {
      {"text and a line end", "Hello\r\nworld", {"Hello", "world"}, 1, 5},
      {"line feed keeps the column", "ab\ncd", {"ab", "  cd"}, 1, 4},
      {"carriage return overwrites", "abcd\rxy", {"xycd"}, 0, 2},
      {"backspace moves back without erasing", "abc\b\bX", {"aXc"}, 0, 2},
      {"backspace stops at column 0", "\b\bA", {"A"}, 0, 1},
      {"bell draws nothing", "a\ab", {"ab"}, 0, 2},
      {"column 80 wraps at once", eighty + "y", {eighty, "y"}, 1, 1},
      {"exactly 80 leaves the cursor on the next row", eighty, {eighty, ""}, 1, 0},
  };
  for (const TeletypeCase& c : cases) {
    pc::ConsoleTextMode();
    pc::ConsoleWrite(c.written);
    for (size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(Row(static_cast<int>(row)), Padded(c.rows[row])) << c.name << ", row " << row;
    }
    EXPECT_EQ(pc::CurrentTextScreen().cursorRow, c.cursorRow) << c.name;
    EXPECT_EQ(pc::CurrentTextScreen().cursorColumn, c.cursorColumn) << c.name;
  }
}

TEST_F(TextModeTest, TheBottomLineScrollsUpWithABlankLineOfAttribute07h) {
  pc::ConsoleTextMode();
  for (int line = 0; line < 27; ++line) pc::ConsoleWriteLine("line " + std::to_string(line));
  // Lines 0 and 1 and the empty row after line 24 went off the top; the cursor stays at the bottom.
  EXPECT_EQ(Row(0), Padded("line 3"));
  EXPECT_EQ(Row(23), Padded("line 26"));
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(pc::CurrentTextScreen().cursorRow, 24);
  EXPECT_EQ(pc::CurrentTextScreen().cursorColumn, 0);
  for (int column = 0; column < pc::kTextColumns; ++column) {
    EXPECT_EQ(pc::CurrentTextScreen().memory[(24 * 80 + column) * 2 + 1], 0x07) << column;
  }
  // A wrap on the bottom row scrolls as well.
  pc::ConsoleWrite(std::string(81, 'w'));
  EXPECT_EQ(Row(23), std::string(80, 'w'));
  EXPECT_EQ(Row(24), Padded("w"));
}

// Text written in mode 13h goes to the host's console only; the switch back clears the screen.
TEST_F(TextModeTest, ModeSwitchClearsAndGraphicsModeTextIsNotDrawn) {
  pc::ConsoleWriteLine("before");
  EXPECT_EQ(Row(0), Padded("before"));
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  pc::ConsoleWriteLine("music status");
  EXPECT_NE(host.Console().find("music status"), std::string::npos);
  EXPECT_EQ(Row(0), Padded("before")) << "the card keeps text memory in mode 13h";
  pc::ConsoleTextMode();
  for (int row = 0; row < pc::kTextRows; ++row) EXPECT_EQ(Row(row), Padded("")) << row;
  for (size_t i = 1; i < pc::kTextMemoryBytes; i += 2) {
    ASSERT_EQ(pc::CurrentTextScreen().memory[i], 0x07) << i;
  }
  EXPECT_EQ(pc::CurrentTextScreen().cursorRow, 0);
  EXPECT_EQ(pc::CurrentTextScreen().cursorColumn, 0);
}

// After the closing fade every DAC entry is black; mode 03h loads the EGA colours again, so the
// credits are visible, and the 16 text colours are the attribute registers' EGA numbers.
TEST_F(TextModeTest, TextModeLoadsTheEgaColoursAfterAFadeToBlack) {
  pc::BiosSetVideoMode(pc::kBiosMode13h);
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  for (size_t i = 0; i < pc::kDacBytes; ++i) pc::PortOut(pc::kDacDataPort, 0);
  pc::ConsoleTextMode();
  const uint8_t* dac = pc::DacState();
  const auto colour = [&](int textColour) {
    const int entry = pc::CurrentTextScreen().attributePalette[static_cast<size_t>(textColour)];
    return std::vector<int>{dac[entry * 3], dac[entry * 3 + 1], dac[entry * 3 + 2]};
  };
  EXPECT_EQ(colour(0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(colour(1), (std::vector<int>{0, 0, 42}));
  EXPECT_EQ(colour(6), (std::vector<int>{42, 21, 0})) << "brown";
  EXPECT_EQ(colour(7), (std::vector<int>{42, 42, 42}));
  EXPECT_EQ(colour(8), (std::vector<int>{21, 21, 21}));
  EXPECT_EQ(colour(12), (std::vector<int>{63, 21, 21}));
  EXPECT_EQ(colour(15), (std::vector<int>{63, 63, 63}));
}

TEST(TextFontTest, GlyphsComeFromTheCodePage437Font) {
  auto dots = [](uint8_t c) {
    int count = 0;
    for (uint8_t row : pc::kTextFont[c]) count += __builtin_popcount(row);
    return count;
  };
  EXPECT_EQ(dots(' '), 0);
  EXPECT_EQ(dots(0x00), 0);
  EXPECT_EQ(dots(0xFF), 0) << "no-break space";
  EXPECT_EQ(dots(0xDB), 8 * 16) << "full block";
  // Every character from 01h to FEh but the space has dots, and no two of them share a glyph.
  for (int c = 0x01; c < 0xFF; ++c) {
    if (c == ' ') continue;
    EXPECT_GT(dots(static_cast<uint8_t>(c)), 0) << c;
    for (int d = 0x01; d < c; ++d) {
      if (d == ' ') continue;
      EXPECT_NE(std::memcmp(pc::kTextFont[c], pc::kTextFont[d], 16), 0) << c << " and " << d;
    }
  }
  // The horizontal line C4h reaches both edges of its 8 columns, so a ninth column joins it.
  bool edgeToEdge = false;
  for (uint8_t row : pc::kTextFont[0xC4]) edgeToEdge = edgeToEdge || row == 0xFF;
  EXPECT_TRUE(edgeToEdge);
  EXPECT_EQ(pc::kCodePage437[0xC4], U'─');
}

class TextPictureTest : public tests::MachineTest {
 protected:
  // Puts character `c` with attribute `a` at row 0, column `column`.
  void Put(int column, uint8_t c, uint8_t a) {
    auto& memory = const_cast<pc::TextScreen&>(pc::CurrentTextScreen()).memory;
    memory[static_cast<size_t>(column) * 2] = c;
    memory[static_cast<size_t>(column) * 2 + 1] = a;
  }
  std::vector<uint8_t> Picture(int64_t frame) {
    std::vector<uint8_t> pixels(pc::kTextPictureBytes);
    pc::RenderTextPicture(pc::CurrentTextScreen(), frame, pixels.data());
    return pixels;
  }
  static uint8_t At(const std::vector<uint8_t>& p, int x, int y) {
    return p[static_cast<size_t>(y) * pc::kTextPictureWidth + static_cast<size_t>(x)];
  }
};

// Each dot of a cell is the font's bit in the foreground colour or the background; the ninth
// column repeats the eighth only for C0h-DFh.
TEST_F(TextPictureTest, CellsAreTheFontInNineDotColumns) {
  pc::ConsoleTextMode();
  Put(0, 'A', 0x1E);   // yellow on blue
  Put(1, 0xC4, 0x07);  // a horizontal line, which joins the next cell
  Put(2, 0xB3, 0x07);  // a vertical line below C0h: its ninth column stays background
  const std::vector<uint8_t> p = Picture(8);  // the cursor is off in frames 8 to 15
  const auto& palette = pc::CurrentTextScreen().attributePalette;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool dot = (pc::kTextFont['A'][y] & (0x80 >> x)) != 0;
      ASSERT_EQ(At(p, x, y), dot ? palette[0x0E] : palette[0x01]) << x << "," << y;
      const bool line = (pc::kTextFont[0xC4][y] & (0x80 >> x)) != 0;
      ASSERT_EQ(At(p, 9 + x, y), line ? palette[7] : palette[0]) << x << "," << y;
    }
    ASSERT_EQ(At(p, 8, y), palette[0x01]);
    ASSERT_EQ(At(p, 17, y), (pc::kTextFont[0xC4][y] & 1) ? palette[7] : palette[0]) << y;
    ASSERT_EQ(At(p, 26, y), palette[0]) << y;
  }
}

// Bit 7 of the attribute blinks the character: 16 frames shown, 16 hidden; its background has
// three bits. The cursor is an underline on scan lines 13 and 14: 8 frames on, 8 off.
TEST_F(TextPictureTest, BlinkAndCursorFollowTheFrameCount) {
  pc::ConsoleTextMode();
  Put(5, 0xDB, 0x9C);  // a blinking full block, bright red on blue
  const auto& palette = pc::CurrentTextScreen().attributePalette;
  const int x = 5 * 9 + 3;
  for (int64_t frame : {0, 15, 16, 31, 32}) {
    const bool shown = (frame / 16) % 2 == 0;
    EXPECT_EQ(At(Picture(frame), x, 5), shown ? palette[0x0C] : palette[0x01]) << frame;
  }
  // The cursor at home, in the cell's foreground colour (07h).
  for (int64_t frame : {0, 7, 8, 15, 16}) {
    const std::vector<uint8_t> p = Picture(frame);
    const bool on = (frame / 8) % 2 == 0;
    for (int line = 0; line < 16; ++line) {
      const bool underline = on && (line == 13 || line == 14);
      EXPECT_EQ(At(p, 4, line), underline ? palette[7] : palette[0]) << frame << ", " << line;
    }
  }
  EXPECT_TRUE(pc::TextPictureChanges(pc::CurrentTextScreen(), 7, 8));
  EXPECT_FALSE(pc::TextPictureChanges(pc::CurrentTextScreen(), 0, 7));
  EXPECT_TRUE(pc::TextPictureChanges(pc::CurrentTextScreen(), 0, 16));
}

}  // namespace
