// Pieces the platform's own files share; not for the program or the hosts. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace pc::internal {

// Power-on state of each device, called by ResetMachine.
void ResetVga();
void ResetKeyboard();
void ResetHeap(size_t bytes);
void ResetFiles();

// Lets emulated time run to `dots` and reports every retrace start passed on the way.
void AdvanceTo(int64_t dots);
// Reports the retrace starts that the host's clock has passed since the last report.
void SyncRetraces();
// Shows the host the text screen, when the display is in text mode.
void ShowTextScreen(TextUpdate why);

}  // namespace pc::internal
