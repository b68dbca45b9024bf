// The capture's video file through FFmpeg: frames encoded side by side by several lossless encoders
// (or one H.264 encoder), sound encoded on the caller's thread, all muxed in order. Host layer.
#include "hosts/virtual_time/encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/output_file.h"
#include "platform/vga.h"

namespace vt {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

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
// The format's byte stream is ours (see FileIo), never closed through the format.
struct FormatFree {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatFree>;

// The muxer's bytes go to the output file's descriptor through callbacks of ours, so that FFmpeg
// never opens a path by name: FFmpeg 5.1 has no protocol over a descriptor, and "pipe:" cannot
// seek back, which the Matroska cues and the MP4 index need. Each stream keeps its own position
// and uses pread/pwrite, so a second stream over the same descriptor does not move the first.
struct FileIo {
  int fd = -1;
  int64_t position = 0;
  int error = 0;  // the first failed write or seek, an AVERROR; FFmpeg is told too
};

int WriteToFile(void* opaque, uint8_t* data, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  if (io.error != 0) return io.error;
  int done = 0;
  while (done < size) {
    const ssize_t written =
        pwrite(io.fd, data + done, static_cast<size_t>(size - done), io.position);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // No progress without an error code cannot be retried into success either.
      io.error = AVERROR(written < 0 ? errno : EIO);
      return io.error;
    }
    done += static_cast<int>(written);  // a short write goes on from where it stopped
    io.position += written;
  }
  return size;
}

int ReadFromFile(void* opaque, uint8_t* data, int size) {
  auto& io = *static_cast<FileIo*>(opaque);
  for (;;) {
    const ssize_t got = pread(io.fd, data, static_cast<size_t>(size), io.position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    io.position += got;
    return static_cast<int>(got);
  }
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto& io = *static_cast<FileIo*>(opaque);
  whence &= ~AVSEEK_FORCE;
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = io.position;
  } else if (whence == SEEK_END || whence == AVSEEK_SIZE) {
    struct stat status {};
    if (fstat(io.fd, &status) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return status.st_size;  // the size, the position unmoved
    base = status.st_size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (offset < -base) return AVERROR(EINVAL);
  io.position = base + offset;
  return io.position;
}

// A stream's buffer: large enough that a scaled frame's packet takes few calls.
constexpr int kIoBufferBytes = 256 * 1024;

struct IoContextFree {
  void operator()(AVIOContext* context) const {
    av_freep(&context->buffer);  // FFmpeg may have replaced the buffer given; this is its own
    avio_context_free(&context);
  }
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;

// A seekable stream over `io`, for writing or for reading. Null when out of memory.
IoContextPtr MakeFileStream(FileIo& io, bool writing) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kIoBufferBytes, writing ? 1 : 0, &io,
                                            writing ? nullptr : ReadFromFile,
                                            writing ? WriteToFile : nullptr, SeekInFile);
  if (context == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  // The Matroska muxer marks a flush point after every cluster, a frame's worth here; a full
  // buffer between writes keeps that from costing a system call a frame, as FFmpeg's own file
  // output does.
  context->min_packet_size = kIoBufferBytes;
  return IoContextPtr(context);
}

// The muxer may open again only the file it writes, and only for reading (the MP4 muxer's second
// pass, which moves the data to make room for the index at the front); anything else, by whatever
// name, is refused, so that FFmpeg never opens a path. The reading stream has a position of its
// own.
int OpenOwnOutput(AVFormatContext* format, AVIOContext** stream, const char* url, int flags,
                  AVDictionary** /*options*/) {
  const auto* own = static_cast<const FileIo*>(format->opaque);
  if (own == nullptr || (flags & AVIO_FLAG_WRITE) != 0 || url == nullptr ||
      format->url == nullptr || std::strcmp(url, format->url) != 0) {
    return AVERROR(EPERM);
  }
  auto io = std::make_unique<FileIo>();
  io->fd = own->fd;
  IoContextPtr reading = MakeFileStream(*io, false);
  if (reading == nullptr) return AVERROR(ENOMEM);
  io.release();  // owned by the stream from now on, freed in CloseOwnOutput
  *stream = reading.release();
  return 0;
}

int CloseOwnOutput(AVFormatContext* /*format*/, AVIOContext* stream) {
  if (stream == nullptr) return 0;
  const std::unique_ptr<FileIo> io(static_cast<FileIo*>(stream->opaque));
  IoContextPtr closing(stream);
  return 0;
}

bool HasExtension(const std::string& path, std::string_view extension) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == extension;
}

// Receives every packet the encoder has ready into `packets` from index `count` on, reusing the
// packets already allocated. Returns 0 or a negative FFmpeg error.
int ReceivePackets(AVCodecContext* codec, std::vector<PacketPtr>& packets, size_t& count) {
  for (;;) {
    if (count == packets.size()) packets.emplace_back(av_packet_alloc());
    if (packets[count] == nullptr) return AVERROR(ENOMEM);
    const int result = avcodec_receive_packet(codec, packets[count].get());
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
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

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
// FFV1 codes these pictures (at most 256 colours, pixels repeated when scaled) in less (measured:
// a 45th of it at scale 8, 86% at native size for random pixels).
int64_t LosslessPacketBytes(const FrameGeometry& g) { return PictureBytes(g); }
// A slot's copy of the screen memory and the DAC.
constexpr int64_t kSlotBytes = pc::kScreenBytes + pc::kDacBytes;
// A slice's state in FFV1: a few rows of samples and the coder's states for a few hundred
// contexts per plane, under 100 KB at 2560 pixels wide; allowed for generously.
constexpr int64_t kFfv1SliceStateBytes = 512ll << 10;
// One FFV1 encoder: its packet buffer, two pictures (FFV1 holds the last one; see Encode) and its
// slices' state.
int64_t Ffv1WorkerBytes(const FrameGeometry& g, int slices) {
  return Ffv1PacketBufferBytes(g) + 2 * PictureBytes(g) + slices * kFfv1SliceStateBytes;
}

// Slice counts FFV1 accepts for large pictures (rows of slices by columns, 2 x 2 up), and the
// count a frame is cut into when one encoder alone runs on several threads.
constexpr int kFfv1SliceCounts[] = {4, 6, 9, 12, 16};
constexpr int kFfv1DefaultSlices = 4;

// x264 at the medium preset, per pixel of the picture: a fixed part (the reference frames and
// their interpolated planes), a part per frame thread and a part per frame of lookahead. Measured
// at 2560 x 1920: 43.8, 11.3 and 3.2 bytes; rounded up here.
constexpr int64_t kX264FixedPerPixel = 48;
constexpr int64_t kX264PerThreadPerPixel = 12;
constexpr int64_t kX264PerLookaheadPerPixel = 4;
constexpr int kX264PresetLookahead = 40;  // the medium preset's rc-lookahead
constexpr int kX264MinLookahead = 10;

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

int64_t H264Peak(const FrameGeometry& g, int threads, int lookahead, int slots) {
  const int64_t pixels = int64_t{g.width} * g.height;
  const int64_t yuv = pixels * 3 / 2;
  return kProcessReserveBytes + PictureBytes(g) + yuv + slots * (kSlotBytes + yuv) +
         pixels * (kX264FixedPerPixel + kX264PerThreadPerPixel * threads +
                   kX264PerLookaheadPerPixel * lookahead);
}

}  // namespace

EncoderPlan PlanEncoders(const FrameGeometry& geometry, bool lossless, int processors,
                         int requestedWorkers) {
  processors = std::max(processors, 1);
  EncoderPlan plan;
  if (!lossless) {
    // A shorter lookahead first, down to ten frames, which costs a little compression; then fewer
    // threads, which cost speed (8 threads take 1.6 times as long as 22 at 2560 x 1920, measured),
    // down to two; one thread only as the last resort.
    plan.slots = kRingFramesPerWorker[0];
    plan.threads = X264OwnThreads(geometry, processors);
    int lookahead = kX264PresetLookahead;
    auto peak = [&] { return H264Peak(geometry, plan.threads, lookahead, plan.slots); };
    while (peak() > kPeakMemoryBudget && lookahead > kX264MinLookahead) lookahead /= 2;
    while (peak() > kPeakMemoryBudget && plan.threads > 2) --plan.threads;
    if (peak() > kPeakMemoryBudget) plan.threads = 1;
    plan.lookahead = lookahead == kX264PresetLookahead ? 0 : lookahead;
    plan.peakBytes = peak();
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
      plan = {workers, slots, threads, slices, 0, peak};
      if (peak <= kPeakMemoryBudget) return plan;
    }
  }
  return plan;  // one encoder with the fewest slots: the least this can take
}

FrameGeometry GeometryForScale(int scale) {
  if (scale <= 0) return {pc::kScreenWidth, pc::kScreenHeight, 5, 6};
  return {pc::kScreenWidth * scale, 240 * scale, 1, 1};
}

void DacToBgr0(const uint8_t* dac, uint32_t lut[256]) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t red = WidenDacComponent(dac[i * 3]);
    const uint32_t green = WidenDacComponent(dac[i * 3 + 1]);
    const uint32_t blue = WidenDacComponent(dac[i * 3 + 2]);
    // bgr0 is a byte order: blue at the lowest address.
    if constexpr (std::endian::native == std::endian::little) {
      lut[i] = blue | green << 8 | red << 16;
    } else {
      lut[i] = blue << 24 | green << 16 | red << 8;
    }
  }
}

