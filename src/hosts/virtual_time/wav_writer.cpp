// The capture's WAV file: RIFF header, 16-bit little-endian stereo samples. Host layer.
#include "hosts/virtual_time/wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hosts/common/output_file.h"

namespace hosts::vt {
namespace {

// Streams 16-bit stereo samples into a temporary file behind a 44-byte header whose sizes start as
// zero. Open creates the output and writes that placeholder, Add appends samples and counts
// frames, and Finish rewrites the header with the real sizes before committing. Every Add must
// come before Finish. The first failure stays in error_ and makes later calls of Add and Finish
// return false.
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr uint32_t kHeaderBytes = 44;
// At this limit, 4,294,967,251 bytes, the RIFF size of 36 + data still fits in 32 bits.
constexpr int64_t kMaxDataBytes = 0xFFFF'FFFFLL - kHeaderBytes;  // RIFF sizes are 32-bit

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::Open(const std::string& path, int rate, std::string& error) {
  std::unique_ptr<hosts::OutputFile> output = hosts::OutputFile::Create(path, error);
  if (output == nullptr) return nullptr;
  std::FILE* file = output->Stream();
  if (file == nullptr) {
    error = "cannot write the sound '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<WavWriter> writer(new WavWriter(path, std::move(output), file, rate));
  // Also leaves the stream at byte 44, where the first Add continues.
  if (!writer->WriteHeader(0)) {
    error = writer->Error();
    return nullptr;
  }
  return writer;
}

WavWriter::WavWriter(std::string path, std::unique_ptr<hosts::OutputFile> output, std::FILE* file,
                     int rate)
    : path_(std::move(path)), output_(std::move(output)), file_(file), rate_(rate) {}

WavWriter::~WavWriter() = default;  // the output removes its temporary unless committed

bool WavWriter::WriteHeader(uint32_t dataBytes) {
  uint8_t header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  Put32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);  // the PCM format block
  Put16(header + 20, 1);   // integer PCM
  Put16(header + 22, kChannels);
  Put32(header + 24, static_cast<uint32_t>(rate_));
  // Bytes per second: 48,000 frames of 4 bytes give 192,000.
  Put32(header + 28, static_cast<uint32_t>(rate_ * kChannels * kBytesPerSample));
  Put16(header + 32, kChannels * kBytesPerSample);
  Put16(header + 34, 8 * kBytesPerSample);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, dataBytes);
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header, 1, kHeaderBytes, file_) != kHeaderBytes) {
    error_ = "writing the sound '" + path_ + "' failed: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WavWriter::Add(const int16_t* stereo, size_t frames) {
  if (!error_.empty()) return false;
  // Checked before writing, so a refused block leaves the file and frames_ unchanged.
  if ((frames_ + static_cast<int64_t>(frames)) * kChannels * kBytesPerSample > kMaxDataBytes) {
    error_ = "the sound '" + path_ + "' would pass the 4 GiB a WAV file can hold";
    return false;
  }
  size_t written = 0;
  // Little-endian hosts already hold the samples in file order; others swap them through a copy.
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(stereo, sizeof(int16_t) * kChannels, frames, file_);
  } else {
    std::vector<uint8_t> bytes(frames * kChannels * kBytesPerSample);
    for (size_t i = 0; i < frames * kChannels; ++i)
      Put16(&bytes[i * 2], static_cast<uint16_t>(stereo[i]));
    written = std::fwrite(bytes.data(), kChannels * kBytesPerSample, frames, file_);
  }
  // One fwrite element is a whole frame, so the result compares directly with `frames`.
  if (written != frames) {
    error_ = "writing the sound '" + path_ + "' failed: " + std::strerror(errno);
    return false;
  }
  frames_ += static_cast<int64_t>(frames);
  return true;
}

bool WavWriter::Finish() {
  if (finished_) return true;
  if (!error_.empty()) return false;
  // The cast loses nothing, since Add keeps the data within kMaxDataBytes.
  if (!WriteHeader(static_cast<uint32_t>(frames_ * kChannels * kBytesPerSample))) return false;
  if (std::fflush(file_) != 0) {
    error_ = "writing the sound '" + path_ + "' failed: " + std::strerror(errno);
    return false;
  }
  file_ = nullptr;
  if (!output_->Commit(error_)) return false;
  finished_ = true;
  return true;
}

}  // namespace hosts::vt
