// The video file of a capture: emulated frames and their sound encoded and muxed through FFmpeg's
// libraries, lossless (.mkv: H.264 in RGB or FFV1, and FLAC) or for sharing (.mp4: H.264 and AAC).
// Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hosts/virtual_time/encoder_plan.h"
#include "hosts/virtual_time/frame_conversion.h"
#include "hosts/virtual_time/video_timeline.h"

namespace hosts::vt {

// The video codec of a lossless file (.mkv); a .mp4 is H.264 in 4:2:0 always.
enum class LosslessCodec {
  kH264,  // H.264 in RGB at qp 0 (x264): still pictures and palette changes cost next to nothing
  kFfv1,  // FFV1, every frame intra: ten times the size, simpler to decode, the archivists' format
};

// One output video file, written to a temporary beside PATH (see hosts::OutputFile) and renamed to
// PATH once it is complete; FFmpeg writes it through callbacks of ours and opens no path itself.
class VideoEncoder {
 public:
  struct Settings {
    std::string path;  // ends in .mkv (lossless) or .mp4 (H.264 and AAC)
    LosslessCodec losslessCodec = LosslessCodec::kH264;  // the .mkv's video
    int width = 0;                                       // the pictures' size; see GeometryForSize
    int height = 0;
    FrameRate rate = kDisplayFrameRate;  // frames a second, stored exactly where the file can
    int64_t reservedBytes = 0;  // memory the rest of the capture takes beyond the plan's reserve
    int audioRate = 48'000;     // rate of the sound handed to AddAudio
    int workers = 0;            // FFV1 encoders working side by side; 0: one per processor
                                // (either way no more than PlanEncoders allows)
    Look look = Look::kSharp;   // the pictures' look; a .mp4 leaves the mask out (see Look)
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
  // One picture, copied; `pts` counts frame periods of the rate from the video's start. Frames
  // are encoded in the background.
  bool AddFrame(int64_t pts, const SourcePicture& picture);
  // The same for screen memory and the DAC (6-bit components) as they were.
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

}  // namespace hosts::vt
