// The capture's video file through FFmpeg: frames encoded by one H.264 encoder (or side by side by
// several FFV1 encoders), sound encoded on the caller's thread, all muxed in order. Host layer.
// Somewhat over 500 lines: the state that the caller, the encoders and the writer share is kept in
// this one file, so that every use of its lock reads in one place.
#include "hosts/virtual_time/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/output_file.h"
#include "hosts/virtual_time/descriptor_stream.h"
#include "hosts/virtual_time/ffmpeg_handles.h"
#include "hosts/virtual_time/sound_encoder.h"
#include "hosts/virtual_time/video_codec.h"
#include "hosts/virtual_time/worker_pool.h"
#include "platform/vga.h"

namespace hosts::vt {
namespace {

// Threads that make the H.264 encoder's scaled pictures (either look), its own caller's included.
// Each new picture is made before the encoder can take it, so these cut the time x264's frame
// threads wait (6 to 12 with the look: a whole run at 2160p 38.8 s to 36.1 s).
constexpr int kPictureBands = 12;

bool HasExtension(const std::string& path, std::string_view extension) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == extension;
}

}  // namespace

// A frame on its way: copied in by the caller, encoded by a worker, muxed by the writer.
struct Slot {
  enum class State { kFree, kFilled, kEncoded };
  std::vector<uint8_t> indices = std::vector<uint8_t>(MaxSourcePictureBytes());
  int width = 0;  // the picture's size in `indices`
  int height = 0;
  std::vector<uint8_t> dac = std::vector<uint8_t>(pc::kDacBytes);
  State state = State::kFree;
  int64_t sequence = -1;  // which frame (0, 1, ... in call order) the slot holds
  int64_t pts = 0;
  // The same picture and DAC as the frame before: FFV1 writes that frame's packet again; H.264
  // encodes the picture its one encoder made for that frame, without making it again.
  bool repeat = false;
  std::vector<PacketPtr> packets;
  size_t packetCount = 0;
  std::string error;
};

// One encoder with its own pictures, on a thread of the pool; it takes the next frame waiting,
// whichever it is.
struct Worker {
  Worker(const FrameGeometry& geometry, int lookThreads) : expander(geometry, lookThreads) {}
  CodecContextPtr codec;
  FramePtr picture;    // bgr0 at the output size
  FramePtr spare;      // a second one, made when the encoder still holds `picture` (see Encode)
  FramePtr converted;  // yuv420p for H.264
  SwsPtr converter;
  FrameExpander expander;
  std::vector<PacketPtr> tail;  // what the encoder gives at its end
  size_t tailCount = 0;
  std::string error;
};

// Threads: the caller's (frames in, sound encoded), the workers (pictures encoded) and the writer
// (everything muxed, in order). The slots form a ring: a slot comes back to the caller only when
// the writer has written its frame.
struct VideoEncoder::Impl {
  Settings settings;
  bool lossless = true;  // .mkv: lossless video and sound
  VideoCodec codec = VideoCodec::kX264Rgb;
  FrameGeometry geometry{};
  EncoderPlan plan;
  std::unique_ptr<hosts::OutputFile> output;  // the temporary the muxer writes, renamed by Finish
  FileIo io;                                  // the muxer's position in it
  IoContextPtr sink;                          // format->pb, over `io`
  FormatPtr format;
  std::vector<std::unique_ptr<Worker>> workers;
  AVStream* videoStream = nullptr;
  AVRational videoTimeBase{1, 1};  // one tick a frame of the rate

  std::unique_ptr<SoundEncoder> sound;  // null once begun without a sound track
  AVStream* audioStream = nullptr;
  std::vector<PacketPtr> soundPackets;  // the caller's, on their way to audioQueue

  std::vector<Slot> slots;
  size_t latest = 0;   // the slot whose pictures are the last frame's (caller only)
  int64_t queued = 0;  // frames handed over
  std::thread writer;
  int64_t written = 0;  // frames muxed
  PacketPtr lastVideo;  // the writer's: the last frame's packet, for repeated pictures (FFV1)
  PacketPtr repeatPacket;

  std::mutex mutex;                   // guards what follows, and the slots' states
  std::condition_variable writable;   // writer: a frame or sound is ready, or the end came
  std::condition_variable freed;      // caller: a slot came back, or the writer failed
  std::vector<PacketPtr> audioQueue;  // encoded sound for the writer
  bool workersDone = false;           // every worker has given its last packets
  bool aborting = false;              // stop at once
  std::string writerError;