FrameExpander::FrameExpander(int scale)
    : scale_(std::max(scale, 1)),
      geometry_(GeometryForScale(scale)),
      sourceRow_(std::make_unique<int[]>(static_cast<size_t>(geometry_.height))) {
  // Each output row shows the screen row under its centre: (y + 1/2) * 200 / height.
  for (int y = 0; y < geometry_.height; ++y) {
    sourceRow_[y] = (2 * y + 1) * pc::kScreenHeight / (2 * geometry_.height);
  }
}

void FrameExpander::Expand(const uint8_t* screen, const uint32_t lut[256], uint8_t* out,
                           ptrdiff_t stride) const {
  const size_t rowBytes = static_cast<size_t>(geometry_.width) * 4;
  for (int y = 0; y < geometry_.height; ++y) {
    uint8_t* line = out + y * stride;
    if (y > 0 && sourceRow_[y] == sourceRow_[y - 1]) {
      std::memcpy(line, line - stride, rowBytes);
      continue;
    }
    const uint8_t* source = screen + static_cast<ptrdiff_t>(sourceRow_[y]) * pc::kScreenWidth;
    auto* pixel = reinterpret_cast<uint32_t*>(line);
    if (scale_ == 1) {
      for (int x = 0; x < pc::kScreenWidth; ++x) pixel[x] = lut[source[x]];
    } else {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        const uint32_t value = lut[source[x]];
        for (int k = 0; k < scale_; ++k) *pixel++ = value;
      }
    }
  }
}

