// The VGA's 80 x 25 text mode: text memory, the BIOS teletype and the text picture. Platform layer.
#include "platform/text_mode.h"

#include <algorithm>
#include <cstring>

#include "platform/internal.h"

namespace pc {
namespace {

TextScreen textScreen;

// The attribute controller's palette registers after a mode 03h set: the 16 text colours as EGA
// colour numbers, brown (14h) and the bright ones (38h-3Fh) among them.
constexpr std::array<uint8_t, 16> kTextAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// EGA colour number rgbRGB: the low three bits give two thirds of blue, green, red, the high three
// one third each.
std::array<uint8_t, 64 * 3> MakeTextDac() {
  std::array<uint8_t, 64 * 3> dac{};
  for (size_t i = 0; i < 64; ++i) {
    dac[i * 3] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    dac[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    dac[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  return dac;
}
const std::array<uint8_t, 64 * 3> kTextDac = MakeTextDac();

// Characters C0h-DFh are the line-drawing ones: their ninth column repeats the eighth, so that
// lines join across cells.
constexpr bool RepeatsEighthColumn(uint8_t character) {
  return character >= 0xC0 && character <= 0xDF;
}

bool BlinkShown(int64_t frame) { return (frame / kBlinkFrames) % 2 == 0; }
bool CursorShown(int64_t frame) { return (frame / kCursorBlinkFrames) % 2 == 0; }

void BlankRow(int row) {
  uint8_t* cell = textScreen.memory.data() + row * kTextColumns * 2;
  for (int column = 0; column < kTextColumns; ++column) {
    cell[column * 2] = ' ';
    cell[column * 2 + 1] = kBlankAttribute;
  }
}

void LineFeed() {
  if (++textScreen.cursorRow < kTextRows) return;
  std::memmove(textScreen.memory.data(), textScreen.memory.data() + kTextColumns * 2,
               (kTextRows - 1) * kTextColumns * 2);
  BlankRow(kTextRows - 1);
  textScreen.cursorRow = kTextRows - 1;
}

}  // namespace

namespace internal {

void ResetTextScreen() {
  for (int row = 0; row < kTextRows; ++row) BlankRow(row);
  textScreen.cursorRow = 0;
  textScreen.cursorColumn = 0;
  textScreen.attributePalette = kTextAttributePalette;
}

void Teletype(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (byte) {
      case '\r':
        textScreen.cursorColumn = 0;
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        if (textScreen.cursorColumn > 0) --textScreen.cursorColumn;
        break;
      case '\a':
        break;  // the bell sounds; nothing is drawn
      default: {
        // The character replaces the cell's; its attribute stays.
        const size_t cell =
            static_cast<size_t>(textScreen.cursorRow * kTextColumns + textScreen.cursorColumn);
        textScreen.memory[cell * 2] = static_cast<uint8_t>(byte);
        if (++textScreen.cursorColumn == kTextColumns) {
          textScreen.cursorColumn = 0;
          LineFeed();
        }
      }
    }
  }
}

}  // namespace internal

const TextScreen& CurrentTextScreen() { return textScreen; }

const uint8_t* TextModeDacColours() { return kTextDac.data(); }

void RenderTextPicture(const TextScreen& screen, int64_t frame, uint8_t* pixels) {
  const bool blinkShown = BlinkShown(frame);
  const bool cursorShown = CursorShown(frame) && screen.cursorRow >= 0 &&
                           screen.cursorRow < kTextRows && screen.cursorColumn >= 0 &&
                           screen.cursorColumn < kTextColumns;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const size_t cell = static_cast<size_t>(row * kTextColumns + column) * 2;
      const uint8_t character = screen.memory[cell];
      const uint8_t attribute = screen.memory[cell + 1];
      // Bit 7 blinks the character; the background has three bits.
      const uint8_t foreground = screen.attributePalette[attribute & 0x0F];
      const uint8_t background = screen.attributePalette[(attribute >> 4) & 0x07];
      const bool hidden = (attribute & 0x80) != 0 && !blinkShown;
      const bool cursorHere =
          cursorShown && row == screen.cursorRow && column == screen.cursorColumn;
      for (int line = 0; line < kGlyphRows; ++line) {
        uint8_t* out = pixels + static_cast<size_t>(row * kGlyphRows + line) * kTextPictureWidth +
                       column * kCellWidth;
        if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) {
          std::fill(out, out + kCellWidth, foreground);
          continue;
        }
        const uint8_t dots = hidden ? 0 : kTextFont[character][line];
        for (int x = 0; x < 8; ++x) out[x] = (dots & (0x80 >> x)) != 0 ? foreground : background;
        out[8] = RepeatsEighthColumn(character) && (dots & 0x01) != 0 ? foreground : background;
      }
    }
  }
}

int64_t NextTextPictureStep(int64_t frame) {
  // The blink's period is a multiple of the cursor's, so both change phase only where the frame
  // is a multiple of the cursor's half-period.
  static_assert(kBlinkFrames % kCursorBlinkFrames == 0);
  return (frame / kCursorBlinkFrames + 1) * kCursorBlinkFrames;
}

bool TextPictureChanges(const TextScreen& screen, int64_t a, int64_t b) {
  if (CursorShown(a) != CursorShown(b)) return true;
  if (BlinkShown(a) == BlinkShown(b)) return false;
  for (size_t cell = 0; cell < kTextMemoryBytes; cell += 2) {
    const uint8_t attribute = screen.memory[cell + 1];
    if ((attribute & 0x80) == 0) continue;
    const bool anyDot = std::any_of(std::begin(kTextFont[screen.memory[cell]]),
                                    std::end(kTextFont[screen.memory[cell]]),
                                    [](uint8_t dots) { return dots != 0; });
    if (anyDot && screen.attributePalette[attribute & 0x0F] !=
                      screen.attributePalette[(attribute >> 4) & 0x07]) {
      return true;
    }
  }
  return false;
}

}  // namespace pc
