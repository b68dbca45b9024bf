// Reading a video file back with FFmpeg. Tests.
#include "support/media_read.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace tests {

Media ReadMedia(const std::string& path) {
  Media media;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return media;
  }
  avformat_find_stream_info(format, nullptr);
  media.streams = static_cast<int>(format->nb_streams);
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoders[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i], par);
    avcodec_open2(decoders[i], codec, nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      media.videoCodec = codec->name;
      media.width = par->width;
      media.height = par->height;
      media.aspect = format->streams[i]->sample_aspect_ratio.num != 0
                         ? format->streams[i]->sample_aspect_ratio
                         : par->sample_aspect_ratio;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      media.audioCodec = codec->name;
      media.audioRate = par->sample_rate;
      media.audioChannels = par->ch_layout.nb_channels;
    }
  }
  SwsContext* toRgb = nullptr;
  SwrContext* toS16 = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](unsigned index) {
    AVCodecContext* decoder = decoders[index];
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++media.frames;
        toRgb = sws_getCachedContext(
            toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* planes[1] = {rgb.data()};
        const int strides[1] = {frame->width * 3};
        sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
        media.pictures.push_back(std::move(rgb));
      } else {
        if (toS16 == nullptr) {
          AVChannelLayout stereo{};
          av_channel_layout_default(&stereo, 2);
          swr_alloc_set_opts2(&toS16, &stereo, AV_SAMPLE_FMT_S16, frame->sample_rate,
                              &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                              frame->sample_rate, 0, nullptr);
          swr_init(toS16);
        }
        std::vector<int16_t> samples(static_cast<size_t>(frame->nb_samples) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
        const int got =
            swr_convert(toS16, out, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        media.audio.insert(media.audio.end(), samples.begin(),
                           samples.begin() + std::max(got, 0) * 2);
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const unsigned index = static_cast<unsigned>(packet->stream_index);
    const AVStream* stream = format->streams[index];
    const double end =
        static_cast<double>(packet->pts + packet->duration) * av_q2d(stream->time_base);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      media.videoEnd = std::max(media.videoEnd, end);
    } else {
      media.audioEnd = std::max(media.audioEnd, end);
    }
    avcodec_send_packet(decoders[index], packet);
    av_packet_unref(packet);
    take(index);
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    avcodec_send_packet(decoders[i], nullptr);
    take(i);
    avcodec_free_context(&decoders[i]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  sws_freeContext(toRgb);
  swr_free(&toS16);
  avformat_close_input(&format);
  return media;
}

}  // namespace tests
