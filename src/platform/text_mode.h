// The VGA in the 80 x 25 colour text mode (mode 03h): text memory at segment B800h, the BIOS
// teletype that DOS output goes through, and the picture the card makes of it. Platform layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

constexpr uint8_t kBiosTextMode = 0x03;  // interrupt 10h, AX = 0003h
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
// Page 0 of segment B800h: each cell a character byte, then its attribute byte.
constexpr size_t kTextMemoryBytes = kTextColumns * kTextRows * 2;
constexpr uint8_t kBlankAttribute = 0x07;  // light grey on black

// The picture: 9 x 16 dot cells (the font's 8 columns and a ninth), 720 x 400 dots.
constexpr int kGlyphRows = 16;
constexpr int kCellWidth = 9;
constexpr int kTextPictureWidth = kTextColumns * kCellWidth;  // 720
constexpr int kTextPictureHeight = kTextRows * kGlyphRows;    // 400
constexpr size_t kTextPictureBytes = size_t{kTextPictureWidth} * kTextPictureHeight;
// Blinking characters show for 16 frames and hide for 16; the cursor shows for 8 and hides for 8.
constexpr int kBlinkFrames = 16;
constexpr int kCursorBlinkFrames = 8;
// The cursor is an underline on these scan lines of its cell, counted from 0.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// The code page 437 font, 8 x 16; generated at build time from a Debian console font.
extern const uint8_t kTextFont[256][kGlyphRows];

// What the text picture is made of: text memory, the cursor and the attribute controller's 16
// palette registers (each a DAC entry for one text colour).
struct TextScreen {
  std::array<uint8_t, kTextMemoryBytes> memory{};
  int cursorRow = 0;
  int cursorColumn = 0;
  std::array<uint8_t, 16> attributePalette{};
  bool operator==(const TextScreen&) const = default;
};

// The text screen as it stands (in either mode; the card keeps it while in mode 13h).
const TextScreen& CurrentTextScreen();
// The DAC colours that mode 03h loads: the 64 colours of the EGA, each component 0, 21, 42 or 63.
const uint8_t* TextModeDacColours();

// Renders `screen` as the card shows it at display frame `frame` (which sets the blink and the
// cursor phase): 720 x 400 DAC indices, row-major.
void RenderTextPicture(const TextScreen& screen, int64_t frame, uint8_t* pixels);
// True when the picture of `screen` differs between frames `a` and `b` (blink or cursor phase).
bool TextPictureChanges(const TextScreen& screen, int64_t a, int64_t b);
// The first display frame after `frame` at which the blink or the cursor may change phase: a
// host that shows the text screen in real time redraws it then.
int64_t NextTextPictureStep(int64_t frame);

}  // namespace pc