void FrameExpander::ExpandIndices(const uint8_t* screen, uint8_t* out, ptrdiff_t stride) const {
  for (int y = 0; y < geometry_.height; ++y) {
    uint8_t* line = out + y * stride;
    if (y > 0 && sourceRow_[y] == sourceRow_[y - 1]) {
      std::memcpy(line, line - stride, static_cast<size_t>(geometry_.width));
      continue;
    }
    const uint8_t* source = screen + static_cast<ptrdiff_t>(sourceRow_[y]) * pc::kScreenWidth;
    if (scale_ == 1) {
      std::memcpy(line, source, pc::kScreenWidth);
    } else {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        std::memset(line, source[x], static_cast<size_t>(scale_));
        line += scale_;
      }
    }
  }
}

// A frame on its way: copied in by the caller, encoded by a worker, muxed by the writer.
struct Slot {
  enum class State { kFree, kFilled, kEncoded };
  std::vector<uint8_t> screen = std::vector<uint8_t>(pc::kScreenBytes);
  std::vector<uint8_t> dac = std::vector<uint8_t>(pc::kDacBytes);
  State state = State::kFree;
  int64_t sequence = -1;  // which frame (0, 1, ... in call order) the slot holds
  int64_t pts = 0;
  bool repeat = false;  // the same picture as the frame before: its packet is written again
  std::vector<PacketPtr> packets;
  size_t packetCount = 0;
  std::string error;
};

