// A picture of indices scaled into a frame by area: a box filter over each output pixel's
// footprint, the 4:3 picture centred with black bars. Shared by every host; no dependencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosts {

// Scales pictures of sourceWidth x sourceHeight indices, shown at 4:3 whatever their size, into
// frames of frameWidth x frameHeight pixels whose shape is pixelAspectNum : pixelAspectDen (width
// to height). The picture fills the frame's height, centred between black bars on the left and
// right; in a frame narrower than 4:3 it fills the width, between bars above and below.
//
// Each output pixel is the mean of the source pixels under its footprint, weighted by the area
// each covers, per channel and rounded: a source pixel's edges fall on fixed-point positions with
// 8 bits of fraction, so that every source row and column covers the same area of the output to
// within 1/256 of an output pixel, and only the output pixels that straddle an edge blend. Where
// a source pixel spans a whole number of output pixels, they repeat it and nothing is blended.
//
// The tables are made once per size; one scaler serves one thread at a time (Scale keeps the
// widened source rows in the scaler).
class AreaScaler {
 public:
  static constexpr int kWeightOne = 256;  // a whole output pixel, in the weights' units

  AreaScaler(int sourceWidth, int sourceHeight, int frameWidth, int frameHeight,
             int pixelAspectNum = 1, int pixelAspectDen = 1);

  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  // Where the picture lies in the frame, in output pixels; the rest is bars.
  int PictureLeft() const { return left_; }
  int PictureTop() const { return top_; }
  int PictureWidth() const { return columns_.size; }
  int PictureHeight() const { return rows_.size; }

  // Fills the frame (FrameHeight() rows of `stride` bytes at `out`, 32-bit pixels) from `source`
  // (sourceHeight rows of `sourceStride` indices), each index through `lut`; the four bytes of a
  // pixel blend separately, so the table's channel order is the frame's. Bars are 0.
  // Copies where one source pixel covers an output pixel and blends two bytes at a time where two
  // do; the same bytes as ScalePlain.
  void Scale(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256], uint8_t* out,
             ptrdiff_t stride);
  // The plain form: every output pixel of the picture the rounded weighted sum, per byte, of the
  // widened rows under it, each widened pixel the rounded weighted sum of the source pixels.
  void ScalePlain(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                  uint8_t* out, ptrdiff_t stride);
  // Scale in two passes, each in bands on several threads (the same bytes as Scale): first
  // every source row widened across, each band its rows [rowBegin, rowEnd) of the source; once
  // all are, the frame's rows [rowBegin, rowEnd) from them. Bands of one pass may run at once.
  void Widen(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256], int rowBegin,
             int rowEnd);
  void Fill(uint8_t* out, ptrdiff_t stride, int rowBegin, int rowEnd);

 private:
  // One axis: for each output pixel of the picture, the source pixels it covers and their
  // weights (summing to kWeightOne).
  struct Axis {
    int size = 0;            // output pixels of the picture along the axis
    std::vector<int> first;  // [output] the first source pixel covered
    std::vector<int> start;  // [output] its first weight in `weights`; size + 1 entries
    std::vector<uint16_t> weights;
    void Build(int sourceCount, int outputCount);
    int Taps(int o) const { return start[o + 1] - start[o]; }
  };

  void Run(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256], uint8_t* out,
           ptrdiff_t stride, bool plain);
  void WidenRows(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                 int rowBegin, int rowEnd, bool plain);
  void FillRows(uint8_t* out, ptrdiff_t stride, int rowBegin, int rowEnd, bool plain);
  // Output row y with its bars black: the picture's part of it, or null for a row of the bars
  // above or below (all black).
  uint32_t* PictureRow(uint8_t* out, ptrdiff_t stride, int y) const;

  int sourceWidth_;
  int sourceHeight_;
  int frameWidth_;
  int frameHeight_;
  int left_ = 0;
  int top_ = 0;
  Axis columns_;
  Axis rows_;
  std::vector<uint32_t> widened_;  // each source row through the lut, scaled across
  int mostRowTaps_ = 1;            // the most widened rows an output row blends
};

}  // namespace hosts
