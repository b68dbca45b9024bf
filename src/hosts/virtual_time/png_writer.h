// PNG pictures of emulated frames through libpng: palette images, one file per frame. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hosts/virtual_time/encoder.h"

namespace vt {

// Writes one 8-bit palette PNG: `indices` (height rows of `stride` bytes), `palette` 256 entries
// of red, green, blue (8 bits each), and the pixel shape (width : height) unless it is square.
// Returns an empty string, or what went wrong (one line).
std::string WritePalettePng(const std::string& path, const uint8_t* indices, int width, int height,
                            ptrdiff_t stride, const uint8_t* palette, int aspectNum, int aspectDen);

// The frames of a capture as DIR/frame-000000.png, frame-000001.png, ... in capture order,
// compressed and written by a few threads of its own.
class PngFrameWriter {
 public:
  // Makes DIR when it is missing (its parent must exist) and checks that it can be written.
  // Null with `error` set (one line) on failure.
  static std::unique_ptr<PngFrameWriter> Open(const std::string& dir, int scale,
                                              std::string& error);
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
  struct Pool;
  PngFrameWriter(std::string dir, int scale);
  std::string dir_;
  int scale_;
  std::unique_ptr<Pool> pool_;
  std::string error_;
};

}  // namespace vt
