// Builds small four-channel ProTracker modules in code for the music kit's tests. Tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tests::music {

constexpr size_t kHeaderBytes = 1084;
constexpr size_t kPatternBytes = 1024;  // 64 rows x 4 channels x 4 bytes
constexpr int kRows = 64;
constexpr int kChannels = 4;

// Amiga periods of a few notes (octave 2 of the tracker).
constexpr uint16_t kPeriodC2 = 428;
constexpr uint16_t kPeriodA2 = 254;

// Effect numbers used by the tests.
constexpr uint8_t kEffectVolumeSlide = 0xA;
constexpr uint8_t kEffectPositionJump = 0xB;
constexpr uint8_t kEffectSetVolume = 0xC;
constexpr uint8_t kEffectPatternBreak = 0xD;
constexpr uint8_t kEffectSpeed = 0xF;

// One pattern cell: a note (period 0: none) with its sample (0: none) and effect.
struct Cell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

// A module being put together; Bytes() gives the file image.
class ModBuilder {
 public:
  ModBuilder() { SetOrders({0}); }

  // Sample `number` (1..31): signed 8-bit data of even length, played at `volume` (0..64); loops
  // over the whole sample unless `loop` is false.
  void SetSample(int number, const std::vector<int8_t>& data, uint8_t volume = 64,
                 bool loop = true) {
    Sample& sample = samples_[number - 1];
    sample.data = data;
    sample.volume = volume;
    sample.loop = loop;
    sample.loopStart = 0;
    sample.loopBytes = data.size();
  }
  // Makes sample `number` loop over `length` bytes from byte `start` (both even) instead.
  void SetSampleLoop(int number, size_t start, size_t length) {
    Sample& sample = samples_[number - 1];
    sample.loop = true;
    sample.loopStart = start;
    sample.loopBytes = length;
  }
  // The song's order list and its restart byte.
  void SetOrders(const std::vector<uint8_t>& orders, uint8_t restart = 127) {
    orders_ = orders;
    restart_ = restart;
  }
  // An entry of the 128-entry order table past the song's end (never played, still stored).
  void SetOrderPastEnd(size_t index, uint8_t pattern) { pastEnd_.push_back({index, pattern}); }
  void SetCell(int pattern, int row, int channel, const Cell& cell) {
    if (patterns_.size() <= static_cast<size_t>(pattern)) patterns_.resize(pattern + 1);
    patterns_[pattern][row * kChannels + channel] = cell;
  }
  // The four-byte tag at offset 1080.
  void SetSignature(std::string_view tag) { signature_ = std::string(tag); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> file(kHeaderBytes, 0);
    const std::string title = "kit test";
    std::copy(title.begin(), title.end(), file.begin());
    for (int i = 0; i < 31; ++i) {
      const Sample& sample = samples_[i];
      uint8_t* record = &file[20 + i * 30];
      const uint16_t words = static_cast<uint16_t>(sample.data.size() / 2);
      PutWord(record + 22, words);
      record[25] = sample.volume;
      const bool loops = sample.loop && words > 0;
      PutWord(record + 26, loops ? static_cast<uint16_t>(sample.loopStart / 2) : 0);
      PutWord(record + 28, loops ? static_cast<uint16_t>(sample.loopBytes / 2) : 1);
    }
    file[950] = static_cast<uint8_t>(orders_.size());
    file[951] = restart_;
    uint8_t highest = 0;
    for (size_t i = 0; i < orders_.size(); ++i) {
      file[952 + i] = orders_[i];
      highest = std::max(highest, orders_[i]);
    }
    for (const auto& [index, pattern] : pastEnd_) {
      file[952 + index] = pattern;
      highest = std::max(highest, pattern);
    }
    std::copy(signature_.begin(), signature_.end(), file.begin() + 1080);
    for (int p = 0; p <= highest; ++p) {
      for (int c = 0; c < kRows * kChannels; ++c) {
        Cell cell;
        if (static_cast<size_t>(p) < patterns_.size()) cell = patterns_[p][c];
        file.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (cell.period >> 8 & 0x0F)));
        file.push_back(static_cast<uint8_t>(cell.period & 0xFF));
        file.push_back(static_cast<uint8_t>((cell.sample & 0x0F) << 4 | (cell.effect & 0x0F)));
        file.push_back(cell.param);
      }
    }
    for (const Sample& sample : samples_) {
      for (int8_t value : sample.data) file.push_back(static_cast<uint8_t>(value));
    }
    return file;
  }

 private:
  struct Sample {
    std::vector<int8_t> data;
    uint8_t volume = 0;
    bool loop = false;
    size_t loopStart = 0;  // bytes
    size_t loopBytes = 0;
  };
  static void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
  }

  std::array<Sample, 31> samples_;
  std::vector<uint8_t> orders_;
  uint8_t restart_ = 127;
  std::vector<std::pair<size_t, uint8_t>> pastEnd_;
  std::vector<std::array<Cell, kRows * kChannels>> patterns_;
  std::string signature_ = "M.K.";
};

// A ramp through every 8-bit value, -128 to 127.
inline std::vector<int8_t> FullRamp() {
  std::vector<int8_t> data;
  for (int v = -128; v <= 127; ++v) data.push_back(static_cast<int8_t>(v));
  return data;
}

// A square wave: `cycles` periods of `half` samples at +amplitude then `half` at -amplitude.
inline std::vector<int8_t> SquareWave(int half, int8_t amplitude, int cycles = 1) {
  std::vector<int8_t> data;
  for (int c = 0; c < cycles; ++c) {
    data.insert(data.end(), half, amplitude);
    data.insert(data.end(), half, static_cast<int8_t>(-amplitude));
  }
  return data;
}

}  // namespace tests::music
