// PNG pictures of emulated frames. Host layer.
#include "hosts/virtual_time/png_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/dac_colours.h"
#include "hosts/common/native/png_file.h"
#include "hosts/virtual_time/frame_conversion.h"
#include "hosts/virtual_time/worker_pool.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::vt {

// A frame handed over: copied in by the caller, written by whichever thread is free.
struct PngFrameWriter::Job {
  int64_t index = 0;
  std::vector<uint8_t> screen = std::vector<uint8_t>(pc::kScreenBytes);
  std::vector<uint8_t> dac = std::vector<uint8_t>(pc::kDacBytes);
};

// What each thread keeps from picture to picture.
// At the native size a picture is the screen memory itself; scaled, the pixels are red, green,
// blue and a fourth byte, squeezed to three bytes in place before they are written.
struct PngFrameWriter::Canvas {
  explicit Canvas(const FrameGeometry& geometry) : expander(geometry), native(IsNative(geometry)) {
    if (!native) {
      pixels.resize(static_cast<size_t>(geometry.width) * static_cast<size_t>(geometry.height));
    }
  }
  FrameExpander expander;
  bool native;
  std::vector<uint32_t> pixels;
};

namespace {

// Threads that write pictures: one per processor up to 8, fewer when large pictures would take
// more than kPictureMemoryBytes together.
constexpr int64_t kPictureMemoryBytes = 256ll << 20;

int64_t CanvasBytes(const FrameGeometry& g) {
  if (IsNative(g)) return 0;
  // The picture, and the scaler's source rows widened to the picture's width.
  return int64_t{g.width} * g.height * 4 + int64_t{pc::kScreenHeight} * g.width * 4;
}

size_t PictureThreads(const FrameGeometry& g) {
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  const int64_t each = CanvasBytes(g);
  while (threads > 1 && static_cast<int64_t>(threads) * each > kPictureMemoryBytes) --threads;
  return threads;
}

}  // namespace

int64_t PngFrameWriter::MemoryBytes(const FrameGeometry& geometry) {
  return static_cast<int64_t>(PictureThreads(geometry)) * CanvasBytes(geometry);
}

PngFrameWriter::PngFrameWriter(std::string dir, const FrameGeometry& geometry)
    : dir_(std::move(dir)) {
  const size_t threads = PictureThreads(geometry);
  for (size_t i = 0; i < threads; ++i) canvases_.push_back(std::make_unique<Canvas>(geometry));
  // Two frames waiting per thread let the caller run on while every thread is busy.
  pool_ = std::make_unique<WorkerPool<Job>>(
      threads, threads * 2, [this](size_t worker, Job& job) { WriteJob(*canvases_[worker], job); });
}

void PngFrameWriter::WriteJob(Canvas& canvas, const Job& job) {
  const FrameGeometry& g = canvas.expander.Geometry();
  std::string failure;
  if (canvas.native) {
    uint8_t palette[pc::kDacBytes];
    WidenDac(job.dac.data(), palette);
    failure = WritePng(
        dir_ + "/" + FileName(job.index),
        {job.screen.data(), g.width, g.height, g.width, palette, g.aspectNum, g.aspectDen});
  } else {
    const DacTable lut = DacToRgba(job.dac.data());
    auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels.data());
    canvas.expander.Expand(job.screen.data(), lut.data(), bytes, ptrdiff_t{g.width} * 4);
    const size_t count = canvas.pixels.size();
    for (size_t i = 0; i < count; ++i) {
      bytes[i * 3] = bytes[i * 4];
      bytes[i * 3 + 1] = bytes[i * 4 + 1];
      bytes[i * 3 + 2] = bytes[i * 4 + 2];
    }
    failure = WritePng(
        dir_ + "/" + FileName(job.index),
        {bytes, g.width, g.height, ptrdiff_t{g.width} * 3, nullptr, g.aspectNum, g.aspectDen});
  }
  if (failure.empty()) return;
  std::lock_guard lock(failureMutex_);
  if (failure_.empty()) failure_ = std::move(failure);
}

