// The music kit's module file: reading it through DOS, checking that it is a whole four-channel
// ProTracker module, and the in-memory patches the play options ask for. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace pc::music {

// Layout of a 31-sample ProTracker module.
constexpr size_t kModHeaderBytes = 1084;   // title, 31 sample records, song length, orders, tag
constexpr size_t kModPatternBytes = 1024;  // 64 rows x 4 channels x 4 bytes
constexpr size_t kModSongLengthOffset = 950;
constexpr size_t kModRestartOffset = 951;
constexpr size_t kModSignatureOffset = 1080;

// Memory the kit may take for a module. The machine has 640 KiB of conventional memory; DOS with
// its resident part and the program's code and data hold about 60,000 bytes of it, and the
// program's heap (kProgramHeapBytes) and stack (65,000 bytes) are taken before the music starts.
// The rest is what the module's patterns and samples can have.
constexpr size_t kConventionalMemoryBytes = 655'360;
constexpr size_t kDosAndProgramBytes = 60'000;
constexpr size_t kProgramStackBytes = 65'000;
constexpr size_t kModuleMemoryBytes =
    kConventionalMemoryBytes - kDosAndProgramBytes - kProgramHeapBytes - kProgramStackBytes;

// What reading the file found.
enum class ModuleCheck {
  kOk,
  kNotAModule,  // missing, unreadable, a folder, another format, or shorter than it says
  kTooLarge,    // more than the kit's memory can hold
};

// A module file read into memory.
struct ModuleImage {
  ModuleCheck check = ModuleCheck::kNotAModule;
  std::vector<uint8_t> bytes;  // the whole file when check is kOk
};

// Reads `fileName` through the DOS file services and checks it: a four-channel 31-sample module
// (tag "M.K.", "M!K!", "FLT4" or "4CHN") as long as its header, patterns and samples need, that
// fits in kModuleMemoryBytes.
ModuleImage ReadModuleFile(const char* fileName);

// The bytes a module with this header needs: header, patterns (highest number in the order table
// plus one), samples. `header` holds at least kModHeaderBytes.
size_t ModuleBytesNeeded(const uint8_t* header);

// True when the tag at offset 1080 is one of the four-channel tags the kit plays.
bool IsFourChannelTag(const uint8_t* header);

// How the song is brought back to its first position at its end.
enum class FirstPositionRestart {
  kAsWritten,    // the player already goes on from the first position: nothing was changed
  kByteChanged,  // the restart byte named a position in the song and now names none
  kByEngine,     // the byte names a position but also tells the player how to play the loops,
                 // so it stays: the engine itself sends the player back at the song's end
};

// Makes the song go on from its first position at its end, whatever its restart byte says,
// without changing how the player reads the rest of the file. The player takes the byte as a
// position only when it lies inside the song and is not 0x78; it also reads it as a hint about
// the tracker that wrote the file (0 lets an "M.K." file be an 8-channel one, 0x7F turns
// ProTracker's one-shot loops off). A position other than 0 and 0x7F becomes 0x78, which the
// player takes as no position and which keeps both hints; 0x7F, inside only a song of 128
// positions, stays and is left to the engine.
FirstPositionRestart RestartFromFirstPosition(std::vector<uint8_t>& module);

// Takes the volume slides out of the pattern data: effect A goes, and effects 5 and 6 (a slide
// beside a running portamento or vibrato) become the portamento or vibrato alone.
void RemoveVolumeSlides(std::vector<uint8_t>& module);

}  // namespace pc::music
