// PLACEHOLDER until the playback engine lands: plays nothing.
#include "platform/music/kit.h"
#include "platform/music/minimod.h"

namespace pc::music {
namespace {
bool playing = false;
}
void SetVolumes(const uint8_t*) {}
uint16_t Start(uint16_t, uint16_t, bool, uint8_t, const char*) { return kPlayNotAModule; }
void Stop() { playing = false; }
bool Playing() { return playing; }
void ResetPlayback() { playing = false; }
}  // namespace pc::music