// One encoder with its own pictures and thread; it takes the next frame waiting, whichever it is.
struct Worker {
  explicit Worker(int scale) : expander(scale) {}
  CodecContextPtr codec;
  FramePtr picture;    // bgr0 at the output size
  FramePtr spare;      // a second one, made when the encoder still holds `picture` (see Encode)
  FramePtr converted;  // yuv420p for H.264
  SwsPtr converter;
  FrameExpander expander;
  std::thread thread;
  std::vector<PacketPtr> tail;  // what the encoder gives at its end
  size_t tailCount = 0;
  std::string error;
};

// Threads: the caller's (frames in, sound encoded), the workers (pictures encoded) and the writer
// (everything muxed, in order). The slots form a ring: a slot comes back to the caller only when
// the writer has written its frame.
struct VideoEncoder::Impl {
  Settings settings;
  bool lossless = true;
  FrameGeometry geometry{};
  EncoderPlan plan;
  std::unique_ptr<hosts::OutputFile> output;  // the temporary the muxer writes, renamed by Finish
  FileIo io;                                  // the muxer's position in it
  IoContextPtr sink;                          // format->pb, over `io`
  FormatPtr format;
  std::vector<std::unique_ptr<Worker>> workers;
  AVStream* videoStream = nullptr;
  AVRational videoTimeBase{kFrameRateDen, kFrameRateNum};

  CodecContextPtr audio;
  AVStream* audioStream = nullptr;
  SwrPtr resampler;
  FramePtr audioFrame;
  std::vector<PacketPtr> audioPackets;  // the caller's, reused
  std::vector<int16_t> pendingAudio;    // interleaved stereo not yet a whole encoder frame
  int audioFrameSize = 0;
  int64_t audioPts = 0;

  std::vector<Slot> slots;
  size_t latest = 0;   // the slot whose pictures are the last frame's (caller only)
  int64_t queued = 0;  // frames handed over
  std::thread writer;
  int64_t written = 0;  // frames muxed
  PacketPtr lastVideo;  // the writer's: the last frame's packet, for repeated pictures
  PacketPtr repeatPacket;

  std::mutex mutex;                  // guards what follows, and the slots' states
  std::condition_variable work;      // workers: a frame waits, or the end came
  std::condition_variable writable;  // writer: a frame or sound is ready, or the end came
  std::condition_variable freed;     // caller: a slot came back, or the writer failed
  std::vector<int64_t> waiting;      // frames to encode, a ring as long as `slots`
  int64_t waitingHead = 0;
  int64_t waitingTail = 0;
  std::vector<PacketPtr> audioQueue;  // encoded sound for the writer
  bool ending = false;                // no more frames come
  bool workersDone = false;           // every worker has given its last packets
  bool aborting = false;              // stop at once
  std::string writerError;

  bool begun = false;
  bool finished = false;
  std::string error;  // the caller's

  bool Fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool OpenVideoEncoders(const AVCodec* codec);
  bool OpenAudioEncoder(const AVCodec* codec);
  void WorkerLoop(size_t index);
  std::string Encode(Worker& worker, Slot& slot);
  void WriterLoop();
  std::string WriteSlot(Slot& slot);
  std::string WritePacket(AVPacket* packet, AVStream* stream, AVRational from, bool video);
  bool EncodeAudio(const int16_t* stereo, int frames);
  bool DrainAudio();
  void Stop();
};