  // The workers' threads, taking the frames to encode by sequence number; last, so that they end
  // before anything they use goes.
  std::unique_ptr<WorkerPool<int64_t>> pool;

  bool begun = false;
  bool finished = false;
  std::string error;  // the caller's

  bool Fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool OpenVideoEncoders(const AVCodec* encoder);
  bool OpenAudioEncoder(const AVCodec* encoder);
  void EncodeFrame(size_t worker, int64_t sequence);
  void EndWorker(size_t worker);
  std::string Encode(Worker& worker, Slot& slot);
  std::string SendFrame(Worker& worker, Slot& slot, AVFrame* input);
  void WriterLoop();
  std::string WriteSlot(Slot& slot);
  std::string WritePacket(AVPacket* packet, AVStream* stream, AVRational from, bool video);
  void QueueSound();
  void Stop();
};

bool VideoEncoder::Impl::OpenVideoEncoders(const AVCodec* encoder) {
  const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  // FFV1 slices are too small at this size to keep many cores busy; whole frames are not, and
  // with every frame a keyframe the encoders' outputs join into one stream. H.264 predicts a
  // frame from those before it, so one encoder takes them all, on frame threads of its own. How
  // many encoders and threads, and how many frames in flight, the memory budget decides.
  plan = PlanEncoders(geometry, codec, static_cast<int>(std::thread::hardware_concurrency()),
                      settings.workers, settings.reservedBytes);
  if (plan.peakBytes > kPeakMemoryBudget) {
    return Fail("a " + std::string(lossless ? "lossless" : "H.264") + " video of " +
                std::to_string(geometry.width) + " x " + std::to_string(geometry.height) +
                " would take about " + std::to_string(plan.peakBytes / 1'000'000) +
                " MB at its peak, more than the capture's bound of " +
                std::to_string(kPeakMemoryBudget / 1'000'000) + " MB; choose a smaller --size");
  }
  const auto count = static_cast<size_t>(plan.workers);
  for (size_t i = 0; i < count; ++i) {
    // The lossless encoders each make their own pictures; the one H.264 encoder's are made in
    // bands on threads beside its own.
    auto worker = std::make_unique<Worker>(geometry, lossless ? 1 : kPictureBands);
    std::string failure;
    worker->codec =
        OpenVideoCodec(encoder, codec, geometry, settings.rate, plan, globalHeader, failure);
    if (worker->codec == nullptr) return Fail(std::move(failure));
    AVCodecContext* c = worker->codec.get();
    if (i > 0) {
      const AVCodecContext* first = workers[0]->codec.get();
      if (c->extradata_size != first->extradata_size ||
          (c->extradata_size > 0 && std::memcmp(c->extradata, first->extradata,
                                                static_cast<size_t>(c->extradata_size)) != 0)) {
        return Fail("the lossless encoders disagree on their stream header");
      }
    }
    worker->picture = MakePicture(geometry.width, geometry.height, AV_PIX_FMT_BGR0);
    if (worker->picture == nullptr) return Fail("out of memory for the video frames");
    if (codec == VideoCodec::kX264) {
      worker->converted = MakePicture(geometry.width, geometry.height, AV_PIX_FMT_YUV420P);
      worker->converter = MakeH264Converter(geometry);
      if (worker->converted == nullptr || worker->converter == nullptr) {
        return Fail("cannot set up the colour conversion for H.264");
      }
    }
    workers.push_back(std::move(worker));
  }
  slots.resize(static_cast<size_t>(plan.slots));
  lastVideo.reset(av_packet_alloc());
  repeatPacket.reset(av_packet_alloc());
  if (lastVideo == nullptr || repeatPacket == nullptr)
    return Fail("out of memory for video packets");
  return true;
}

bool VideoEncoder::Impl::OpenAudioEncoder(const AVCodec* encoder) {
  sound = std::make_unique<SoundEncoder>();
  std::string failure = sound->Open(encoder, settings.audioRate, lossless,
                                    (format->oformat->flags & AVFMT_GLOBALHEADER) != 0);
  return failure.empty() || Fail(std::move(failure));
}

