// The program frame: start-up, the music calls, the Escape check, the credits and the orderly ends.
// Intro layer.
#include "intro/sequencer/program.h"

#include "platform/console.h"
#include "platform/music/minimod.h"
#include "platform/program.h"

// Frames the intro from the sound menu to the exit code. StartUp fills SoundDevice and
// ModuleFileName, which StartMusic hands to the player; ExamineStatus then judges the PlayStatus
// left by that call, so it has to run after it. CheckEscape and OrderlyEnd both stop the music,
// return to text mode and print the credits, but exit with 2 and 0.
uint16_t SoundDevice = 0;
uint16_t PlayStatus = 0;
std::string ModuleFileName;

namespace {

// Keep the size equal to the number of lines: a missing one would leave a null pointer at the end,
// which ShowCredits would pass on.
constexpr const char* kCreditLines[21] = {
    "",
    "\"Korvessa\" coded by Quillion of Velvet Static",
    " Phong routines by Marrow of Lumenfold",
    "",
    "Greetings goes to the following groups [A-Z order]: ",
    "",
    "Amberwake, Anvilsong, Arcflash, Ashgrove, Aurelith, Banshee Loop, Cinder Vale,",
    "Cobalt Rain, Copperleaf, Crystalline, Driftwood, Dynamo Twelve, Emberline,",
    "Eventide, Fathom, Foxglove, Frostbyte, Glasswing, Gravelight, Lumenfold,",
    "Maelstrom, Mirrorlake, Moonsalt, Nightjar, Northwind, Obsidia, Sable,",
    "Saltmarsh, Silverfen, Tidewater, Tundra, Twinflame, Umbral, Vireo, Yonder...",
    "... and to all the Pc people (well, also to the Amiga ones ;-)",
    "",
    "Special greetings to Tamsin/Copperleaf, Oriel/Driftwood, Brannoc/Eventide,",
    "  and to Wrenna of Moonsalt.",
    "",
    "Internet: velvet.static@example.com",
    "World Wide Web : http://www.example.org/~groups/velvet-static/index.html",
    "BBS : Static Hall +1-555-0134 ",
    "",
    "Velvet Static, winter 1996",
};

}  // namespace

void StartUp() {
  pc::SoundInit();
  pc::SoundDeviceMenu(SoundDevice);
  pc::SetChannelVolumes(255, 255, 255, 255);
  // Set here because LoadProgramImage clears the name before the entry runs.
  ModuleFileName = "korvessa.001";
  pc::ConsoleWriteLine();
  pc::ConsoleWriteLine("Please wait while initializing...");
}

void CheckEscape() {
  if (!pc::KeyPressed()) return;
  // The key is consumed even when it is not Escape, so an Escape queued behind two other keys is
  // acted on at the third call.
  if (pc::ReadKey() != pc::kKeyEscape) return;
  if (SoundDevice != pc::kNoSoundDevice) pc::StopModule();
  pc::ConsoleTextMode();
  pc::ConsoleWriteLine("Escape pressed - Intro terminated");
  pc::ConsoleWriteLine();
  ShowCredits();
  pc::Halt(2);
}

void StartMusic() {
  if (SoundDevice != pc::kNoSoundDevice) {
    pc::PlayModule(PlayStatus, SoundDevice, 10000, 0, 4, ModuleFileName);
  }
}

void ExamineStatus() {
  const char* message = nullptr;
  switch (PlayStatus) {
    case pc::kPlayNotAModule:
      message = "Not a mod";
      break;
    case pc::kPlayAlreadyPlaying:
      message = "Already playing";
      break;
    case pc::kPlayOutOfMemory:
      message = "Out of memory";
      break;
    default:
      // Covers status 0 too, which is what remains when StartMusic skipped the player.
      return;
  }
  // Written while the graphics mode is still on; the program ends there, without the credits.
  pc::ConsoleWriteLine(message);
  pc::Halt(0);
}

// An Escape pressed meanwhile is noticed only by a later CheckEscape.
void Hold(uint16_t ms) { pc::Delay(ms); }

void ShowCredits() {
  for (const char* line : kCreditLines) pc::ConsoleWriteLine(line);
}

void OrderlyEnd() {
  if (SoundDevice != pc::kNoSoundDevice) pc::StopModule();
  pc::ConsoleTextMode();
  ShowCredits();
  pc::Halt(0);
}
