// The GIF decoder's common step: codes of one width taken a group at a time from one read of eight
// bytes, each string written as one store of its head and, when longer, a copy of its earlier
// occurrence. It gives exactly what the general step (DecodeImage in gif.cpp) gives. Intro layer.
#include "intro/pictures/known_strings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// How many codes of each width one read of eight bytes holds, from any bit of its first byte on:
// 57 bits, so six codes of 9 bits, five of 10 or 11, four of 12.
constexpr auto kCodesPerWord = [] {
  std::array<uint8_t, kMaxCodeSize + 1> counts{};
  for (uint32_t width = 9; width <= kMaxCodeSize; ++width)
    counts[width] = static_cast<uint8_t>((64 - 7) / width);
  return counts;
}();

// The state of the common step while it runs, in registers.
struct KnownStepState {
  size_t nextCode;
  size_t oldCode;
  size_t outPos;
  // The entry being made is kept here rather than in KnownHeads: the previous string's head, and
  // the factor for the pixel appended to it (see LastPixelPlace).
  uint64_t pendingHead;
  uint64_t pendingPlace;
};

// One common step for `code`: false, with nothing written but pixels beyond outPos, when the code
// is not for the common step. A string of up to eight pixels needs no test of the picture's end:
// the caller leaves room for `room` of them. A longer string has to leave that room behind it.
[[gnu::always_inline]] inline bool KnownStep(KnownStepState& r, GifDecoderTables& t, size_t code,
                                             size_t room) {
  const size_t span = t.KnownSpans[code];
  uint64_t head = t.KnownHeads[code];
  if (code >= r.nextCode) [[unlikely]] {
    if (code > r.nextCode) return false;
    // The code being defined: the previous string and its own first pixel.
    head = r.pendingHead + static_cast<uint8_t>(r.pendingHead) * r.pendingPlace;
  }
  // No span: the string has to be unwound, which the general step does.
  if (span == 0) return false;
  const size_t length = span >> kSpanLengthShift;
  // Written before the tests: the bytes from outPos on are free until the next string.
  Store64(t.DecodedPixels + r.outPos, head);
  if (length > 8) [[unlikely]] {
    if (length > kStackEntries || r.outPos + length + 8 * room > kPictureBytes) return false;
    CopyStringTail(t.DecodedPixels + r.outPos + 8, t.DecodedPixels + (span & 0xFFFF) + 8,
                   static_cast<uint32_t>(length - 8));
  }
  // This step's entry is the previous string plus this string's first pixel; the next step's is
  // this string plus the next one's first pixel, which stands in the output where this one begins.
  const uint64_t pixel = static_cast<uint8_t>(head);
  t.PrefixTable[r.nextCode] = static_cast<uint16_t>(r.oldCode);
  t.SuffixTable[r.nextCode] = static_cast<uint16_t>(pixel);
  t.KnownHeads[r.nextCode] = r.pendingHead + pixel * r.pendingPlace;
  t.KnownSpans[r.nextCode + 1] = static_cast<uint32_t>((length + 1) << kSpanLengthShift | r.outPos);
  ++r.nextCode;
  r.pendingHead = head;
  r.pendingPlace = t.LastPixelPlace[length + 1];
  r.oldCode = code;
  r.outPos += length;
  return true;
}

// The runs of codes of one width: a run ends where the sub-block ends or where the width grows.
// Returns true when the common step stopped only because the width grows, false at a code it does
// not take (left unread at bitPos) or near the picture's end.
template <size_t kWidth>
[[gnu::always_inline]] inline bool TakeRuns(KnownStepState& r, size_t& bitPos, size_t blockBits,
                                            GifDecoderTables& t) {
  constexpr size_t kMask = (size_t{1} << kWidth) - 1;
  constexpr size_t kGroup = kCodesPerWord[kWidth];
  for (;;) {
    const size_t runEnd =
        r.nextCode + std::min((blockBits - bitPos) / kWidth, kMask + 1 - r.nextCode);
    // A group at a time while the run holds one, each leaving room for strings of up to eight
    // pixels; the last few pixels of the picture are left to the general step.
    while (r.nextCode + kGroup <= runEnd) {
      if (r.outPos + 8 * kGroup > kPictureBytes) return false;
      const uint64_t word = Load64(t.ReadBuffer + (bitPos >> 3)) >> (bitPos & 7);
      const size_t groupStart = r.nextCode;
      const bool whole = [&]<size_t... i>(std::index_sequence<i...>) {
        return (KnownStep(r, t, (word >> (i * kWidth)) & kMask, kGroup) && ...);
      }
      (std::make_index_sequence<kGroup>());
      // Each step makes one entry.
      bitPos += (r.nextCode - groupStart) * kWidth;
      if (!whole) return false;
    }
    if (r.nextCode == runEnd) break;
    // The rest of the run a code at a time.
    if (r.outPos + 8 * kGroup > kPictureBytes) return false;
    do {
      if (!KnownStep(r, t, (Load64(t.ReadBuffer + (bitPos >> 3)) >> (bitPos & 7)) & kMask,
                     kGroup)) {
        return false;
      }
      bitPos += kWidth;
    } while (r.nextCode != runEnd);
  }
  // A full table (NextCode 4096) is left to the general step, which codes on without new entries.
  return r.nextCode > kMask && kWidth < kMaxCodeSize;
}

}  // namespace

// The width is a constant, so that the state stays in registers. Out of line in this unit, so
// that the tables' address stays in a register rather than being rebuilt for each access.
template <size_t kWidth>
bool DecodeKnownStringsOfWidth(LzwState& state, GifDecoderTables& t) {
  // Word-wide copies of the state, which is what the addressing takes.
  size_t bitPos = state.bitPos;
  KnownStepState r{state.nextCode, state.oldCode, state.outPos, 0, 0};
  r.pendingPlace = t.LastPixelPlace[t.KnownSpans[r.nextCode] >> kSpanLengthShift];
  r.pendingHead =
      t.KnownHeads[r.nextCode] - static_cast<uint8_t>(t.KnownHeads[r.nextCode]) * r.pendingPlace;
  const bool grows = TakeRuns<kWidth>(r, bitPos, state.blockBits, t);
  // The entry being made goes into KnownHeads as the general step would have written it.
  t.KnownHeads[r.nextCode] = r.pendingHead + static_cast<uint8_t>(r.pendingHead) * r.pendingPlace;
  state.bitPos = static_cast<uint32_t>(bitPos);
  state.nextCode = static_cast<uint32_t>(r.nextCode);
  state.oldCode = static_cast<uint32_t>(r.oldCode);
  state.outPos = static_cast<uint32_t>(r.outPos);
  return grows;
}

template bool DecodeKnownStringsOfWidth<9>(LzwState&, GifDecoderTables&);
template bool DecodeKnownStringsOfWidth<10>(LzwState&, GifDecoderTables&);
template bool DecodeKnownStringsOfWidth<11>(LzwState&, GifDecoderTables&);
template bool DecodeKnownStringsOfWidth<12>(LzwState&, GifDecoderTables&);
