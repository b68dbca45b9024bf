// The look of the VGA monitor the intro was made for: a model of its tube in physical quantities,
// the tables every host derives from it for one picture size and frame size, and the CPU renderer
// that applies them. Shared by every host; no dependencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosts {

// How a host shows the picture: square pixels scaled by area (hosts::AreaScaler), or through the
// monitor model below.
enum class Look { kSharp, kCrt };

// A 14-inch colour VGA monitor of about 1990, in the quantities that make its picture. Every
// figure carries its unit and where it comes from; the tables are derived from these and nothing
// else (no knob of a renderer's own but `maskStrength`, a limit of the display we draw on).
struct MonitorModel {
  // The raster: the VGA's 400-line modes, mode 13h double-scanned (each of its 200 rows on two
  // lines) and the 720 x 400 text mode, both at 31.47 kHz and filling the same 4:3 face.
  int scanLines = 400;
  // The face the picture is set to fill: a 14-inch tube (356 mm diagonal, about 335 mm of it
  // usable at 4:3) with the picture adjusted to the customary borders, about 264 x 198 mm.
  double visibleWidthMm = 264.0;
  double visibleHeightMm = 198.0;

  // The beam spot, as its full width at half maximum on the face, at the two ends of the beam
  // current's range: small at low drive, about twice as wide at full drive (space charge and the
  // larger crossover at high current). Typical of the 0.28 mm monitor tubes of the time; the
  // growth with current is the one described in K. Compton, "Image Performance in CRT Displays"
  // (SPIE, 2003), ch. 3. The light a gun gives is close to proportional to its current, so the
  // width is set by the light of each channel.
  double spotFwhmLowMm = 0.30;   // near cut-off
  double spotFwhmHighMm = 0.60;  // at full white

  // The video amplifiers' -3 dB bandwidth: 25 to 30 MHz was the figure of VGA-class monitors for
  // the 25.175 MHz dot clock (their data sheets), a first-order low-pass for our purpose. The
  // active line lasts 640 dots at 25.175 MHz = 720 dots at 28.322 MHz = 25.42 us across the face.
  double videoBandwidthMhz = 30.0;
  double activeLineUs = 640.0 / 25.175;

  // The shadow mask: delta triads at 0.28 mm dot pitch (the distance between neighbouring dots of
  // one colour). Its columns of one colour repeat every pitch * cos 30 deg = 0.2425 mm across,
  // about 1,090 across the face; drawn only where that spans at least minMaskPixels pixels.
  double maskDotPitchMm = 0.28;
  double maskDotFwhmMm = 0.11;  // a phosphor dot's width, about 2/3 of the dots' spacing
  double minMaskPixels = 3.0;
  // How much of the mask's contrast the frame shows: a display cannot light a pixel above white,
  // so a full-contrast mask would clip a white field to a third of its light; this much keeps a
  // white field within 5 % of its brightness.
  double maskStrength = 0.08;

  // Scan lines are drawn where each spans at least this many output rows (1,200 rows for 400
  // lines); below it the rows cannot hold a line's profile and the lines merge into even rows.
  double minScanLinePixels = 3.0;

  // The tube's transfer: light = (signal)^gamma with the black level at cut-off; measured CRT
  // exponents are 2.35 to 2.55 (C. Poynton, "Digital Video and HD", 2nd ed., ch. 27). The frame is
  // sRGB (IEC 61966-2-1), so the light is encoded with sRGB's curve.
  double gamma = 2.5;

  // Halation: part of the light scatters in the faceplate glass (about 10 mm thick) and comes out
  // as a wide, faint glow around bright areas. Fraction of the light and the glow's width
  // (standard deviation on the face).
  double glowFraction = 0.04;
  double glowSigmaMm = 4.0;
};

// Where a 4:3 picture lies in a frame of frameWidth x frameHeight pixels whose shape is
// pixelAspectNum : pixelAspectDen (width to height): it fills the height, centred between bars on
// the left and right; in a frame narrower than 4:3 it fills the width. The area scaler's rule.
struct PictureRect {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
};
PictureRect FitPicture(int frameWidth, int frameHeight, int pixelAspectNum, int pixelAspectDen);

