// The frame log: one line per retrace start in mode 13h with hashes of screen memory and the DAC.
// Host layer, shared by the hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hosts {

// FNV-1a, 64 bits (offset basis cbf29ce484222325, prime 100000001b3).
uint64_t Fnv1a64(const uint8_t* bytes, size_t count);
// "frame ms screen-hash dac-hash": decimal index and milliseconds, then 16 hex digits each.
std::string FrameLogLine(int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac);

}  // namespace hosts