std::unique_ptr<VideoEncoder> VideoEncoder::Open(const Settings& settings, std::string& error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->geometry = GeometryForSize(settings.width, settings.height);
  impl->geometry.look = settings.look;
  impl->videoTimeBase =
      AVRational{static_cast<int>(settings.rate.den), static_cast<int>(settings.rate.num)};
  const char* container = nullptr;
  if (HasExtension(settings.path, ".mkv")) {
    impl->lossless = true;
    impl->codec =
        settings.losslessCodec == LosslessCodec::kFfv1 ? VideoCodec::kFfv1 : VideoCodec::kX264Rgb;
    container = "matroska";
  } else if (HasExtension(settings.path, ".mp4")) {
    impl->lossless = false;
    impl->codec = VideoCodec::kX264;
    container = "mp4";
    // 4:2:0 colour halves the mask's resolution, which would leave only moire of it.
    impl->geometry.mask = false;
  } else {
    error = "the video '" + settings.path +
            "' must end in .mkv (lossless: H.264 in RGB or FFV1, FLAC) or .mp4 (H.264, AAC)";
    return nullptr;
  }

  const AVCodec* videoCodec = avcodec_find_encoder_by_name(VideoEncoderName(impl->codec));
  if (videoCodec == nullptr) {
    switch (impl->codec) {
      case VideoCodec::kX264Rgb:
        error = "this FFmpeg has no lossless H.264 encoder (libx264rgb); try --codec ffv1";
        break;
      case VideoCodec::kFfv1:
        error = "this FFmpeg has no FFV1 encoder";
        break;
      case VideoCodec::kX264:
        error =
            "this FFmpeg has no H.264 encoder (libx264); write a .mkv with --codec ffv1 instead";
        break;
    }
    return nullptr;
  }
  const AVCodec* audioCodec =
      impl->lossless ? avcodec_find_encoder_by_name("flac") : avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (audioCodec == nullptr) {
    error = impl->lossless ? "this FFmpeg has no FLAC encoder" : "this FFmpeg has no AAC encoder";
    return nullptr;
  }

  // The target is checked and the temporary made before the encoders take any memory; anything but
  // a regular file at the name is refused here, with nothing created.
  impl->output = hosts::OutputFile::Create(settings.path, error);
  if (impl->output == nullptr) return nullptr;
  impl->io.fd = impl->output->Descriptor();
  impl->sink = MakeFileStream(impl->io, true);
  AVFormatContext* format = nullptr;
  // The name is only recorded: every byte goes through `sink`.
  if (impl->sink == nullptr ||
      avformat_alloc_output_context2(&format, nullptr, container, settings.path.c_str()) < 0 ||
      format == nullptr) {
    error = impl->sink == nullptr ? "out of memory for the video's output"
                                  : std::string("this FFmpeg cannot write ") + container + " files";
    return nullptr;
  }
  impl->format.reset(format);
  format->pb = impl->sink.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->opaque = &impl->io;
  format->io_open = OpenOwnOutput;
  format->io_close2 = CloseOwnOutput;
  if (!impl->OpenVideoEncoders(videoCodec) || !impl->OpenAudioEncoder(audioCodec)) {
    error = impl->error;
    return nullptr;
  }
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl)));
}
VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoEncoder::~VideoEncoder() {
  if (!impl_->finished) Abandon();
}

bool VideoEncoder::Begin(bool withSound) {
  Impl& m = *impl_;
  if (m.begun) return m.Fail("the video was begun twice");
  m.begun = true;
  const AVCodecContext* video = m.workers[0]->codec.get();
  m.videoStream = avformat_new_stream(m.format.get(), nullptr);
  if (m.videoStream == nullptr) return m.Fail("out of memory for the video stream");
  avcodec_parameters_from_context(m.videoStream->codecpar, video);
  m.videoStream->time_base = video->time_base;
  m.videoStream->avg_frame_rate = video->framerate;
  m.videoStream->r_frame_rate = video->framerate;
  m.videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
  if (withSound) {
    m.audioStream = avformat_new_stream(m.format.get(), nullptr);
    if (m.audioStream == nullptr) return m.Fail("out of memory for the sound stream");
    avcodec_parameters_from_context(m.audioStream->codecpar, m.sound->Context());
    m.audioStream->time_base = m.sound->Context()->time_base;
  } else {
    m.sound.reset();
  }
  AVDictionary* options = nullptr;
  // For sharing: the index goes to the front, so that a player can start before the end arrives.
  if (!m.lossless) av_dict_set(&options, "movflags", "+faststart", 0);
  // FFV1 slices and FLAC frames carry checksums of their own; a second one over every cluster
  // would cost the writer a pass over the whole file, ten times the size of an H.264 one.
  if (m.codec == VideoCodec::kFfv1) av_dict_set(&options, "write_crc32", "0", 0);
  const int result = avformat_write_header(m.format.get(), &options);
  av_dict_free(&options);
  if (result < 0) return m.Fail("cannot write the video header: " + AvError(result));
  // A frame waits for a worker only while it holds a slot, so the queue never fills.
  m.pool = std::make_unique<WorkerPool<int64_t>>(
      m.workers.size(), m.slots.size(),
      [&m](size_t worker, int64_t sequence) { m.EncodeFrame(worker, sequence); },
      [&m](size_t worker) { m.EndWorker(worker); });
  m.writer = std::thread([&m] { m.WriterLoop(); });
  return true;
}