// The tables of the look for pictures of sourceWidth x sourceHeight indices (320 x 200 or
// 720 x 400, either filling the 400-line raster) in frames of frameWidth x frameHeight, derived
// once from a MonitorModel. Immutable after construction, so renderers on several threads share
// one. A shader applies the same tables (see each one's note on its layout).
//
// Per output pixel (x, y) of the picture and per channel, in light (0 to 1):
//   h_k(x)   = sum_j columnWeights[x][j] * tube[lut byte of source pixel columnFirst[x] + j of
//              scan line k's source row]           (the line's light along it: bandwidth, spot)
//   direct   = sum_t h_k(x) * (rowA[y][t] + rowB[y][t] * h_k(x)),  k = rowFirst[y] + t,
//              t from 0 to RowTaps() - 1
//              (the lines' profiles, wider where a line is brighter)
//   light    = (1 - glowFraction) * direct + glow(x, y)
//   light   *= maskBase + rowMaskA[y] * maskA[x][c] + rowMaskB[y] * maskB[x][c], when the mask is
//   on byte     = encode[round(clamp(light, 0, 1) * (kEncodeSize - 1))]
// glow(x, y) interpolates the per-frame glow grid (CrtGlow) at glowColumn / glowRow.
class CrtTables {
 public:
  static constexpr int kEncodeSize = 4096;     // entries of the light-to-sRGB curve
  static constexpr int kGlowCellsAcross = 80;  // the glow grid: cells of 3.3 mm across
  static constexpr int kGlowCellsDown = 80;    // and 2.5 mm (five scan lines) down

  // Byte positions of red, green and blue in a frame pixel (and in the lut's entries); the fourth
  // byte of every output pixel is `fill`. withMask false leaves the mask out whatever the size
  // (a 4:2:0 video, whose halved colour would turn it into moire).
  struct Channels {
    int red = 2;
    int green = 1;
    int blue = 0;
    uint8_t fill = 0;
  };
  CrtTables(const MonitorModel& model, int sourceWidth, int sourceHeight, int frameWidth,
            int frameHeight, int pixelAspectNum, int pixelAspectDen, Channels channels,
            bool withMask);

  int SourceWidth() const { return sourceWidth_; }
  int SourceHeight() const { return sourceHeight_; }
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  const PictureRect& Picture() const { return picture_; }
  const Channels& ChannelOrder() const { return channels_; }
  int ScanLines() const { return scanLines_; }
  // The source row that scan line k shows (mode 13h: each row on two lines).
  int SourceRow(int line) const { return line * sourceHeight_ / scanLines_; }
  bool ScanLinesDrawn() const { return scanLinesDrawn_; }
  bool MaskDrawn() const { return maskDrawn_; }
  // Output pixels of the picture per period of the mask across, and the period in pixels
  // (whether drawn or not).
  double MaskPeriodPixels() const { return maskPeriodPixels_; }
  float GlowFraction() const { return glowFraction_; }

  // Across, per picture column x: the first source pixel and columnTaps weights (a texture of
  // PictureWidth() x columnTaps floats, and one of first pixels).
  int ColumnTaps() const { return columnTaps_; }
  const std::vector<int>& ColumnFirst() const { return columnFirst_; }
  const std::vector<float>& ColumnWeights() const { return columnWeights_; }  // [x * taps + j]
  // Down, per picture row y: the first scan line and RowTaps() pairs of weights (a line's
  // profile over the row: rowA the narrow spot's, rowB the wide one's minus the narrow one's; the
  // profile at light h is the mixture (1 - h) narrow + h wide). 3, more only below 400 rows.
  int RowTaps() const { return rowTaps_; }
  const std::vector<int>& RowFirst() const { return rowFirst_; }
  const std::vector<float>& RowA() const { return rowA_; }  // [y * RowTaps() + t]
  const std::vector<float>& RowB() const { return rowB_; }
  // The mask, per picture column and channel for the two kinds of dot row, and per picture row
  // the weights of the two kinds, strength included, plus maskBase (mean 1 over the face, so a
  // flat field keeps its light).
  float MaskBase() const { return maskBase_; }
  const std::vector<float>& MaskA() const { return maskA_; }  // [x * 4 + byte]
  const std::vector<float>& MaskB() const { return maskB_; }
  const std::vector<float>& RowMaskA() const { return rowMaskA_; }  // [y]
  const std::vector<float>& RowMaskB() const { return rowMaskB_; }
  // The glow grid's interpolation: per picture column the left cell and the right one's weight,
  // per picture row the upper cell and the lower one's weight (cells clamped at the edges).
  const std::vector<int>& GlowColumn() const { return glowColumn_; }
  const std::vector<float>& GlowColumnWeight() const { return glowColumnWeight_; }
  const std::vector<int>& GlowRow() const { return glowRow_; }
  const std::vector<float>& GlowRowWeight() const { return glowRowWeight_; }
  // The glow's blur on the grid, a kernel of 2 * GlowRadius() + 1 weights per axis, in cells.
  int GlowRadius() const { return glowRadius_; }
  const std::vector<float>& GlowKernelAcross() const { return glowKernelAcross_; }
  const std::vector<float>& GlowKernelDown() const { return glowKernelDown_; }

