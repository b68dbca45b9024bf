// The memory plan of a capture's video: how many encoders, frames in flight and threads fit in the
// process's budget at a picture size. Host layer.
#pragma once

#include <cstdint>

#include "hosts/virtual_time/frame_conversion.h"

namespace hosts::vt {

// What one video may hold in memory at once, chosen from its picture size before the run starts.
struct EncoderPlan {
  int workers = 1;        // lossless encoders side by side, a frame each; 1 for H.264
  int slots = 8;          // frames in flight between the caller, the encoders and the writer
  int threads = 1;        // each encoder's threads: slices at once (FFV1), frames at once (H.264)
  int slices = 4;         // slices of a lossless frame
  int lookahead = 0;      // the H.264 encoder's frames of lookahead; 0: its preset's
  int64_t peakBytes = 0;  // the estimated peak of the whole capture process under this plan
};
// The most a capture process may take at its peak, whatever the container and processors; a size
// whose plan exceeds it is refused before the run.
constexpr int64_t kPeakMemoryBudget = 1'000'000'000;
// The plan for pictures of `geometry`, lossless (FFV1) or not (H.264), on `processors`
// processors; a positive `requestedWorkers` asks for that many lossless encoders, fewer when the
// budget demands; `reservedBytes` is what the rest of the capture takes besides (the PNG frames'
// pictures). Keeps peakBytes within kPeakMemoryBudget whenever one encoder can; a plan over it is
// refused by VideoEncoder::Open before the run.
EncoderPlan PlanEncoders(const FrameGeometry& geometry, bool lossless, int processors,
                         int requestedWorkers, int64_t reservedBytes = 0);

}  // namespace hosts::vt
