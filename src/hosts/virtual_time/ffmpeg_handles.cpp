// FFmpeg's objects and the calls over them that the capture's encoders share. Host layer.
#include "hosts/virtual_time/ffmpeg_handles.h"

namespace hosts::vt {

// Turns FFmpeg's outcomes into plain values for the encoders: text for an error code, a drained
// packet list with its count, or a picture that is null on failure.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

int ReceivePackets(AVCodecContext* codec, std::vector<PacketPtr>& packets, size_t& count) {
  for (;;) {
    if (count == packets.size()) packets.emplace_back(av_packet_alloc());
    if (packets[count] == nullptr) return AVERROR(ENOMEM);
    const int result = avcodec_receive_packet(codec, packets[count].get());
    // Needing more input and being fully flushed both end the drain normally; the packet at
    // `count` stays allocated as a spare for the next call.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    ++count;
  }
}

FramePtr MakePicture(int width, int height, AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  if (frame == nullptr) return nullptr;
  frame->width = width;
  frame->height = height;
  frame->format = format;
  // Size and format must be set first, since the buffers are laid out from them; alignment 0 lets
  // FFmpeg choose.
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

}  // namespace hosts::vt
