// PNG pictures of emulated frames: palette images at the native size, RGB ones when scaled, one
// file per frame. Host layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/virtual_time/frame_conversion.h"
#include "hosts/virtual_time/worker_pool.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::vt {

// Makes the folder `dir` for pictures when it is missing (its parent must exist) and checks that it
// is a real folder (not a link) that can be written. Empty, or what went wrong, one line naming
// the folder as `what` ("frames folder").
std::string PreparePictureFolder(const std::string& dir, const std::string& what);

// The frames of a capture as DIR/frame-000000.png, frame-000001.png, ... in capture order,
// compressed and written by a few threads of its own.
class PngFrameWriter {
 public:
  // Makes DIR when it is missing (its parent must exist) and checks that it can be written.
  // Pictures of `geometry`: the screen's indices under the DAC's palette when it is the native
  // one, else RGB scaled by area (a blend leaves the palette). Null with `error` set (one line)
  // on failure.
  static std::unique_ptr<PngFrameWriter> Open(const std::string& dir, const FrameGeometry& geometry,
                                              std::string& error);
  // What its threads' pictures take in memory at `geometry`, at most.
  static int64_t MemoryBytes(const FrameGeometry& geometry);
  ~PngFrameWriter();  // waits for the pictures under way
  PngFrameWriter(const PngFrameWriter&) = delete;
  PngFrameWriter& operator=(const PngFrameWriter&) = delete;

  // Hands over frame number `index` (from 0): screen memory and the DAC (6-bit components).
  // False once a picture could not be written.
  bool Write(int64_t index, const uint8_t* screen, const uint8_t* dac);
  // Waits until every picture handed over is written; false when one could not be.
  bool Finish();
  // The first failure, one line.
  const std::string& Error() const { return error_; }
  // Name of frame `index` inside the folder.
  static std::string FileName(int64_t index);

 private:
  struct Job;
  struct Canvas;
  PngFrameWriter(std::string dir, const FrameGeometry& geometry);
  // On thread `canvas`'s: writes the picture of `job`, keeping the first failure.
  void WriteJob(Canvas& canvas, const Job& job);
  // The first failure of a picture so far.
  std::string Failure();

  std::string dir_;
  std::vector<std::unique_ptr<Canvas>> canvases_;  // one per thread
  std::mutex failureMutex_;                        // guards failure_
  std::string failure_;
  std::unique_ptr<WorkerPool<Job>> pool_;  // last, so that its threads end before the rest goes
  std::string error_;
};

// The text screen's pictures as DIR/text-000000.png, text-000001.png, ... numbered in the order
// written: 720 x 400 dots in DAC colours, each dot 20 wide to 27 high so that the picture fills
// the same 4:3 display as mode 13h. Written at once, one file at a time: a run has only a few.
class TextFrameWriter {
 public:
  // Makes DIR when it is missing (its parent must exist) and checks that it can be written.
  // Null with `error` set (one line) on failure.
  static std::unique_ptr<TextFrameWriter> Open(const std::string& dir, std::string& error);

  // Writes the picture of `screen` at display frame `frame` (blink and cursor phase) through `dac`
  // (6-bit components); with `onlyWhenChanged`, only when some dot's colour differs from the
  // last picture written. False once a picture could not be written.
  bool Write(const pc::TextScreen& screen, int64_t frame, const uint8_t* dac, bool onlyWhenChanged);
  // Pictures written so far.
  int64_t Count() const { return count_; }
  // The first failure, one line.
  const std::string& Error() const { return error_; }
  // Name of picture `index` inside the folder.
  static std::string FileName(int64_t index);

  // The shape of a dot of the 720 x 400 picture on a 4:3 display (width : height).
  static constexpr int kTextPixelWidth = 20;
  static constexpr int kTextPixelHeight = 27;

 private:
  explicit TextFrameWriter(std::string dir);
  bool SameAsWritten(const uint8_t* dac) const;

  std::string dir_;
  std::vector<uint8_t> pixels_;   // the picture just rendered
  std::vector<uint8_t> written_;  // the last one written, and the DAC it was written through
  std::array<uint8_t, pc::kDacBytes> writtenDac_{};
  int64_t count_ = 0;
  std::string error_;
};

}  // namespace hosts::vt
