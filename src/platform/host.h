// What the emulated PC asks of the machine it runs on. A host (SDL real time, or virtual time)
// implements this and installs itself before the program runs. Platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text_mode.h"
#include "platform/vga.h"

namespace pc {

// Why a host is shown the text screen.
enum class TextUpdate {
  kChanged,  // the program wrote to the console, or switched to text mode
  kRetrace,  // a retrace started while in text mode
  kKeyRead,  // the program reads a key in text mode
};

// The music kit's output, pulled by the host: interleaved stereo 16-bit frames at the host's rate.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills `frames` stereo frames. Called from the host's audio thread on the real-time host.
  virtual void Render(int16_t* stereo, size_t frames) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Emulated time in dots of the 25.175 MHz clock since program start.
  virtual int64_t Now() = 0;
  // Blocks until the emulated clock reaches `dots` (virtual host: jumps there). May end the program
  // (pc::Halt) when the user breaks off.
  virtual void WaitUntil(int64_t dots) = 0;
  // Moves keys that have arrived by Now() into the keyboard buffer (pc::PushKey), in order.
  virtual void PollInput() = 0;
  // Blocks until a key may have arrived; called by ReadKey while the buffer is empty. A host that
  // can never deliver another key ends the program with a clear error instead of waiting for ever.
  virtual void WaitForInput() = 0;

  // Text console: bytes as the program writes them (line ends included), and the text-mode switch.
  virtual void ConsoleOut(std::string_view bytes) = 0;
  virtual void ConsoleClear() = 0;
  // One line for the user on standard error (fatal errors of the machine, not the program's text).
  virtual void ErrorLine(std::string_view line) = 0;

  // The display switched mode (mode 13h: a window opens; text: it closes).
  virtual void VideoModeChanged(VideoMode mode) = 0;
  // At the start of each vertical retrace while in mode 13h: the frame's index from program start,
  // the 64,000 bytes of screen memory and the 768 DAC components (6 bits each), as they are now.
  virtual void Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) = 0;

  // The text screen, while the display is in text mode: why, the display frame at that moment
  // (for the blink and cursor phase), the screen and the DAC. Hosts that show it take it from here.
  virtual void TextScreenUpdated(TextUpdate /*why*/, int64_t /*frame*/,
                                 const TextScreen& /*screen*/, const uint8_t* /*dac*/) {}

  // The program's file `name` could not be opened or read (`error`: errno, 0 when the file exists
  // but is no regular file). The program's behaviour does not change; a host may tell the user.
  virtual void FileFailed(std::string_view /*name*/, int /*error*/) {}

  // Audio: whether an output exists, its rate, and the source to pull from until StopAudio returns.
  virtual bool HasAudioOutput() = 0;
  virtual int AudioRate() = 0;
  virtual void StartAudio(AudioSource* source) = 0;
  virtual void StopAudio() = 0;
};

// Installs the host that the machine asks from now on. Hosts call this before pc::RunProgram.
void InstallHost(Host* host);
// The installed host.
Host& CurrentHost();

// The machine as a host sees it, beside what the program sees (none of this is the program's).
// Puts a character into the keyboard buffer; false (and dropped) when the buffer is full.
bool PushKey(uint8_t character);
// The DAC as it is now: 256 entries of red, green, blue (0..63); the program never reads it back.
const uint8_t* DacState();
// The row that the music kit's device menu gave in this run: 0..14 a device, kNoSoundDevice for
// "No sound" (also before the menu has been answered).
uint16_t MenuAnswer();
// True once the device menu has been answered in this run (a host's "the menu is left").
bool MenuAnswered();

}  // namespace pc
