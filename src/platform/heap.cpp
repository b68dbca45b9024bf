// The program heap: a fixed arena, handed out front to back and never given back. Platform layer.
#include "platform/heap.h"

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/internal.h"
#include "platform/program.h"

namespace pc {
namespace {
constexpr size_t kGranule = 8;  // blocks are rounded up to eight bytes, as the DOS heap manager did
std::unique_ptr<uint8_t[]> arena;
size_t arenaBytes = 0;
size_t used = 0;
}  // namespace

namespace internal {
void ResetHeap(size_t bytes) {
  arena = std::make_unique<uint8_t[]>(bytes);
  arenaBytes = bytes;
  used = 0;
}
}  // namespace internal

uint8_t* GetMem(size_t bytes) {
  const size_t rounded = (bytes + kGranule - 1) / kGranule * kGranule;
  if (rounded > arenaBytes - used) {
    CurrentHost().ErrorLine("Runtime error 203: heap overflow (" + std::to_string(bytes) +
                            " bytes asked, " + std::to_string(arenaBytes - used) + " free)");
    Halt(kExitHeapOverflow);
  }
  uint8_t* block = arena.get() + used;
  used += rounded;
  return block;
}

size_t HeapFree() { return arenaBytes - used; }

}  // namespace pc