bool VideoEncoder::Impl::OpenVideoEncoders(const AVCodec* codec) {
  const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  // FFV1 slices are too small at this size to keep many cores busy; whole frames are not, and
  // with every frame a keyframe the encoders' outputs join into one stream. How many, and how
  // many frames in flight, the memory budget decides.
  plan = PlanEncoders(geometry, lossless, static_cast<int>(std::thread::hardware_concurrency()),
                      settings.workers);
  const auto count = static_cast<size_t>(plan.workers);
  for (size_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>(settings.scale);
    worker->codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = worker->codec.get();
    if (c == nullptr) return Fail("out of memory for the video encoder");
    c->width = geometry.width;
    c->height = geometry.height;
    c->sample_aspect_ratio = AVRational{geometry.aspectNum, geometry.aspectDen};
    c->time_base = videoTimeBase;
    c->framerate = AVRational{kFrameRateNum, kFrameRateDen};
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (lossless) {
      c->pix_fmt = AV_PIX_FMT_BGR0;
      c->gop_size = 1;  // every frame a keyframe
      c->level = 3;     // version 3: slices with checksums
      c->slices = plan.slices;
      c->thread_count = plan.threads;
      c->thread_type = FF_THREAD_SLICE;
      av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
      av_opt_set(c->priv_data, "coder", "rice", 0);  // Golomb-Rice: twice the range coder's speed
      av_opt_set_int(c->priv_data, "context", 0, 0);
    } else {
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->thread_count = plan.threads;
      c->gop_size = 2 * kFrameRateNum / kFrameRateDen;  // a keyframe every two seconds
      c->colorspace = AVCOL_SPC_SMPTE170M;              // the matrix swscale converts with
      c->color_range = AVCOL_RANGE_MPEG;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_IEC61966_2_1;
      av_opt_set(c->priv_data, "preset", "medium", 0);
      av_opt_set(c->priv_data, "crf", "18", 0);
      av_opt_set(c->priv_data, "profile", "high", 0);
      // The frame-type decisions run on one thread unless told otherwise, and hold up the rest.
      av_opt_set(c->priv_data, "x264-params", "lookahead-threads=4", 0);
      if (plan.lookahead > 0) av_opt_set_int(c->priv_data, "rc-lookahead", plan.lookahead, 0);
    }
    const int result = avcodec_open2(c, codec, nullptr);
    if (result < 0) {
      return Fail(std::string("cannot open the ") + codec->name + " encoder: " + AvError(result));
    }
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
    if (!lossless) {
      worker->converted = MakePicture(geometry.width, geometry.height, AV_PIX_FMT_YUV420P);
      // One encoder takes the frames in order, so the conversion, large when scaled, runs on
      // several threads of its own.
      SwsContext* converter = sws_alloc_context();
      worker->converter.reset(converter);
      if (worker->converted == nullptr || converter == nullptr ||
          av_opt_set_int(converter, "srcw", geometry.width, 0) < 0 ||
          av_opt_set_int(converter, "srch", geometry.height, 0) < 0 ||
          av_opt_set_int(converter, "src_format", AV_PIX_FMT_BGR0, 0) < 0 ||
          av_opt_set_int(converter, "dstw", geometry.width, 0) < 0 ||
          av_opt_set_int(converter, "dsth", geometry.height, 0) < 0 ||
          av_opt_set_int(converter, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
          av_opt_set_int(converter, "sws_flags",
                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0) < 0 ||
          av_opt_set_int(converter, "threads", 0, 0) < 0 ||
          sws_init_context(converter, nullptr, nullptr) < 0) {
        return Fail("cannot set up the colour conversion for H.264");
      }
    }
    workers.push_back(std::move(worker));
  }
  slots.resize(static_cast<size_t>(plan.slots));
  waiting.resize(slots.size());
  lastVideo.reset(av_packet_alloc());
  repeatPacket.reset(av_packet_alloc());
  if (lastVideo == nullptr || repeatPacket == nullptr)
    return Fail("out of memory for video packets");
  return true;
}

bool VideoEncoder::Impl::OpenAudioEncoder(const AVCodec* codec) {
  audio.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = audio.get();
  if (c == nullptr) return Fail("out of memory for the sound encoder");
  const AVSampleFormat wanted = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  c->sample_fmt = wanted;
  if (codec->sample_fmts != nullptr) {
    bool supported = false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      supported = supported || *f == wanted;
    }
    if (!supported) c->sample_fmt = codec->sample_fmts[0];
  }
  c->sample_rate = settings.audioRate;
  av_channel_layout_default(&c->ch_layout, 2);
  c->time_base = AVRational{1, settings.audioRate};
  if (!lossless) c->bit_rate = 192'000;
  if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(c, codec, nullptr);
  if (result < 0) {
    return Fail(std::string("cannot open the ") + codec->name + " encoder: " + AvError(result));
  }
  audioFrameSize = c->frame_size > 0 ? c->frame_size : 4096;

  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  SwrContext* resampler_ = nullptr;
  result = swr_alloc_set_opts2(&resampler_, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                               AV_SAMPLE_FMT_S16, settings.audioRate, 0, nullptr);
  resampler.reset(resampler_);
  if (result < 0 || swr_init(resampler.get()) < 0)
    return Fail("cannot set up the sound conversion");

  audioFrame.reset(av_frame_alloc());
  if (audioFrame == nullptr) return Fail("out of memory for the sound frames");
  audioFrame->format = c->sample_fmt;
  audioFrame->sample_rate = c->sample_rate;
  audioFrame->nb_samples = audioFrameSize;
  av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(audioFrame.get(), 0) < 0)
    return Fail("out of memory for the sound frames");
  pendingAudio.reserve(static_cast<size_t>(audioFrameSize) * 2 * 4);
  return true;
}