std::string PngFrameWriter::Failure() {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

PngFrameWriter::~PngFrameWriter() { Finish(); }

std::string PreparePictureFolder(const std::string& dir, const std::string& what) {
  // The folder is one of ours or a new one: a link is not followed, whatever it points to.
  struct stat status {};
  if (lstat(dir.c_str(), &status) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      return "cannot make the " + what + " '" + dir + "': " + std::strerror(errno);
    }
  } else if (!S_ISDIR(status.st_mode)) {
    return "the " + what + " '" + dir + "' is " +
           (S_ISLNK(status.st_mode) ? "a symbolic link" : "not a folder") +
           "; pictures go only into a real folder";
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    return "cannot write into the " + what + " '" + dir + "': " + std::strerror(errno);
  }
  return {};
}

std::unique_ptr<PngFrameWriter> PngFrameWriter::Open(const std::string& dir,
                                                     const FrameGeometry& geometry,
                                                     std::string& error) {
  error = PreparePictureFolder(dir, "frames folder");
  if (!error.empty()) return nullptr;
  return std::unique_ptr<PngFrameWriter>(new PngFrameWriter(dir, geometry));
}

std::string PngFrameWriter::FileName(int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(index));
  return name;
}

bool PngFrameWriter::Write(int64_t index, const uint8_t* screen, const uint8_t* dac) {
  if (error_.empty()) error_ = Failure();
  if (!error_.empty()) return false;
  const bool queued = pool_->Submit([&](Job& job) {
    job.index = index;
    std::memcpy(job.screen.data(), screen, pc::kScreenBytes);
    std::memcpy(job.dac.data(), dac, pc::kDacBytes);
  });
  if (!queued) error_ = "the frames were written to the end already";
  return queued;
}

bool PngFrameWriter::Finish() {
  pool_->Close();
  if (error_.empty()) error_ = Failure();
  return error_.empty();
}

TextFrameWriter::TextFrameWriter(std::string dir)
    : dir_(std::move(dir)), pixels_(pc::kTextPictureBytes), written_(pc::kTextPictureBytes) {}

std::unique_ptr<TextFrameWriter> TextFrameWriter::Open(const std::string& dir, std::string& error) {
  error = PreparePictureFolder(dir, "text frames folder");
  if (!error.empty()) return nullptr;
  return std::unique_ptr<TextFrameWriter>(new TextFrameWriter(dir));
}

std::string TextFrameWriter::FileName(int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "text-%06lld.png", static_cast<long long>(index));
  return name;
}

bool TextFrameWriter::SameAsWritten(const uint8_t* dac) const {
  if (count_ == 0) return false;
  // The same picture is the same colour at every dot, whichever DAC entries make it.
  for (size_t i = 0; i < pc::kTextPictureBytes; ++i) {
    const uint8_t* now = dac + pixels_[i] * 3;
    const uint8_t* then = writtenDac_.data() + written_[i] * 3;
    if (now[0] != then[0] || now[1] != then[1] || now[2] != then[2]) return false;
  }
  return true;
}

bool TextFrameWriter::Write(const pc::TextScreen& screen, int64_t frame, const uint8_t* dac,
                            bool onlyWhenChanged) {
  if (!error_.empty()) return false;
  pc::RenderTextPicture(screen, frame, pixels_.data());
  if (onlyWhenChanged && SameAsWritten(dac)) return true;
  uint8_t palette[pc::kDacBytes];
  WidenDac(dac, palette);
  error_ = WritePng(dir_ + "/" + FileName(count_),
                    {pixels_.data(), pc::kTextPictureWidth, pc::kTextPictureHeight,
                     pc::kTextPictureWidth, palette, kTextPixelWidth, kTextPixelHeight});
  if (!error_.empty()) return false;
  std::swap(pixels_, written_);
  std::memcpy(writtenDac_.data(), dac, pc::kDacBytes);
  ++count_;
  return true;
}

}  // namespace hosts::vt
