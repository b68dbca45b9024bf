// Inside the music kit: the devices found and the playback engine the operations drive. Platform
// layer.
#pragma once

#include <cstdint>

namespace pc::music {

// Menu rows, numbered as the menu numbers them.
enum Row : uint16_t {
  kPcSpeaker = 0,
  kDacLpt1 = 1,
  kDacLpt2 = 2,
  kDacLpt3 = 3,
  kDacStereo = 4,
  kDacMono = 5,
  kSoundBlaster = 7,
  kStereoOn1 = 10,
  kDisneyLpt1 = 11,
  kDisneyLpt2 = 12,
  kDisneyLpt3 = 13,
  kRowCount = 16,
};

// What SoundInit found: the machine's printer ports with D/A converters and its Sound Blaster.
struct Devices {
  bool found = false;        // SoundInit has run
  int printerPorts = 0;      // LPT1.. carrying converters (0 to 3)
  uint16_t blasterPort = 0;  // 0x220, or 0 when there is no card
  int stereoOn1Port = 0;     // LPT number of a Stereo-on-1 adapter, 0 when none
};
Devices& FoundDevices();
// True when the menu offers row `row` on the devices found.
bool RowOffered(uint16_t row);

// Playback engine (playback.cpp).
void SetVolumes(const uint8_t volumes[4]);
uint16_t Start(uint16_t device, uint16_t rate, bool ignoreVolumeSlides, uint8_t endMode,
               const char* fileName);
void Stop();
bool Playing();
void ResetPlayback();
// Loads a silent module once, so that the player's one-time set-up (about 28 ms) happens while the
// kit starts and not when the music starts in the middle of a scene. SoundInit calls it.
void WarmUpPlayer();

}  // namespace pc::music
