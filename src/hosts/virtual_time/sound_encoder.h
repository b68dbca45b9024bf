// The sound track of a capture's video: interleaved 16-bit stereo cut into the encoder's frames,
// converted to its sample format and encoded (FLAC or AAC). Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/virtual_time/ffmpeg_handles.h"

namespace hosts::vt {

// One sound encoder, fed on the caller's thread; its packets go to the video's writer.
class SoundEncoder {
 public:
  // Opens `codec` for stereo at `rate` a second: 16-bit samples when `lossless` (FLAC), planar
  // floats at 192 kbit/s otherwise (AAC), with the codec's header apart when `globalHeader` (the
  // container wants it so). Empty, or what went wrong in one line.
  std::string Open(const AVCodec* codec, int rate, bool lossless, bool globalHeader);
  // The open encoder, for the stream's parameters and time base; null before Open.
  const AVCodecContext* Context() const { return codec_.get(); }
  // Takes `frames` interleaved stereo samples; every whole encoder frame among what waits is
  // encoded, its packets appended to `packets`. Empty, or the failure.
  std::string Add(const int16_t* stereo, size_t frames, std::vector<PacketPtr>& packets);
  // Encodes what is left (padded with silence to a whole frame when the codec takes no shorter
  // last one) and what the encoder still holds, appended to `packets`. Empty, or the failure.
  std::string Finish(std::vector<PacketPtr>& packets);

 private:
  std::string Encode(const int16_t* stereo, int frames, std::vector<PacketPtr>& packets);
  std::string Drain(std::vector<PacketPtr>& packets);

  CodecContextPtr codec_;
  SwrPtr resampler_;
  FramePtr frame_;
  std::vector<PacketPtr> received_;  // reused from frame to frame
  std::vector<int16_t> pending_;     // interleaved stereo not yet a whole encoder frame
  int frameSize_ = 0;
  int64_t pts_ = 0;
};

}  // namespace hosts::vt
