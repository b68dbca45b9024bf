// The memory plan of a capture's video: how many encoders, frames in flight and threads fit in the
// process's budget at a picture size. Host layer.
#pragma once

#include <cstdint>

#include "hosts/virtual_time/frame_conversion.h"

namespace hosts::vt {

// The video encoders a capture uses.
enum class VideoCodec {
  kX264Rgb,  // lossless H.264 in RGB (x264 at qp 0): one encoder, frames predicted from others
  kFfv1,     // lossless FFV1, every frame intra: several encoders side by side
  kX264,     // H.264 in 4:2:0 for sharing: one encoder
};

// What one video may hold in memory at once, chosen from its picture size before the run starts.
struct EncoderPlan {
  int workers = 1;        // FFV1 encoders side by side, a frame each; 1 for H.264
  int slots = 8;          // frames in flight between the caller, the encoders and the writer
  int threads = 1;        // each encoder's threads: slices at once (FFV1), frames at once (H.264)
  int slices = 4;         // slices of an FFV1 frame
  int lookahead = 0;      // the H.264 encoder's frames of lookahead; 0: its preset's
  int64_t peakBytes = 0;  // the estimated peak of the whole capture process under this plan
  const char* preset = "medium";  // x264's: with the threads, it sets the memory and the speed
};
// The most a capture process may take at its peak, whatever the container and processors; a size
// whose plan exceeds it is refused before the run.
constexpr int64_t kPeakMemoryBudget = 1'000'000'000;
// The plan for pictures of `geometry` in `codec` on `processors` processors; a positive
// `requestedWorkers` asks for that many FFV1 encoders, fewer when the budget demands (ignored for
// H.264); `reservedBytes` is what the rest of the capture takes besides (the PNG frames'
// pictures). Keeps peakBytes within kPeakMemoryBudget whenever one encoder can; a plan over it is
// refused by VideoEncoder::Open before the run.
EncoderPlan PlanEncoders(const FrameGeometry& geometry, VideoCodec codec, int processors,
                         int requestedWorkers, int64_t reservedBytes = 0);

}  // namespace hosts::vt