std::unique_ptr<VideoEncoder> VideoEncoder::Open(const Settings& settings, std::string& error) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  impl->geometry = GeometryForScale(settings.scale);
  const char* container = nullptr;
  if (HasExtension(settings.path, ".mkv")) {
    impl->lossless = true;
    container = "matroska";
  } else if (HasExtension(settings.path, ".mp4")) {
    impl->lossless = false;
    container = "mp4";
  } else {
    error = "the video '" + settings.path +
            "' must end in .mkv (lossless: FFV1, FLAC) or .mp4 (H.264, AAC)";
    return nullptr;
  }

  const AVCodec* videoCodec = avcodec_find_encoder_by_name(impl->lossless ? "ffv1" : "libx264");
  if (videoCodec == nullptr) {
    error = impl->lossless ? "this FFmpeg has no FFV1 encoder"
                           : "this FFmpeg has no H.264 encoder (libx264); write a .mkv instead";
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
    avcodec_parameters_from_context(m.audioStream->codecpar, m.audio.get());
    m.audioStream->time_base = m.audio->time_base;
  } else {
    m.audio.reset();
  }
  AVDictionary* options = nullptr;
  // For sharing: the index goes to the front, so that a player can start before the end arrives.
  if (!m.lossless) av_dict_set(&options, "movflags", "+faststart", 0);
  // FFV1 slices and FLAC frames carry checksums of their own; a second one over every cluster
  // would cost the writer a pass over the whole file.
  if (m.lossless) av_dict_set(&options, "write_crc32", "0", 0);
  const int result = avformat_write_header(m.format.get(), &options);
  av_dict_free(&options);
  if (result < 0) return m.Fail("cannot write the video header: " + AvError(result));
  for (size_t i = 0; i < m.workers.size(); ++i) {
    m.workers[i]->thread = std::thread([&m, i] { m.WorkerLoop(i); });
  }
  m.writer = std::thread([&m] { m.WriterLoop(); });
  return true;
}

