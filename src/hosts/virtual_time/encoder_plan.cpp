// The memory plan of a capture's video, from a model of what FFV1 and x264 take. Host layer.
#include "hosts/virtual_time/encoder_plan.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <iterator>

#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::vt {
namespace {

// Frames in flight per encoder: enough for the caller to run on through a burst of new pictures
// while the encoders catch up; fewer, down to the last, when the pictures are large.
constexpr int kRingFramesPerWorker[] = {8, 4, 2};
constexpr int kMaxLosslessWorkers = 16;  // FFV1 encoders beyond this gain nothing measurable

// The memory model behind PlanEncoders, in bytes. Measured with FFmpeg 5.1 and x264 0.164 by peak
// resident size (getrusage) over a few hundred frames of random pixels under a random palette,
// the worst pictures for a lossless coder.

// The rest of the process, whatever the pictures: the emulated machine, the data it loaded and the
// libraries' code and tables (measured 32 MB for a whole run without a video), the sound encoder,
// the muxer and the heap's slack.
constexpr int64_t kProcessReserveBytes = 64ll << 20;
// A bgr0 picture as av_frame_get_buffer lays it out: rows aligned, height padded.
int64_t PictureBytes(const FrameGeometry& g) { return 4ll * (g.width + 64) * (g.height + 32); }
// FFV1 asks for a packet of its worst case, w * h * 37 * 4 bytes and a minimum, before every
// frame; av_fast_padded_malloc keeps it, zeroed (so resident), with a sixteenth more room.
int64_t Ffv1PacketBufferBytes(const FrameGeometry& g) {
  const int64_t worst = AV_INPUT_BUFFER_MIN_SIZE + int64_t{g.width} * g.height * 37 * 4;
  return worst + worst / 16 + 32 + AV_INPUT_BUFFER_PADDING_SIZE;
}
// A lossless frame's packet, waiting in a slot for the writer, taken at the picture's raw size:
// FFV1 codes these pictures (at most 256 colours, pixels repeated or blended with a neighbour
// when scaled) in less (measured: a 45th of it at scale 8 with repeated pixels, 86% at native
// size for random pixels).
int64_t LosslessPacketBytes(const FrameGeometry& g) { return PictureBytes(g); }
// A slot's copy of a picture (room for the text screen's) and the DAC.
constexpr int64_t kSlotBytes = pc::kTextPictureBytes + pc::kDacBytes;
// A slice's state in FFV1: a few rows of samples and the coder's states for a few hundred
// contexts per plane, under 100 KB at 2560 pixels wide; allowed for generously.
constexpr int64_t kFfv1SliceStateBytes = 512ll << 10;
// A worker's scalers: the rows of the screen and of the text picture widened to the picture's
// width.
int64_t ScalerBytes(const FrameGeometry& g) {
  return int64_t{pc::kScreenHeight + pc::kTextPictureHeight} * g.width * 4;
}
// One FFV1 encoder: its packet buffer, two pictures (FFV1 holds the last one; see the encoder's
// Encode), its scaler and its slices' state.
int64_t Ffv1WorkerBytes(const FrameGeometry& g, int slices) {
  return Ffv1PacketBufferBytes(g) + 2 * PictureBytes(g) + ScalerBytes(g) +
         slices * kFfv1SliceStateBytes;
}

// Slice counts FFV1 accepts for large pictures (rows of slices by columns, 2 x 2 up), and the
// count a frame is cut into when one encoder alone runs on several threads.
constexpr int kFfv1SliceCounts[] = {4, 6, 9, 12, 16};
constexpr int kFfv1DefaultSlices = 4;

// x264 for sharing at one of its presets, per pixel of the picture: a fixed part (the reference
// frames and their interpolated planes), a part per frame thread and a part per frame of
// lookahead.
struct X264Preset {
  const char* name;
  int64_t fixedPerPixel;
  int64_t perThreadPerPixel;
  int64_t perLookaheadPerPixel;
  int lookahead;  // the preset's rc-lookahead; 0: none, nothing to shorten
};
// medium, measured at 2560 x 1920: 43.8, 11.3 and 3.2 bytes; rounded up here.
constexpr X264Preset kX264Medium{"medium", 48, 12, 4, 40};
// superfast (one reference frame, no lookahead), measured by bench_encoder at 2560 x 1920 with 1,
// 4 and 8 threads: 26.8 bytes fixed beyond our own buffers and 9.8 per thread; and by whole runs
// at 2880 x 2160: 10.3 per thread between 8 and 12 threads (890 MB and 1,145 MB at their peaks);
// rounded up here.
constexpr X264Preset kX264Superfast{"superfast", 30, 11, 0, 0};
constexpr int kX264MinLookahead = 10;
// Pictures larger than this (1440p has 2.8 million pixels, 2160p 6.2) take the faster preset: at
// medium a whole run at 2160p took 117 s, at superfast on 8 threads 26 to 39 s (an idle machine,
// a loaded one), sharper still than the 40 dB it must keep.
constexpr int64_t kX264SuperfastFromPixels = 3'000'000;

// x264 lossless in RGB (qp 0 at kX264RgbPreset) for the whole process, per pixel of the picture:
// a fixed part (the reference frames, three full planes each with their interpolated planes, our
// picture and the packets in the slots) and a part per frame thread (its frame, its bitstream
// buffer of 5.6 bytes a pixel at qp 0, its analysis). Measured by bench_encoder (random pixels,
// peak resident size of the whole process, 1 to 16 threads) at 1280 x 960 and 2560 x 1920: 47.8
// and 41.3 bytes fixed beyond the 35 MB the process takes without a video, 24.2 and 20.0 per
// thread; rounded up here. A thread takes its 1 MB bitstream buffer however small the picture.
constexpr int64_t kX264RgbFixedPerPixel = 52;
constexpr int64_t kX264RgbPerThreadPerPixel = 26;
constexpr int64_t kX264RgbThreadMinimumBytes = 1ll << 20;
constexpr const char* kX264RgbPreset = "fast";

// Threads x264 chooses by itself (X264_THREADS_AUTO): one and a half per processor, at most one
// per two rows of macroblocks. Named explicitly so that the budget can lower it.
int X264OwnThreads(const FrameGeometry& g, int processors) {
  const int byRows = std::max(1, (g.height + 15) / 16 / 2);
  return std::clamp(processors * 3 / 2, 1, byRows);
}

// The writer holds two packets beyond the slots': the last frame's, for a repeated picture, and
// the Matroska cluster being assembled.
int64_t LosslessPeak(const FrameGeometry& g, int workers, int slices, int slots) {
  return kProcessReserveBytes + workers * Ffv1WorkerBytes(g, slices) +
         slots * (kSlotBytes + LosslessPacketBytes(g)) + 2 * LosslessPacketBytes(g);
}

int64_t X264RgbPeak(const FrameGeometry& g, int threads) {
  const int64_t pixels = int64_t{g.width} * g.height;
  return kProcessReserveBytes + pixels * kX264RgbFixedPerPixel +
         threads * std::max(pixels * kX264RgbPerThreadPerPixel, kX264RgbThreadMinimumBytes);
}

int64_t H264Peak(const FrameGeometry& g, const X264Preset& preset, int threads, int lookahead,
                 int slots) {
  const int64_t pixels = int64_t{g.width} * g.height;
  const int64_t yuv = pixels * 3 / 2;
  return kProcessReserveBytes + PictureBytes(g) + ScalerBytes(g) + yuv +
         slots * (kSlotBytes + yuv) +
         pixels * (preset.fixedPerPixel + preset.perThreadPerPixel * threads +
                   preset.perLookaheadPerPixel * lookahead);
}

}  // namespace

