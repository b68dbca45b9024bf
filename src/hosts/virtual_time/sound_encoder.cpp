// The sound track of a capture's video through FFmpeg's encoder and resampler. Host layer.
#include "hosts/virtual_time/sound_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace hosts::vt {

std::string SoundEncoder::Open(const AVCodec* codec, int rate, bool lossless, bool globalHeader) {
  codec_.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = codec_.get();
  if (c == nullptr) return "out of memory for the sound encoder";
  const AVSampleFormat wanted = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  c->sample_fmt = wanted;
  if (codec->sample_fmts != nullptr) {
    bool supported = false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      supported = supported || *f == wanted;
    }
    if (!supported) c->sample_fmt = codec->sample_fmts[0];
  }
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, 2);
  c->time_base = AVRational{1, rate};
  if (!lossless) c->bit_rate = 192'000;
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(c, codec, nullptr);
  if (result < 0) {
    return std::string("cannot open the ") + codec->name + " encoder: " + AvError(result);
  }
  frameSize_ = c->frame_size > 0 ? c->frame_size : 4096;

  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  SwrContext* resampler = nullptr;
  result = swr_alloc_set_opts2(&resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                               AV_SAMPLE_FMT_S16, rate, 0, nullptr);
  resampler_.reset(resampler);
  if (result < 0 || swr_init(resampler_.get()) < 0) return "cannot set up the sound conversion";

  frame_.reset(av_frame_alloc());
  if (frame_ == nullptr) return "out of memory for the sound frames";
  frame_->format = c->sample_fmt;
  frame_->sample_rate = c->sample_rate;
  frame_->nb_samples = frameSize_;
  av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(frame_.get(), 0) < 0) return "out of memory for the sound frames";
  pending_.reserve(static_cast<size_t>(frameSize_) * 2 * 4);
  return {};
}

std::string SoundEncoder::Encode(const int16_t* stereo, int frames,
                                 std::vector<PacketPtr>& packets) {
  AVFrame* frame = frame_.get();
  if (av_frame_make_writable(frame) < 0) return "out of memory for a sound frame";
  frame->nb_samples = frames;
  const auto* input = reinterpret_cast<const uint8_t*>(stereo);
  const int converted = swr_convert(resampler_.get(), frame->data, frames, &input, frames);
  if (converted != frames) return "the sound conversion failed";
  frame->pts = pts_;
  pts_ += frames;
  const int result = avcodec_send_frame(codec_.get(), frame);
  if (result < 0) return "the sound encoder failed: " + AvError(result);
  return Drain(packets);
}

std::string SoundEncoder::Drain(std::vector<PacketPtr>& packets) {
  size_t count = 0;
  const int result = ReceivePackets(codec_.get(), received_, count);
  if (result < 0) return "the sound encoder failed: " + AvError(result);
  for (size_t i = 0; i < count; ++i) {
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr) return "out of memory for a sound packet";
    av_packet_move_ref(packet.get(), received_[i].get());
    packets.push_back(std::move(packet));
  }
  return {};
}

std::string SoundEncoder::Add(const int16_t* stereo, size_t frames,
                              std::vector<PacketPtr>& packets) {
  pending_.insert(pending_.end(), stereo, stereo + frames * 2);
  const size_t whole = static_cast<size_t>(frameSize_) * 2;
  size_t done = 0;
  while (pending_.size() - done >= whole) {
    std::string failure = Encode(pending_.data() + done, frameSize_, packets);
    if (!failure.empty()) return failure;
    done += whole;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(done));
  return {};
}

std::string SoundEncoder::Finish(std::vector<PacketPtr>& packets) {
  auto rest = static_cast<int>(pending_.size() / 2);
  const int capabilities = codec_->codec->capabilities;
  if (rest > 0 &&
      (capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) == 0) {
    pending_.resize(static_cast<size_t>(frameSize_) * 2, 0);
    rest = frameSize_;
  }
  if (rest > 0) {
    std::string failure = Encode(pending_.data(), rest, packets);
    if (!failure.empty()) return failure;
  }
  pending_.clear();
  const int result = avcodec_send_frame(codec_.get(), nullptr);
  if (result < 0) return "the sound encoder failed at the end: " + AvError(result);
  return Drain(packets);
}

}  // namespace hosts::vt