void VideoEncoder::Impl::EncodeFrame(size_t worker, int64_t sequence) {
  Slot& slot = slots[static_cast<size_t>(sequence % static_cast<int64_t>(slots.size()))];
  std::string failure = Encode(*workers[worker], slot);
  bool next = false;
  {
    std::lock_guard lock(mutex);
    slot.error = std::move(failure);
    slot.state = Slot::State::kEncoded;
    next = slot.sequence == written;
  }
  if (next) writable.notify_one();
}

void VideoEncoder::Impl::EndWorker(size_t index) {
  // No more frames: what the encoder still holds (H.264's lookahead) comes out now.
  Worker& worker = *workers[index];
  int result = avcodec_send_frame(worker.codec.get(), nullptr);
  if (result >= 0) result = ReceivePackets(worker.codec.get(), worker.tail, worker.tailCount);
  if (result < 0) worker.error = "the video encoder failed at the end: " + AvError(result);
}

std::string VideoEncoder::Impl::Encode(Worker& worker, Slot& slot) {
  // x264 copies each picture it is given, so the worker's last one is still there, unchanged.
  if (slot.repeat) {
    return SendFrame(worker, slot,
                     worker.converter != nullptr ? worker.converted.get() : worker.picture.get());
  }
  const DacTable lut = DacToBgr0(slot.dac.data());
  // FFV1 keeps a reference to the frame it encoded last until it is given the next one, so an
  // FFV1 worker takes turns with two pictures. With one, every frame would cost a new
  // picture-sized buffer and a copy of the old (av_frame_make_writable), and the heap would grow
  // with the churn of those buffers.
  if (av_frame_is_writable(worker.picture.get()) == 0) {
    if (worker.spare == nullptr) {
      worker.spare = MakePicture(geometry.width, geometry.height, AV_PIX_FMT_BGR0);
      if (worker.spare == nullptr) return "out of memory for a video frame";
    }
    std::swap(worker.picture, worker.spare);
  }
  AVFrame* picture = worker.picture.get();
  int result = av_frame_make_writable(picture);  // a copy only if both are still held
  if (result < 0) return "out of memory for a video frame";
  worker.expander.Expand({slot.indices.data(), slot.width, slot.height, slot.dac.data()},
                         lut.data(), picture->data[0], picture->linesize[0]);
  AVFrame* input = picture;
  if (worker.converter != nullptr) {
    AVFrame* converted = worker.converted.get();
    if (av_frame_make_writable(converted) < 0) return "out of memory for a video frame";
    if (sws_scale_frame(worker.converter.get(), converted, picture) < 0)
      return "the colour conversion failed";
    input = converted;
  }
  return SendFrame(worker, slot, input);
}

std::string VideoEncoder::Impl::SendFrame(Worker& worker, Slot& slot, AVFrame* input) {
  input->pts = slot.pts;
  int result = avcodec_send_frame(worker.codec.get(), input);
  slot.packetCount = 0;
  if (result >= 0) result = ReceivePackets(worker.codec.get(), slot.packets, slot.packetCount);
  if (result < 0) return "the video encoder failed: " + AvError(result);
  return {};
}

