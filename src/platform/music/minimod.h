// The music kit: device menu, channel volumes, ProTracker module playback in the background.
// Platform layer; the program calls exactly these five operations.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

constexpr uint16_t kNoSoundDevice = 255;  // the menu's "No sound" row

// PlayModule's status values.
constexpr uint16_t kPlayOk = 0;
constexpr uint16_t kPlayNotAModule = 1;  // missing, or not readable far enough as a 4-channel MOD
constexpr uint16_t kPlayAlreadyPlaying = 2;
constexpr uint16_t kPlayOutOfMemory = 4;

// Prepares the kit and finds which output devices the machine has.
void SoundInit();
// Shows the device menu on the console, waits for a valid key and stores the row's number (0..14),
// or 255 for "No sound".
void SoundDeviceMenu(uint16_t& device);
// How loud channels 1..4 play: a note's volume is scaled by value / 256.
void SetChannelVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4);
// Loads the module file and starts it in the background on `device`, mixed at `rate` samples a
// second; returns at once with `status` set. volumeSlide 1 ignores volume slides; endMode 4 loops
// back to the first position at the song's end.
void PlayModule(uint16_t& status, uint16_t device, uint16_t rate, uint8_t volumeSlide,
                uint8_t endMode, const std::string& fileName);
// Stops the sound and releases the module; does nothing when nothing plays.
void StopModule();

}  // namespace pc
