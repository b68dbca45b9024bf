// The music kit's module file: read through DOS, checked, patched in memory. Platform layer.
#include "platform/music/modfile.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace pc::music {
namespace {

constexpr size_t kSampleRecordsOffset = 20;
constexpr size_t kSampleRecordBytes = 30;
constexpr size_t kSampleLengthOffset = 22;  // within a record: length in words, big-endian
constexpr int kSampleCount = 31;
constexpr size_t kOrderTableOffset = 952;
constexpr size_t kOrderEntries = 128;
constexpr uint16_t kReadChunk = 32'768;  // DOS reads at most 64 KiB less one at a time

// Restart bytes the player reads as more than a position. 0x78, the value early trackers wrote
// there, is no position at all in a four-channel module. 0x7F, the value ProTracker writes, keeps
// a sample whose loop starts at 0 looping from its first pass; for any other byte the player
// plays such a sample whole once before it loops ("one-shot" loops).
constexpr uint8_t kNoRestartPosition = 0x78;
constexpr uint8_t kProTrackerRestart = 0x7F;

// The song's positions as the player counts them: a length past the 128-entry table is the whole
// table, and a length of 0 is the table up to its last entry that is not 0 (at least one).
size_t SongPositions(const uint8_t* header) {
  const size_t length = header[kModSongLengthOffset];
  if (length > kOrderEntries) return kOrderEntries;
  if (length > 0) return length;
  size_t positions = kOrderEntries;
  while (positions > 1 && header[kOrderTableOffset + positions - 1] == 0) --positions;
  return positions;
}

uint16_t BigEndianWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

size_t PatternCount(const uint8_t* header) {
  // ProTracker stores every pattern up to the highest number anywhere in the table, used or not.
  const uint8_t* orders = header + kOrderTableOffset;
  return static_cast<size_t>(*std::max_element(orders, orders + kOrderEntries)) + 1;
}

}  // namespace

bool IsFourChannelTag(const uint8_t* header) {
  const uint8_t* tag = header + kModSignatureOffset;
  for (const char* known : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
    if (std::memcmp(tag, known, 4) == 0) return true;
  }
  return false;
}

size_t ModuleBytesNeeded(const uint8_t* header) {
  size_t sampleBytes = 0;
  for (int i = 0; i < kSampleCount; ++i) {
    const uint8_t* record =
        header + kSampleRecordsOffset + static_cast<size_t>(i) * kSampleRecordBytes;
    sampleBytes += size_t{BigEndianWord(record + kSampleLengthOffset)} * 2;
  }
  return kModHeaderBytes + PatternCount(header) * kModPatternBytes + sampleBytes;
}

ModuleImage ReadModuleFile(const char* fileName) {
  ModuleImage image;
  const int handle = FileOpen(fileName);
  if (handle < 0) return image;
  // One byte past the limit is enough to know the module cannot be held.
  std::vector<uint8_t>& bytes = image.bytes;
  for (;;) {
    const size_t want = std::min<size_t>(kReadChunk, kModuleMemoryBytes + 1 - bytes.size());
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const uint16_t got = FileRead(handle, bytes.data() + at, static_cast<uint16_t>(want));
    bytes.resize(at + got);
    if (got < want || bytes.size() > kModuleMemoryBytes) break;
  }
  FileClose(handle);

  if (bytes.size() < kModHeaderBytes || !IsFourChannelTag(bytes.data())) {
    image.check = ModuleCheck::kNotAModule;
  } else if (bytes.size() > kModuleMemoryBytes) {
    image.check = ModuleCheck::kTooLarge;
  } else if (bytes.size() < ModuleBytesNeeded(bytes.data())) {
    image.check = ModuleCheck::kNotAModule;
  } else {
    image.check = ModuleCheck::kOk;
    return image;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  return image;
}

FirstPositionRestart RestartFromFirstPosition(std::vector<uint8_t>& module) {
  const uint8_t restart = module[kModRestartOffset];
  if (restart == 0 || restart == kNoRestartPosition || restart >= SongPositions(module.data())) {
    return FirstPositionRestart::kAsWritten;
  }
  if (restart == kProTrackerRestart) return FirstPositionRestart::kByEngine;
  module[kModRestartOffset] = kNoRestartPosition;
  return FirstPositionRestart::kByteChanged;
}

void RemoveVolumeSlides(std::vector<uint8_t>& module) {
  const size_t cells = PatternCount(module.data()) * kModPatternBytes / 4;
  for (size_t i = 0; i < cells; ++i) {
    uint8_t* cell = &module[kModHeaderBytes + i * 4];
    const uint8_t effect = cell[2] & 0x0F;
    const uint8_t kept = cell[2] & 0xF0;  // the sample number's low half
    if (effect == 0xA) {
      cell[2] = kept;
      cell[3] = 0;
    } else if (effect == 0x5) {
      cell[2] = kept | 0x3;  // 300: the portamento goes on at its last speed
      cell[3] = 0;
    } else if (effect == 0x6) {
      cell[2] = kept | 0x4;  // 400: the vibrato goes on as it was
      cell[3] = 0;
    }
  }
}

}  // namespace pc::music
