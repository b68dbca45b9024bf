// FFmpeg's objects held by unique_ptr, and the few calls over them that the capture's encoders
// share. Host layer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hosts::vt {

// FFmpeg's text for an error code.
std::string AvError(int code);

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
struct SwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
struct SwrFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
// The format's byte stream is ours (see DescriptorIo), never closed through the format.
struct FormatFree {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatFree>;

// Receives every packet the encoder has ready into `packets` from index `count` on, reusing the
// packets already allocated. Returns 0 or a negative FFmpeg error.
int ReceivePackets(AVCodecContext* codec, std::vector<PacketPtr>& packets, size_t& count);

// A picture of `width` x `height` in `format` with its own buffers; null when out of memory.
FramePtr MakePicture(int width, int height, AVPixelFormat format);

}  // namespace hosts::vt