EncoderPlan PlanEncoders(const FrameGeometry& geometry, VideoCodec codec, int processors,
                         int requestedWorkers, int64_t reservedBytes) {
  processors = std::max(processors, 1);
  const int64_t budget = kPeakMemoryBudget - reservedBytes;
  EncoderPlan plan;
  if (codec == VideoCodec::kX264Rgb) {
    // x264's own threads, as many as fit (the measured figures hold its preset's lookahead, which
    // at qp 0 only places the frame types): threads are the one thing to give up.
    plan.slots = kRingFramesPerWorker[0];
    plan.threads = X264OwnThreads(geometry, processors);
    plan.preset = kX264RgbPreset;
    while (X264RgbPeak(geometry, plan.threads) > budget && plan.threads > 1) --plan.threads;
    plan.peakBytes = X264RgbPeak(geometry, plan.threads) + reservedBytes;
    return plan;
  }
  if (codec == VideoCodec::kX264) {
    // A shorter lookahead first, down to ten frames, which costs a little compression; then fewer
    // threads, which cost speed (8 threads take 1.6 times as long as 22 at 2560 x 1920, measured),
    // down to two; one thread only as the last resort.
    plan.slots = kRingFramesPerWorker[0];
    plan.threads = X264OwnThreads(geometry, processors);
    const X264Preset& preset = int64_t{geometry.width} * geometry.height > kX264SuperfastFromPixels
                                   ? kX264Superfast
                                   : kX264Medium;
    plan.preset = preset.name;
    int lookahead = preset.lookahead;
    auto peak = [&] { return H264Peak(geometry, preset, plan.threads, lookahead, plan.slots); };
    while (peak() > budget && lookahead > kX264MinLookahead) lookahead /= 2;
    while (peak() > budget && plan.threads > 2) --plan.threads;
    if (peak() > budget) plan.threads = 1;
    plan.lookahead = lookahead == preset.lookahead ? 0 : lookahead;
    plan.peakBytes = peak() + reservedBytes;
    return plan;
  }
  // As many encoders as asked for (or processors) that fit, each with as many slots as fit. Every
  // FFV1 encoder keeps a worst-case packet buffer, so at large scales few fit; the processors
  // the budget leaves idle then share out among them as slice threads, each frame cut into
  // more slices (a different cut of the same lossless pictures).
  const int cores = std::clamp(processors, 1, kMaxLosslessWorkers);
  const int wanted = requestedWorkers > 0 ? requestedWorkers : cores;
  for (int workers = wanted; workers >= 1; --workers) {
    int threads = 1;
    int slices = kFfv1DefaultSlices;
    if (workers < wanted && workers < cores) {
      threads = std::min((cores + workers - 1) / workers,
                         kFfv1SliceCounts[std::size(kFfv1SliceCounts) - 1]);
      for (const int count : kFfv1SliceCounts) {
        if (count >= threads) {
          slices = count;
          break;
        }
      }
    }
    for (const int perWorker : kRingFramesPerWorker) {
      const int slots = workers * perWorker;
      const int64_t peak = LosslessPeak(geometry, workers, slices, slots);
      plan = {workers, slots, threads, slices, 0, peak + reservedBytes};
      if (peak <= budget) return plan;
    }
  }
  return plan;  // one encoder with the fewest slots: the least this can take
}

}  // namespace hosts::vt
