// Pieces the platform's own files share; not for the program or the hosts. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host.h"

namespace pc::internal {

// Power-on state of each device, called by ResetMachine.
void ResetVga();
void ResetKeyboard();
void ResetHeap(size_t bytes);
void ResetFiles();
// Mode 03h set: spaces with attribute 07h, cursor home, the text palette.
void ResetTextScreen();
// The music kit back to power-on: nothing playing, devices not yet found, no menu answer.
void ResetMusicKit();
// The program's way out, however it ended: the music stops and the devices are forgotten; the
// menu's answer stays, for the host to read after the run.
void StopMusicKit();

// The BIOS teletype (interrupt 10h, function 0Eh), which DOS output goes through: carriage return,
// line feed, backspace and bell act, every other byte is drawn; the line wraps at column 80 and the
// screen scrolls up with a blank line of attribute 07h at the bottom.
void Teletype(std::string_view bytes);

// Lets emulated time run to `dots` and reports every retrace start passed on the way.
void AdvanceTo(int64_t dots);
// Reports the retrace starts that the host's clock has passed since the last report.
void SyncRetraces();
// Shows the host the text screen, when the display is in text mode.
void ShowTextScreen(TextUpdate why);

}  // namespace pc::internal
