// The four-channel ProTracker module format ("M.K."): samples, patterns, the order list, and the
// file image they make. Tool.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools::mod {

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
uint8_t NoteNumber(std::string_view name);

// The module file: header, the patterns up to the highest one in the order list, sample data.
// Restart byte 127, as ProTracker writes it.
std::vector<uint8_t> Serialize(const Module& module);

}  // namespace tools::mod
