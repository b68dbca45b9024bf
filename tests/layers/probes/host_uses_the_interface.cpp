// What a host may do builds under the same flags: the failing host probes fail for their reason.
#include <cstdint>

#include "hosts/common/dac_colours.h"
#include "hosts/common/exit_codes.h"
#include "hosts/common/frame_log.h"
#include "hosts/common/real_time_clock.h"
#include "intro/entry.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/music/minimod.h"
#include "platform/text_mode.h"

int main() {
  const int code = pc::RunProgram(IntroMain);
  const bool sound = pc::MenuAnswer() != pc::kNoSoundDevice;
  const uint64_t hash = hosts::Fnv1a64(pc::DacState(), pc::kDacBytes);
  return code == hosts::kExitEscape && sound && hash != 0 ? 1 : 0;
}
