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
struct PngFrameWriter::Canvas {
  explicit Canvas(int scale)
      : expander(scale),
        indices(static_cast<size_t>(expander.Geometry().width) *
                static_cast<size_t>(expander.Geometry().height)) {}
  FrameExpander expander;
  std::vector<uint8_t> indices;
};

PngFrameWriter::PngFrameWriter(std::string dir, int scale) : dir_(std::move(dir)) {
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  for (size_t i = 0; i < threads; ++i) canvases_.push_back(std::make_unique<Canvas>(scale));
  // Two frames waiting per thread let the caller run on while every thread is busy.
  pool_ = std::make_unique<WorkerPool<Job>>(
      threads, threads * 2, [this](size_t worker, Job& job) { WriteJob(*canvases_[worker], job); });
}

void PngFrameWriter::WriteJob(Canvas& canvas, const Job& job) {
  const FrameGeometry& g = canvas.expander.Geometry();
  canvas.expander.ExpandIndices(job.screen.data(), canvas.indices.data(), g.width);
  uint8_t palette[pc::kDacBytes];
  WidenDac(job.dac.data(), palette);
  std::string failure = WritePng(
      dir_ + "/" + FileName(job.index),
      {canvas.indices.data(), g.width, g.height, g.width, palette, g.aspectNum, g.aspectDen});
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

std::unique_ptr<PngFrameWriter> PngFrameWriter::Open(const std::string& dir, int scale,
                                                     std::string& error) {
  error = PreparePictureFolder(dir, "frames folder");
  if (!error.empty()) return nullptr;
  return std::unique_ptr<PngFrameWriter>(new PngFrameWriter(dir, scale));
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