std::string VideoEncoder::Impl::WritePacket(AVPacket* packet, AVStream* stream, AVRational from,
                                            bool video) {
  packet->stream_index = stream->index;
  if (video) packet->duration = 1;  // one frame period: the last frame keeps its length too
  av_packet_rescale_ts(packet, from, stream->time_base);
  const int result = av_interleaved_write_frame(format.get(), packet);
  if (result < 0) return "writing the video failed: " + AvError(result);
  return {};
}

std::string VideoEncoder::Impl::WriteSlot(Slot& slot) {
  if (!slot.error.empty()) return slot.error;
  if (slot.repeat && codec == VideoCodec::kFfv1) {
    // Every FFV1 frame stands alone, so the same picture is the same packet.
    if (lastVideo->buf == nullptr || av_packet_ref(repeatPacket.get(), lastVideo.get()) < 0) {
      return "cannot repeat a video packet";
    }
    repeatPacket->pts = repeatPacket->dts = slot.pts;
    return WritePacket(repeatPacket.get(), videoStream, videoTimeBase, true);
  }
  for (size_t i = 0; i < slot.packetCount; ++i) {
    AVPacket* packet = slot.packets[i].get();
    if (codec == VideoCodec::kFfv1) {
      av_packet_unref(lastVideo.get());
      if (av_packet_ref(lastVideo.get(), packet) < 0) return "out of memory for a video packet";
    }
    std::string failure = WritePacket(packet, videoStream, videoTimeBase, true);
    if (!failure.empty()) return failure;
  }
  return {};
}

void VideoEncoder::Impl::WriterLoop() {
  std::vector<PacketPtr> soundBatch;
  std::string failure;
  for (;;) {
    Slot* next = nullptr;
    {
      std::unique_lock lock(mutex);
      Slot& slot = slots[static_cast<size_t>(written % static_cast<int64_t>(slots.size()))];
      auto ready = [&] { return slot.sequence == written && slot.state == Slot::State::kEncoded; };
      writable.wait(lock, [&] {
        return aborting || !audioQueue.empty() || ready() || (workersDone && written == queued);
      });
      if (aborting) return;
      soundBatch.swap(audioQueue);
      if (ready()) next = &slot;
      if (next == nullptr && soundBatch.empty()) break;  // every frame written, the encoders done
    }
    for (PacketPtr& packet : soundBatch) {
      if (failure.empty())
        failure = WritePacket(packet.get(), audioStream, sound->Context()->time_base, false);
    }
    soundBatch.clear();
    if (next != nullptr && failure.empty()) failure = WriteSlot(*next);
    if (!failure.empty()) break;
    if (next != nullptr) {
      {
        std::lock_guard lock(mutex);
        next->state = Slot::State::kFree;
        ++written;
      }
      freed.notify_one();
    }
  }
  // The workers have ended: their last packets follow the frames.
  for (auto& worker : workers) {
    if (!failure.empty()) break;
    if (!worker->error.empty()) failure = worker->error;
    for (size_t i = 0; i < worker->tailCount && failure.empty(); ++i) {
      failure = WritePacket(worker->tail[i].get(), videoStream, videoTimeBase, true);
    }
  }
  std::lock_guard lock(mutex);
  writerError = std::move(failure);
  freed.notify_one();
}

bool VideoEncoder::AddFrame(int64_t pts, const uint8_t* screen, const uint8_t* dac) {
  return AddFrame(pts, {screen, pc::kScreenWidth, pc::kScreenHeight, dac});
}

