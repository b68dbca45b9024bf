// The video file of a capture: emulated frames and their sound encoded and muxed through FFmpeg's
// libraries, lossless (.mkv: FFV1 and FLAC) or for sharing (.mp4: H.264 and AAC). Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "platform/clock.h"

namespace vt {

// The display's frame rate as an exact fraction: the dot clock over the dots of a frame, reduced
// (70.086 frames a second).
constexpr int64_t kFrameRateCommonFactor = std::gcd(pc::kDotClockHz, pc::kDotsPerFrame);
constexpr int kFrameRateNum = static_cast<int>(pc::kDotClockHz / kFrameRateCommonFactor);
constexpr int kFrameRateDen = static_cast<int>(pc::kDotsPerFrame / kFrameRateCommonFactor);

// Size and pixel shape of a captured picture.
struct FrameGeometry {
  int width;
  int height;
  int aspectNum;  // width : height of one pixel
  int aspectDen;
};
// Native (scale 0): 320 x 200 with pixels 5 wide to 6 high, which a display shows at 4:3.
// Scale N: N * 320 x N * 240, square pixels, rows repeated to the nearest source row.
FrameGeometry GeometryForScale(int scale);

// A 6-bit DAC component widened to 8 bits (0 -> 0, 63 -> 255, rounded).
constexpr uint8_t WidenDacComponent(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// The 256 DAC entries as 32-bit pixels in memory order blue, green, red, 0 (FFmpeg's bgr0).
void DacToBgr0(const uint8_t* dac, uint32_t lut[256]);

// Screen memory (320 x 200 indices) through `lut` into a picture of GeometryForScale(scale),
// `stride` bytes a row; the row map is computed once per scale.
class FrameExpander {
 public:
  explicit FrameExpander(int scale);  // see GeometryForScale
  // Size and pixel shape of the pictures it makes.
  const FrameGeometry& Geometry() const { return geometry_; }
  // Fills `out` (Geometry().height rows of `stride` bytes) from `screen`.
  void Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out, ptrdiff_t stride) const;
  // Same for the indices themselves, one byte a pixel (for palette images).
  void ExpandIndices(const uint8_t* screen, uint8_t* out, ptrdiff_t stride) const;

 private:
  int scale_;
  FrameGeometry geometry_;
  std::unique_ptr<int[]> sourceRow_;  // for each output row, the screen row it shows
};

// What one video may hold in memory at once, chosen from its picture size before the run starts.
struct EncoderPlan {
  int workers = 1;        // lossless encoders side by side, a frame each; 1 for H.264
  int slots = 8;          // frames in flight between the caller, the encoders and the writer
  int threads = 1;        // each encoder's threads: slices at once (FFV1), frames at once (H.264)
  int slices = 4;         // slices of a lossless frame
  int lookahead = 0;      // the H.264 encoder's frames of lookahead; 0: its preset's
  int64_t peakBytes = 0;  // the estimated peak of the whole capture process under this plan
};
// The most a capture process may take at its peak, whatever the scale, container and processors.
constexpr int64_t kPeakMemoryBudget = 1'000'000'000;
// The plan for pictures of `geometry`, lossless (FFV1) or not (H.264), on `processors`
// processors; a positive `requestedWorkers` asks for that many lossless encoders, fewer when the
// budget demands. Keeps peakBytes within kPeakMemoryBudget whenever one encoder can. Called by
// VideoEncoder::Open.
EncoderPlan PlanEncoders(const FrameGeometry& geometry, bool lossless, int processors,
                         int requestedWorkers);

// One output video file, written to a temporary beside PATH (see hosts::OutputFile) and renamed to
// PATH once it is complete; FFmpeg writes it through callbacks of ours and opens no path itself.
class VideoEncoder {
 public:
  struct Settings {
    std::string path;        // ends in .mkv (lossless) or .mp4 (H.264 and AAC)
    int scale = 0;           // see GeometryForScale
    int audioRate = 48'000;  // rate of the sound handed to AddAudio
    int workers = 0;         // lossless encoders working side by side; 0: one per processor
                             // (either way no more than PlanEncoders allows)
  };

  // Checks the container, creates the temporary (refusing anything at PATH but a regular file) and
  // opens the encoders, so that a bad path or a missing encoder shows before any work. Null with
  // `error` set (one line) on failure, nothing then left behind.
  static std::unique_ptr<VideoEncoder> Open(const Settings& settings, std::string& error);
  ~VideoEncoder();  // removes the temporary unless Finish succeeded
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Writes the file header, with a sound track or without; once, before the first frame.
  bool Begin(bool withSound);
  // One picture: screen memory and the DAC (6-bit components) as they were; `pts` counts frame
  // periods from the first frame. Frames are encoded in the background.
  bool AddFrame(int64_t pts, const uint8_t* screen, const uint8_t* dac);
  // Interleaved stereo samples at the sound rate, continuing the track (ignored without one).
  bool AddAudio(const int16_t* stereo, size_t frames);
  // Encodes what is left, writes the trailer and renames the temporary to PATH. False when any
  // write failed (a full disk, a size limit), with the temporary removed and PATH as it was.
  bool Finish();
  // Stops the encoders and removes the temporary.
  void Abandon();
  // The first failure, one line.
  const std::string& Error() const;

 private:
  struct Impl;
  explicit VideoEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt
