// The four-channel ProTracker module format ("M.K."): samples, patterns, the order list, and the
// file image they make. Tool.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gen::mod {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kSampleSlots = 31;
constexpr size_t kHeaderBytes = 1084;  // title, 31 sample headers, order list and "M.K."
constexpr size_t kPatternBytes = kRows * kChannels * 4;

// The Amiga periods of the three octaves a ProTracker module may use (finetune 0), C-1 to B-3.
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Effect numbers this song uses.
constexpr uint8_t kArpeggio = 0x0;
constexpr uint8_t kVolumeSlide = 0xA;
constexpr uint8_t kSetVolume = 0xC;
constexpr uint8_t kSetSpeed = 0xF;

// One instrument: signed 8-bit data of even length, its volume (0..64) and its loop in bytes
// (loopLength 0: played once).
struct Sample {
  std::string name;
  std::vector<int8_t> data;
  uint8_t volume = 0;
  size_t loopStart = 0;
  size_t loopLength = 0;
};

// One pattern cell: a note (0 = none, else 1 + the index in kPeriods), its sample (0 = none) and
// an effect with its parameter.
struct Cell {
  uint8_t note = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

// 64 rows of four channels.
struct Pattern {
  std::array<Cell, kRows * kChannels> cells{};
  Cell& At(int row, int channel) { return cells[static_cast<size_t>(row * kChannels + channel)]; }
};

// A whole song: its title (at most 20 characters), 31 sample slots, patterns and order list.
struct Module {
  std::string title;
  std::array<Sample, kSampleSlots> samples;
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;
};

// The note number of a name like "C-2", "F#1" or "A-3" (1 = C-1 .. 36 = B-3).
inline uint8_t NoteNumber(std::string_view name) {
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (name.size() != 3 || name[2] < '1' || name[2] > '3') {
    throw std::invalid_argument("not a note: " + std::string(name));
  }
  for (int i = 0; i < 12; ++i) {
    if (name.substr(0, 2) == kNames[i]) return static_cast<uint8_t>(1 + (name[2] - '1') * 12 + i);
  }
  throw std::invalid_argument("not a note: " + std::string(name));
}

namespace detail {
// Appends a 16-bit value, high byte first, as the Amiga stores it.
inline void PutWord(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}
// Appends `text` cut or padded with zeros to `size` bytes.
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
}  // namespace detail

// The module file: header, the patterns up to the highest one in the order list, sample data.
// Restart byte 127, as ProTracker writes it.
inline std::vector<uint8_t> Serialize(const Module& module) {
  using namespace detail;
  std::vector<uint8_t> out;
  PutText(out, module.title, 20);
  for (const Sample& s : module.samples) {
    PutText(out, s.name, 22);
    PutWord(out, s.data.size() / 2);
    out.push_back(0);  // finetune
    out.push_back(s.volume);
    if (s.loopLength > 0) {
      PutWord(out, s.loopStart / 2);
      PutWord(out, s.loopLength / 2);
    } else {
      PutWord(out, 0);
      PutWord(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(module.orders.size()));
  out.push_back(127);
  uint8_t highest = 0;
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t order = i < module.orders.size() ? module.orders[i] : 0;
    if (order > highest) highest = order;
    out.push_back(order);
  }
  out.insert(out.end(), {'M', '.', 'K', '.'});
  for (size_t p = 0; p <= highest; ++p) {
    for (const Cell& c : module.patterns.at(p).cells) {
      const uint16_t period = c.note == 0 ? 0 : kPeriods.at(c.note - 1u);
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
      out.push_back(static_cast<uint8_t>(period & 0xFF));
      out.push_back(static_cast<uint8_t>((c.sample & 0x0F) << 4 | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  }
  for (const Sample& s : module.samples) {
    for (const int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

}  // namespace gen::mod
