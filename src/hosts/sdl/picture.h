// How the emulated picture (mode 13h's 320 x 200 or the text mode's 720 x 400) is placed on
// the real display: the 4:3 rectangle in a window, the factors of the sharp-bilinear scaler. Host
// layer.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vga.h"

namespace hosts::sdl {

// Either mode fills a 4:3 screen: a mode 13h pixel is 1.2 times as tall as it is wide, a text-mode
// dot 1.35 times.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;

// Where the picture goes in an output of a given size, and the integer factors of the
// nearest-neighbour stage that comes before the linear stage.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;  // 0 when the output is too small to show anything
  int height = 0;
  int factorX = 1;  // the smallest integer multiple of the source width not below `width`
  int factorY = 1;  // the smallest integer multiple of the source height not below `height`
  int sourceWidth = pc::kScreenWidth;  // the emulated picture's size
  int sourceHeight = pc::kScreenHeight;
};

// The largest 4:3 rectangle in an output of `outputWidth` x `outputHeight`, centred (black bars
// around it), for a picture of `sourceWidth` x `sourceHeight`.
Placement PlacePicture(int outputWidth, int outputHeight, int sourceWidth = pc::kScreenWidth,
                       int sourceHeight = pc::kScreenHeight);
// True when the rectangle is exactly factorX x by factorY x the source: nearest-neighbour alone.
bool IsIntegerScale(const Placement& placement);

struct WindowSize {
  int width;
  int height;
};
// The smallest window: the 320 x 240 that shows each mode 13h pixel once across, at 4:3.
constexpr int kMinimumWindowWidth = 320;
constexpr int kMinimumWindowHeight = 240;
// The largest window asked for by the user: the largest texture many graphics processors take.
constexpr int kMaximumWindowSide = 16384;
// The size a window opens at on a desktop whose usable area is `desktopWidth` x `desktopHeight`:
// 960 x 720 where that fits with room for the title bar, otherwise the largest 4:3 size that does.
WindowSize InitialWindowSize(int desktopWidth, int desktopHeight);

// Sharp bilinear on the CPU, for displays without a graphics processor: the same result as
// enlarging by whole factors with nearest neighbour and then scaling linearly down to the
// placement, in one horizontal pass over the source rows and one vertical pass of row copies and
// blends. Weights have 8 bits of fraction.
class SharpBilinearScaler {
 public:
  // Computes the taps for a picture at `placement` (whose width and height are above 0).
  void Prepare(const Placement& placement);
  // The placement this scaler was prepared for.
  const Placement& Prepared() const { return placement_; }
  // Scales the source picture (0xFFRRGGBB, the placement's source size) into the placement's
  // rectangle of `target`, whose rows are `pitch` pixels apart; pixels outside it are left alone.
  void Scale(const uint32_t* picture, uint32_t* target, int pitch) {
    ScaleRows(picture, target, pitch, 0, placement_.sourceHeight - 1);
  }
  // The same for the target rows that source rows `firstRow` to `lastRow` reach (the rest of the
  // target as it was); returns the first and last target row written, relative to the target.
  std::pair<int, int> ScaleRows(const uint32_t* picture, uint32_t* target, int pitch, int firstRow,
                                int lastRow);

 private:
  struct Tap {
    uint16_t first;   // source column or row
    uint16_t second;  // the one after it, or the same
    uint16_t weight;  // of the second, 0..256
  };
  static std::vector<Tap> Taps(int size, int factor, int sourceSize);
  // One source row scaled across to the placement's width.
  void ScaleAcross(const uint32_t* source, uint32_t* wide) const;

  Placement placement_;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<uint16_t> seams_;  // the columns that blend two source pixels
  std::vector<uint32_t> wide_;   // two scratch rows at the placement's width
};

}  // namespace hosts::sdl