void VideoEncoder::Impl::WorkerLoop(size_t index) {
  Worker& worker = *workers[index];
  for (;;) {
    int64_t sequence = 0;
    {
      std::unique_lock lock(mutex);
      work.wait(lock, [&] { return aborting || ending || waitingHead != waitingTail; });
      if (aborting) return;
      if (waitingHead == waitingTail) break;  // the end, and nothing left to encode
      sequence = waiting[static_cast<size_t>(waitingHead % static_cast<int64_t>(waiting.size()))];
      ++waitingHead;
    }
    Slot& slot = slots[static_cast<size_t>(sequence % static_cast<int64_t>(slots.size()))];
    std::string failure = Encode(worker, slot);
    bool next = false;
    {
      std::lock_guard lock(mutex);
      slot.error = std::move(failure);
      slot.state = Slot::State::kEncoded;
      next = slot.sequence == written;
    }
    if (next) writable.notify_one();
  }
  // No more frames: what the encoder still holds (H.264's lookahead) comes out now.
  int result = avcodec_send_frame(worker.codec.get(), nullptr);
  if (result >= 0) result = ReceivePackets(worker.codec.get(), worker.tail, worker.tailCount);
  if (result < 0) worker.error = "the video encoder failed at the end: " + AvError(result);
}

std::string VideoEncoder::Impl::Encode(Worker& worker, Slot& slot) {
  uint32_t lut[256];
  DacToBgr0(slot.dac.data(), lut);
  // FFV1 keeps a reference to the frame it encoded last until it is given the next one, so a
  // lossless worker takes turns with two pictures. With one, every frame would cost a new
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
  worker.expander.Expand(slot.screen.data(), lut, picture->data[0], picture->linesize[0]);
  AVFrame* input = picture;
  if (worker.converter != nullptr) {
    AVFrame* converted = worker.converted.get();
    if (av_frame_make_writable(converted) < 0) return "out of memory for a video frame";
    if (sws_scale_frame(worker.converter.get(), converted, picture) < 0)
      return "the colour conversion failed";
    input = converted;
  }
  input->pts = slot.pts;
  result = avcodec_send_frame(worker.codec.get(), input);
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
  if (slot.repeat) {
    // Every lossless frame stands alone, so the same picture is the same packet.
    if (lastVideo->buf == nullptr || av_packet_ref(repeatPacket.get(), lastVideo.get()) < 0) {
      return "cannot repeat a video packet";
    }
    repeatPacket->pts = repeatPacket->dts = slot.pts;
    return WritePacket(repeatPacket.get(), videoStream, videoTimeBase, true);
  }
  for (size_t i = 0; i < slot.packetCount; ++i) {
    AVPacket* packet = slot.packets[i].get();
    if (lossless) {
      av_packet_unref(lastVideo.get());
      if (av_packet_ref(lastVideo.get(), packet) < 0) return "out of memory for a video packet";
    }
    std::string failure = WritePacket(packet, videoStream, videoTimeBase, true);
    if (!failure.empty()) return failure;
  }
  return {};
}

void VideoEncoder::Impl::WriterLoop() {
  std::vector<PacketPtr> sound;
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
      sound.swap(audioQueue);
      if (ready()) next = &slot;
      if (next == nullptr && sound.empty()) break;  // every frame written, the encoders done
    }
    for (PacketPtr& packet : sound) {
      if (failure.empty())
        failure = WritePacket(packet.get(), audioStream, audio->time_base, false);
    }
    sound.clear();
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
  bool repeat = false;
  if (m.lossless && sequence > 0) {
    const Slot& before = m.slots[m.latest];
    repeat = std::memcmp(before.screen.data(), screen, pc::kScreenBytes) == 0 &&
             std::memcmp(before.dac.data(), dac, pc::kDacBytes) == 0;
  }
  // A repeated picture is not copied: the slot that holds it stays the one to compare with.
  if (!repeat) {
    std::memcpy(slot.screen.data(), screen, pc::kScreenBytes);
    std::memcpy(slot.dac.data(), dac, pc::kDacBytes);
    m.latest = index;
  }
  {
    std::lock_guard lock(m.mutex);
    slot.sequence = sequence;
    slot.pts = pts;
    slot.repeat = repeat;
    slot.packetCount = 0;
    slot.error.clear();
    if (repeat) {
      slot.state = Slot::State::kEncoded;
    } else {
      slot.state = Slot::State::kFilled;
      m.waiting[static_cast<size_t>(m.waitingTail % ring)] = sequence;
      ++m.waitingTail;
    }
    m.queued = sequence + 1;
  }
  if (repeat) {
    m.writable.notify_one();
  } else {
    m.work.notify_one();
  }
  return true;
}

