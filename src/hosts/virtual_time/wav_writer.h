// The sound of a capture alone: a 16-bit stereo WAV file at the collection rate. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hosts/common/output_file.h"

namespace hosts::vt {

// Writes a temporary beside PATH and renames it to PATH once its header holds the final sizes.
class WavWriter {
 public:
  // Creates the temporary (see hosts::OutputFile); null with `error` set (one line) when PATH
  // cannot be written.
  static std::unique_ptr<WavWriter> Open(const std::string& path, int rate, std::string& error);
  ~WavWriter();  // removes the temporary unless Finish succeeded
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends interleaved stereo frames.
  bool Add(const int16_t* stereo, size_t frames);
  // Fills in the sizes and renames the file.
  bool Finish();
  // What went wrong, one line.
  const std::string& Error() const { return error_; }

 private:
  WavWriter(std::string path, std::unique_ptr<hosts::OutputFile> output, std::FILE* file, int rate);
  bool WriteHeader(uint32_t dataBytes);

  std::string path_;
  std::unique_ptr<hosts::OutputFile> output_;
  std::FILE* file_;  // the output's stream
  int rate_;
  int64_t frames_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace hosts::vt
