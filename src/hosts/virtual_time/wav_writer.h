// The sound of a capture alone: a 16-bit stereo WAV file at the collection rate. Host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vt {

// Writes PATH.partial and renames it to PATH once its header holds the final sizes.
class WavWriter {
 public:
  // Creates PATH.partial; null with `error` set (one line) when it cannot be written.
  static std::unique_ptr<WavWriter> Open(const std::string& path, int rate, std::string& error);
  ~WavWriter();  // removes PATH.partial unless Finish succeeded
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends interleaved stereo frames.
  bool Add(const int16_t* stereo, size_t frames);
  // Fills in the sizes and renames the file.
  bool Finish();
  // What went wrong, one line.
  const std::string& Error() const { return error_; }

 private:
  WavWriter(std::string path, std::FILE* file, int rate);
  bool WriteHeader(uint32_t dataBytes);

  std::string path_;
  std::string partial_;
  std::FILE* file_;
  int rate_;
  int64_t frames_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace vt