bool VideoEncoder::Impl::EncodeAudio(const int16_t* stereo, int frames) {
  AVFrame* frame = audioFrame.get();
  if (av_frame_make_writable(frame) < 0) return Fail("out of memory for a sound frame");
  frame->nb_samples = frames;
  const auto* input = reinterpret_cast<const uint8_t*>(stereo);
  const int converted = swr_convert(resampler.get(), frame->data, frames, &input, frames);
  if (converted != frames) return Fail("the sound conversion failed");
  frame->pts = audioPts;
  audioPts += frames;
  const int result = avcodec_send_frame(audio.get(), frame);
  if (result < 0) return Fail("the sound encoder failed: " + AvError(result));
  return DrainAudio();
}

bool VideoEncoder::Impl::DrainAudio() {
  size_t count = 0;
  const int result = ReceivePackets(audio.get(), audioPackets, count);
  if (result < 0) return Fail("the sound encoder failed: " + AvError(result));
  if (count == 0) return true;
  {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < count; ++i) {
      PacketPtr packet(av_packet_alloc());
      if (packet == nullptr) return Fail("out of memory for a sound packet");
      av_packet_move_ref(packet.get(), audioPackets[i].get());
      audioQueue.push_back(std::move(packet));
    }
  }
  writable.notify_one();
  return true;
}

bool VideoEncoder::AddAudio(const int16_t* stereo, size_t frames) {
  Impl& m = *impl_;
  if (!m.error.empty()) return false;
  if (m.audio == nullptr || m.audioStream == nullptr) return true;
  m.pendingAudio.insert(m.pendingAudio.end(), stereo, stereo + frames * 2);
  const size_t whole = static_cast<size_t>(m.audioFrameSize) * 2;
  size_t done = 0;
  while (m.pendingAudio.size() - done >= whole) {
    if (!m.EncodeAudio(m.pendingAudio.data() + done, m.audioFrameSize)) return false;
    done += whole;
  }
  m.pendingAudio.erase(m.pendingAudio.begin(),
                       m.pendingAudio.begin() + static_cast<ptrdiff_t>(done));
  return true;
}

void VideoEncoder::Impl::Stop() {
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  if (writer.joinable()) writer.join();
}

bool VideoEncoder::Finish() {
  Impl& m = *impl_;
  if (m.finished) return true;
  if (!m.begun) m.Fail("the video has no frames");
  // The sound's last, shorter frame, and what the encoder still holds.
  if (m.error.empty() && m.audio != nullptr && m.audioStream != nullptr) {
    auto rest = static_cast<int>(m.pendingAudio.size() / 2);
    const int capabilities = m.audio->codec->capabilities;
    if (rest > 0 &&
        (capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) == 0) {
      m.pendingAudio.resize(static_cast<size_t>(m.audioFrameSize) * 2, 0);
      rest = m.audioFrameSize;
    }
    if (rest == 0 || m.EncodeAudio(m.pendingAudio.data(), rest)) {
      m.pendingAudio.clear();
      const int result = avcodec_send_frame(m.audio.get(), nullptr);
      if (result < 0) {
        m.Fail("the sound encoder failed at the end: " + AvError(result));
      } else {
        m.DrainAudio();
      }
    }
  }
  if (m.error.empty()) {
    {
      std::lock_guard lock(m.mutex);
      m.ending = true;
    }
    m.work.notify_all();
    for (auto& worker : m.workers) worker->thread.join();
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
  m.work.notify_all();
  m.writable.notify_all();
  m.Stop();
  if (m.format != nullptr) m.format->pb = nullptr;
  m.sink.reset();
  if (m.output != nullptr) m.output->Abandon();
}

const std::string& VideoEncoder::Error() const { return impl_->error; }

}  // namespace vt
