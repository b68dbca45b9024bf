// The program heap: one fixed arena from which the start-up blocks come. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

constexpr int kExitHeapOverflow = 203;

// Takes `bytes` from the program heap, never to be given back; the block's contents are undefined.
// When the heap cannot supply it, writes one line on standard error and ends the program with 203.
uint8_t* GetMem(size_t bytes);
// Bytes still free in the heap.
size_t HeapFree();

}  // namespace pc
