// The host's own line over the picture (the volume, a pause, a screenshot saved, fullscreen): it
// is drawn into the window after the emulated picture and never into it, so that screenshots,
// the frame log and the capture never hold it. What the line says, and its pixels; the presenter
// puts them in the window. Host layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::sdl {

// How long a message stays over the picture.
constexpr int64_t kMessageNs = 2'000'000'000;

// What the line says: the newest message for kMessageNs, otherwise "paused" while the run is
// paused, otherwise nothing. Display thread.
class OverlayText {
 public:
  // `text` from `nowNs` (the steady clock) for kMessageNs, in place of any message before it.
  void Show(std::string text, int64_t nowNs) {
    message_ = std::move(text);
    until_ = nowNs + kMessageNs;
  }
  // While paused, the line says so whenever no message stands.
  void SetPaused(bool paused) { paused_ = paused; }
  // The line at `nowNs`; empty for none.
  std::string Current(int64_t nowNs) const;
  // Nanoseconds from `nowNs` until the line changes by itself (a message's end), or -1.
  int64_t ChangesInNs(int64_t nowNs) const;

 private:
  std::string message_;
  int64_t until_ = 0;
  bool paused_ = false;
};

// The line as pixels: the code page 437 font's glyphs, each dot `scale` x `scale` pixels, light
// grey on an opaque black band (opaque, so that drawing it twice over the same place changes
// nothing).
struct OverlayImage {
  int width = 0;  // 0: nothing to draw
  int height = 0;
  std::vector<uint32_t> argb;  // 0xFFRRGGBB, row after row
};
// `text` made to fit `maxWidth` pixels: a longer line keeps its end (a path's file name), after
// "...". Bytes outside printable ASCII show as '?'.
OverlayImage RenderOverlay(std::string_view text, int scale, int maxWidth);

// Where the line goes over a picture drawn at (x, y, width, height) in the window: near its top
// left corner, the font's dots scaled with the picture's size (a dot a pixel up to 959 rows).
struct OverlayPlace {
  int x = 0;
  int y = 0;
  int scale = 1;
  int maxWidth = 0;
};
OverlayPlace PlaceOverlay(int x, int y, int width, int height);

}  // namespace hosts::sdl
