// The video encoders' settings through FFmpeg's options. Host layer.
#include "hosts/virtual_time/video_codec.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>

#include "hosts/virtual_time/encoder.h"

namespace hosts::vt {

namespace {

// A keyframe every `seconds` at `rate` frames a second, for a player to seek to.
int KeyframeInterval(AVRational rate, int seconds) {
  return std::max(1, static_cast<int>(int64_t{seconds} * rate.num / std::max(rate.den, 1)));
}

}  // namespace

const char* VideoEncoderName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kX264Rgb:
      return "libx264rgb";
    case VideoCodec::kFfv1:
      return "ffv1";
    case VideoCodec::kX264:
      break;
  }
  return "libx264";
}

CodecContextPtr OpenVideoCodec(const AVCodec* encoder, VideoCodec codec,
                               const FrameGeometry& geometry, const FrameRate& rate,
                               const EncoderPlan& plan, bool globalHeader, std::string& error) {
  CodecContextPtr context(avcodec_alloc_context3(encoder));
  AVCodecContext* c = context.get();
  if (c == nullptr) {
    error = "out of memory for the video encoder";
    return nullptr;
  }
  c->width = geometry.width;
  c->height = geometry.height;
  c->sample_aspect_ratio = AVRational{geometry.aspectNum, geometry.aspectDen};
  const int num = static_cast<int>(rate.num);
  const int den = static_cast<int>(rate.den);
  c->time_base = AVRational{den, num};  // one tick a frame
  c->framerate = AVRational{num, den};
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  switch (codec) {
    case VideoCodec::kX264Rgb:
      // The pictures as they are, each component coded on its own plane (x264's RGB is 4:4:4
      // with the identity matrix), at qp 0: lossless.
      c->pix_fmt = AV_PIX_FMT_BGR0;
      c->thread_count = plan.threads;
      // A lossless keyframe is some 50 KB at the native size where a held picture's frame is a
      // few bytes: every 5 s they are a tenth of the file (every 2 s: a sixth).
      c->gop_size = KeyframeInterval(c->framerate, 5);
      c->colorspace = AVCOL_SPC_RGB;
      c->color_range = AVCOL_RANGE_JPEG;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_IEC61966_2_1;
      av_opt_set(c->priv_data, "preset", plan.preset, 0);
      av_opt_set_int(c->priv_data, "qp", 0, 0);
      // Without the 8 x 8 transform a whole run at the native size takes a tenth less time, for
      // a file 0.1 % larger (measured: 1.36 s and 26.33 MB against 1.50 s and 26.30 MB).
      av_opt_set(c->priv_data, "x264-params", "8x8dct=0", 0);
      break;
    case VideoCodec::kFfv1:
      c->pix_fmt = AV_PIX_FMT_BGR0;
      c->gop_size = 1;  // every frame a keyframe
      c->level = 3;     // version 3: slices with checksums
      c->slices = plan.slices;
      c->thread_count = plan.threads;
      c->thread_type = FF_THREAD_SLICE;
      av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
      av_opt_set(c->priv_data, "coder", "rice", 0);  // Golomb-Rice: twice the range coder's speed
      av_opt_set_int(c->priv_data, "context", 0, 0);
      break;
    case VideoCodec::kX264:
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->thread_count = plan.threads;
      c->gop_size = KeyframeInterval(c->framerate, 2);
      c->colorspace = AVCOL_SPC_SMPTE170M;  // the matrix swscale converts with
      c->color_range = AVCOL_RANGE_MPEG;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_IEC61966_2_1;
      av_opt_set(c->priv_data, "preset", plan.preset, 0);
      av_opt_set(c->priv_data, "crf", "18", 0);
      av_opt_set(c->priv_data, "profile", "high", 0);
      // The frame-type decisions run on one thread unless told otherwise, and hold up the rest.
      av_opt_set(c->priv_data, "x264-params", "lookahead-threads=4", 0);
      if (plan.lookahead > 0) av_opt_set_int(c->priv_data, "rc-lookahead", plan.lookahead, 0);
      break;
  }
  const int result = avcodec_open2(c, encoder, nullptr);
  if (result < 0) {
    error = std::string("cannot open the ") + encoder->name + " encoder: " + AvError(result);
    return nullptr;
  }
  return context;
}

SwsPtr MakeH264Converter(const FrameGeometry& geometry) {
  // One encoder takes the frames in order, so the conversion, large when scaled, runs on several
  // threads of its own.
  SwsPtr converter(sws_alloc_context());
  SwsContext* c = converter.get();
  if (c == nullptr || av_opt_set_int(c, "srcw", geometry.width, 0) < 0 ||
      av_opt_set_int(c, "srch", geometry.height, 0) < 0 ||
      av_opt_set_int(c, "src_format", AV_PIX_FMT_BGR0, 0) < 0 ||
      av_opt_set_int(c, "dstw", geometry.width, 0) < 0 ||
      av_opt_set_int(c, "dsth", geometry.height, 0) < 0 ||
      av_opt_set_int(c, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
      av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0) < 0 ||
      av_opt_set_int(c, "threads", 0, 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0) {
    return nullptr;
  }
  return converter;
}

}  // namespace hosts::vt