bool VideoEncoder::AddFrame(int64_t pts, const SourcePicture& picture) {
  Impl& m = *impl_;
  if (!m.error.empty()) return false;
  if (!m.begun) return m.Fail("a frame came before the video header");
  const int64_t sequence = m.queued;
  const auto ring = static_cast<int64_t>(m.slots.size());
  const auto index = static_cast<size_t>(sequence % ring);
  Slot& slot = m.slots[index];
  {
    std::unique_lock lock(m.mutex);
    m.freed.wait(lock, [&] { return slot.state == Slot::State::kFree || !m.writerError.empty(); });
    if (!m.writerError.empty()) return m.Fail(m.writerError);
  }
  const size_t bytes = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (bytes > slot.indices.size()) return m.Fail("a video picture is larger than the text screen");
  // A frame that shows the same as the one before: FFV1 does not encode it again; H.264, whose
  // packets depend on the frames before, encodes it but from the picture already made (the look's
  // rendering and the colour conversion of a still picture or the end's hold are skipped). The
  // one H.264 encoder takes the frames in order, so its last picture is the one before.
  bool repeat = false;
  if (sequence > 0) {
    const Slot& before = m.slots[m.latest];
    repeat = before.width == picture.width && before.height == picture.height &&
             std::memcmp(before.indices.data(), picture.indices, bytes) == 0 &&
             std::memcmp(before.dac.data(), picture.dac, pc::kDacBytes) == 0;
  }
  const bool rewritten = repeat && m.codec == VideoCodec::kFfv1;  // no encoder needed
  // A repeated picture is not copied: the slot that holds it stays the one to compare with.
  if (!repeat) {
    std::memcpy(slot.indices.data(), picture.indices, bytes);
    std::memcpy(slot.dac.data(), picture.dac, pc::kDacBytes);
    slot.width = picture.width;
    slot.height = picture.height;
    m.latest = index;
  }
  {
    std::lock_guard lock(m.mutex);
    slot.sequence = sequence;
    slot.pts = pts;
    slot.repeat = repeat;
    slot.packetCount = 0;
    slot.error.clear();
    slot.state = rewritten ? Slot::State::kEncoded : Slot::State::kFilled;
    m.queued = sequence + 1;
  }
  if (rewritten) {
    m.writable.notify_one();
  } else if (!m.pool->Submit([sequence](int64_t& job) { job = sequence; })) {
    return m.Fail("a frame came after the video was abandoned");
  }
  return true;
}

void VideoEncoder::Impl::QueueSound() {
  if (soundPackets.empty()) return;
  {
    std::lock_guard lock(mutex);
    for (PacketPtr& packet : soundPackets) audioQueue.push_back(std::move(packet));
  }
  soundPackets.clear();
  writable.notify_one();
}

bool VideoEncoder::AddAudio(const int16_t* stereo, size_t frames) {
  Impl& m = *impl_;
  if (!m.error.empty()) return false;
  if (m.sound == nullptr || m.audioStream == nullptr) return true;
  std::string failure = m.sound->Add(stereo, frames, m.soundPackets);
  if (!failure.empty()) return m.Fail(std::move(failure));
  m.QueueSound();
  return true;
}

void VideoEncoder::Impl::Stop() {
  if (pool != nullptr) pool->Stop();
  if (writer.joinable()) writer.join();
}

bool VideoEncoder::Finish() {
  Impl& m = *impl_;
  if (m.finished) return true;
  if (!m.begun) m.Fail("the video has no frames");
  // The sound's last, shorter frame, and what the encoder still holds.
  if (m.error.empty() && m.sound != nullptr && m.audioStream != nullptr) {
    std::string failure = m.sound->Finish(m.soundPackets);
    if (failure.empty()) {
      m.QueueSound();
    } else {
      m.Fail(std::move(failure));
    }
  }
  if (m.error.empty()) {
    m.pool->Close();  // every frame encoded, every encoder emptied
    {
      std::lock_guard lock(m.mutex);
      m.workersDone = true;
    }
    m.writable.notify_one();
    m.writer.join();
    if (!m.writerError.empty()) m.Fail(m.writerError);
  }
  if (m.error.empty()) {
    const int result = av_write_trailer(m.format.get());
    if (result < 0) m.Fail("cannot finish the video: " + AvError(result));
  }
  if (m.error.empty()) {
    avio_flush(m.sink.get());
    // A failed write is remembered by the stream and by our callback; either fails the video.
    const int result = m.io.error != 0 ? m.io.error : m.sink->error;
    if (result < 0) {
      m.Fail("cannot write the video '" + m.settings.path + "': " + AvError(result));
    }
  }
  if (m.error.empty()) {
    m.format->pb = nullptr;
    m.sink.reset();
    std::string failure;
    if (!m.output->Commit(failure)) m.Fail(failure);
  }
  if (!m.error.empty()) {
    Abandon();
    return false;
  }
  m.finished = true;
  return true;
}

void VideoEncoder::Abandon() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mutex);
    m.aborting = true;
  }
  m.writable.notify_all();
  m.Stop();
  if (m.format != nullptr) m.format->pb = nullptr;
  m.sink.reset();
  if (m.output != nullptr) m.output->Abandon();
}

const std::string& VideoEncoder::Error() const { return impl_->error; }

}  // namespace hosts::vt
