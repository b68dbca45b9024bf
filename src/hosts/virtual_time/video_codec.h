// The video encoders' settings: lossless H.264 in RGB or FFV1 for the lossless file, x264 and its
// colour conversion for the shared one. Host layer.
#pragma once

#include <string>

#include "hosts/virtual_time/encoder_plan.h"
#include "hosts/virtual_time/ffmpeg_handles.h"
#include "hosts/virtual_time/frame_conversion.h"
#include "hosts/virtual_time/video_timeline.h"

namespace hosts::vt {

// The name of `codec`'s encoder in FFmpeg: libx264rgb, ffv1 or libx264.
const char* VideoEncoderName(VideoCodec codec);

// One video encoder (`encoder`, found by VideoEncoderName(codec)) for pictures of `geometry` at
// `rate` (whose terms fit an int), opened with the plan's preset, slices and threads: x264 at qp 0
// on bgr0 (lossless, a keyframe every few seconds), FFV1 on bgr0 with every frame a keyframe, or
// x264 on yuv420p; with the codec's header apart when `globalHeader`. Null with `error` set.
CodecContextPtr OpenVideoCodec(const AVCodec* encoder, VideoCodec codec,
                               const FrameGeometry& geometry, const FrameRate& rate,
                               const EncoderPlan& plan, bool globalHeader, std::string& error);

// The conversion of bgr0 pictures of `geometry` to the yuv420p that x264 takes, on threads of its
// own. Null when it cannot be set up.
SwsPtr MakeH264Converter(const FrameGeometry& geometry);

}  // namespace hosts::vt
