// The host's line over the picture. Host layer.
#include "hosts/sdl/overlay.h"

#include <algorithm>

#include "platform/text_mode.h"

namespace hosts::sdl {
namespace {

constexpr int kGlyphWidth = 8;  // the font's columns; the text mode's ninth is left out
constexpr int kPadding = 4;     // dots of band around the text
constexpr uint32_t kInk = 0xFFE0E0E0u;
constexpr uint32_t kBand = 0xFF000000u;

}  // namespace

std::string OverlayText::Current(int64_t nowNs) const {
  if (!message_.empty() && nowNs < until_) return message_;
  return paused_ ? "paused" : "";
}

int64_t OverlayText::ChangesInNs(int64_t nowNs) const {
  if (!message_.empty() && nowNs < until_) return until_ - nowNs;
  return -1;
}

OverlayImage RenderOverlay(std::string_view text, int scale, int maxWidth) {
  OverlayImage image;
  scale = std::max(scale, 1);
  const int fits = (maxWidth / scale - 2 * kPadding) / kGlyphWidth;
  if (text.empty() || fits < 4) return image;
  std::string line(text);
  if (static_cast<int>(line.size()) > fits) line = "..." + line.substr(line.size() - (fits - 3));
  image.width = (static_cast<int>(line.size()) * kGlyphWidth + 2 * kPadding) * scale;
  image.height = (pc::kGlyphRows + 2 * kPadding) * scale;
  image.argb.assign(static_cast<size_t>(image.width) * image.height, kBand);
  for (size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c > 0x7E) c = '?';
    for (int row = 0; row < pc::kGlyphRows; ++row) {
      const uint8_t bits = pc::kTextFont[c][row];
      for (int column = 0; column < kGlyphWidth; ++column) {
        if ((bits & (0x80 >> column)) == 0) continue;
        const int x0 = (kPadding + static_cast<int>(i) * kGlyphWidth + column) * scale;
        const int y0 = (kPadding + row) * scale;
        for (int y = y0; y < y0 + scale; ++y) {
          std::fill_n(image.argb.begin() + static_cast<ptrdiff_t>(y) * image.width + x0, scale,
                      kInk);
        }
      }
    }
  }
  return image;
}

OverlayPlace PlaceOverlay(int x, int y, int width, int height) {
  OverlayPlace place;
  place.scale = std::max(1, height / 480);
  const int margin = 8 * place.scale;
  place.x = x + margin;
  place.y = y + margin;
  place.maxWidth = std::max(0, width - 2 * margin);
  return place;
}

}  // namespace hosts::sdl
