// The music kit's five operations and its device menu. Platform layer.
#include "platform/music/minimod.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/music/kit.h"

namespace pc {
namespace music {
namespace {

Devices devices;
uint16_t menuAnswer = kNoSoundDevice;  // the row the device menu gave in this run
bool menuAnswered = false;             // the device menu has been answered in this run

constexpr std::array<const char*, kRowCount> kRowTexts = {
    "PC Speaker",
    "D/A converter on LPT1",
    "D/A converter on LPT2",
    "D/A converter on LPT3",
    "D/A on 1&2   (Stereo)",
    "D/A on 1&2     (Mono)",
    "Reserved",
    "Sound Blaster   (2?0)",
    "Mono D/A User Defined",
    "Stereo D/A User Def",
    "\"Stereo-on-1\"  (LPT?)",
    "Disney Snd Src (LPT1)",
    "Disney Snd Src (LPT2)",
    "Disney Snd Src (LPT3)",
    "Quad-on-one    (LPT?)",
    "No sound",
};
constexpr uint16_t kNoSoundRow = 15;

// The row's text as the menu shows it: question marks filled in, padded to 21 characters.
std::string RowText(uint16_t row) {
  std::string text = kRowTexts[row];
  if (const size_t mark = text.find('?'); mark != std::string::npos) {
    if (row == kSoundBlaster)
      text[mark] = static_cast<char>('0' + (devices.blasterPort >> 4 & 0xF));
    if (row == kStereoOn1) text[mark] = static_cast<char>('0' + devices.stereoOn1Port);
  }
  text.resize(21, ' ');
  return text;
}

}  // namespace

Devices& FoundDevices() { return devices; }

bool RowOffered(uint16_t row) {
  switch (row) {
    case kPcSpeaker:
    case kNoSoundRow:
      return true;
    case kDacLpt1:
    case kDisneyLpt1:
      return devices.printerPorts >= 1;
    case kDacLpt2:
    case kDisneyLpt2:
      return devices.printerPorts >= 2;
    case kDacLpt3:
    case kDisneyLpt3:
      return devices.printerPorts >= 3;
    case kDacStereo:
    case kDacMono:
      return devices.printerPorts >= 2;
    case kSoundBlaster:
      return devices.blasterPort != 0;
    case kStereoOn1:
      return devices.stereoOn1Port != 0;
    default:
      return false;  // reserved, user-defined and quad rows are never offered
  }
}

}  // namespace music

void SoundInit() {
  // With a sound output the machine has two printer ports carrying D/A converters and a Sound
  // Blaster at 220h; without one, only the PC speaker (then silent) is there.
  music::Devices& devices = music::FoundDevices();
  devices = music::Devices{};
  devices.found = true;
  music::WarmUpPlayer();
  if (CurrentHost().HasAudioOutput()) {
    devices.printerPorts = 2;
    devices.blasterPort = 0x220;
  }
}

void SoundDeviceMenu(uint16_t& device) {
  for (uint16_t row = 0; row < music::kRowCount; ++row) {
    if (!music::RowOffered(row)) continue;
    ConsoleWrite(std::string(1, static_cast<char>('a' + row)) + ".    " + music::RowText(row) +
                 "\r\n");
  }
  ConsoleWrite("\n\r");
  ConsoleWrite("Select an output device : ");
  for (;;) {
    const uint8_t key = ReadKey();
    if (key < 'a' || key > 'p') continue;
    const uint16_t row = static_cast<uint16_t>(key - 'a');
    if (!music::RowOffered(row)) continue;
    if (row == music::kNoSoundRow) {
      ConsoleWrite("\r\n");
      device = kNoSoundDevice;
    } else {
      ConsoleWrite(std::string(1, static_cast<char>(key)) + "\r\n");
      device = row;
    }
    music::menuAnswer = device;
    music::menuAnswered = true;
    return;
  }
}

void SetChannelVolumes(uint8_t channel1, uint8_t channel2, uint8_t channel3, uint8_t channel4) {
  const uint8_t volumes[4] = {channel1, channel2, channel3, channel4};
  music::SetVolumes(volumes);
}

void PlayModule(uint16_t& status, uint16_t device, uint16_t rate, uint8_t volumeSlide,
                uint8_t endMode, const std::string& fileName) {
  if (music::Playing()) {
    status = kPlayAlreadyPlaying;
    return;
  }
  status = music::Start(device, rate, volumeSlide != 0, endMode, fileName.c_str());
}

void StopModule() {
  if (music::Playing()) music::Stop();
}

uint16_t MenuAnswer() { return music::menuAnswer; }

bool MenuAnswered() { return music::menuAnswered; }

namespace internal {

void StopMusicKit() {
  music::ResetPlayback();
  music::FoundDevices() = music::Devices{};
}

void ResetMusicKit() {
  StopMusicKit();
  music::menuAnswer = kNoSoundDevice;
  music::menuAnswered = false;
}

}  // namespace internal

}  // namespace pc