  // The curves: a lut byte (the DAC's voltage, 0 to 255) to the tube's light, and light
  // (kEncodeSize steps from 0 to 1) to an sRGB byte.
  const float* Tube() const { return tube_; }
  const uint8_t* Encode() const { return encode_; }

 private:
  int sourceWidth_, sourceHeight_, frameWidth_, frameHeight_;
  PictureRect picture_;
  Channels channels_;
  int scanLines_;
  bool scanLinesDrawn_ = false;
  bool maskDrawn_ = false;
  double maskPeriodPixels_ = 0;
  float glowFraction_ = 0;
  float maskBase_ = 1;
  int columnTaps_ = 1;
  int rowTaps_ = 3;
  std::vector<int> columnFirst_;
  std::vector<float> columnWeights_;
  std::vector<int> rowFirst_;
  std::vector<float> rowA_, rowB_;
  std::vector<float> maskA_, maskB_, rowMaskA_, rowMaskB_;
  std::vector<int> glowColumn_, glowRow_;
  std::vector<float> glowColumnWeight_, glowRowWeight_;
  int glowRadius_ = 0;
  std::vector<float> glowKernelAcross_, glowKernelDown_;
  float tube_[256] = {};
  uint8_t encode_[kEncodeSize] = {};
};

// The glow of one picture: the grid of CrtTables' cells, each the blurred light (times the glow
// fraction) at its centre, four floats a cell in the frame's byte order. Made once per frame,
// read by every band of it.
struct CrtGlow {
  std::vector<float> cells;  // [(row * kGlowCellsAcross + column) * 4 + byte]
};

// Applies CrtTables on the CPU. One renderer serves one thread at a time (it keeps the scan lines
// it computed); several share one CrtTables to render bands of one frame side by side.
class CrtRenderer {
 public:
  explicit CrtRenderer(const CrtTables& tables);

  // The glow of `source` (SourceHeight() rows of `sourceStride` indices) through `lut`.
  void ComputeGlow(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                   CrtGlow& glow) const;
  // Frame rows [rowBegin, rowEnd) of `out` (`stride` bytes a row, 32-bit pixels) from `source`
  // through `lut` and `glow` (of the same picture); bars black with the fill byte. Four channels
  // at once, each source row widened once for both of its scan lines; the same bytes as
  // RenderRowsPlain.
  void RenderRows(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                  const CrtGlow& glow, uint8_t* out, ptrdiff_t stride, int rowBegin, int rowEnd);
  // The plain form: every output pixel and channel computed on its own as CrtTables describes.
  void RenderRowsPlain(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256],
                       const CrtGlow& glow, uint8_t* out, ptrdiff_t stride, int rowBegin,
                       int rowEnd);
  // The whole frame: the glow, then every row.
  void Render(const uint8_t* source, ptrdiff_t sourceStride, const uint32_t lut[256], uint8_t* out,
              ptrdiff_t stride);

 private:
  // Scan line `line`'s light across the picture, four floats a pixel; from a small ring.
  const float* Line(const uint8_t* source, ptrdiff_t sourceStride, int line);
  void Bars(uint8_t* row, bool whole) const;

  const CrtTables& tables_;
  std::vector<float> palette_;              // the lut's 256 colours as light, four floats each
  std::vector<float> sourceLight_;          // one source row as light
  std::vector<float> ring_;                 // RowTaps() + 1 lines of the picture's width
  std::vector<int> ringRow_;                // the source row each holds (-1: none)
  std::vector<const float*> linePointers_;  // an output row's lines
  CrtGlow glow_;                            // Render's
};

}  // namespace hosts
