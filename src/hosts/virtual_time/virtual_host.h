// The virtual-time host: time moves only when the program waits, keys come from a script, frames
// and sound are collected. Used by the tests, the runner and the capture. Host layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace hosts::vt {

class VirtualHost : public pc::Host {
 public:
  struct Options {
    bool audioOutput = true;  // counts as having a sound output: the menu offers every row
    int audioRate = 48'000;   // host rate at which the music kit's output is collected
  };
  VirtualHost();
  explicit VirtualHost(Options options);

  // Key script: `key` enters the keyboard buffer when the clock reaches `dots`. Keys are kept in
  // time order; keys at the same time keep the order in which they were added.
  void TypeAt(int64_t dots, uint8_t key);
  // Each character of `keys` typed at the current time.
  void Type(std::string_view keys);

  // Called at each retrace start in mode 13h, with the frame index and the time in dots.
  std::function<void(int64_t frame, int64_t dots, const uint8_t* screen, const uint8_t* dac)>
      onRetrace;
  // Called after each stretch of collected sound (interleaved stereo frames at audioRate).
  std::function<void(const int16_t* stereo, size_t frames)> onAudio;
  // Called when the display changes mode.
  std::function<void(pc::VideoMode mode)> onVideoMode;
  // Called whenever the platform shows the text screen (in text mode only): why, the display
  // frame (for the blink and cursor phase), the screen and the DAC (6-bit components).
  std::function<void(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                     const uint8_t* dac)>
      onTextScreen;

  // When the program waits for a key and the script has none left: the error line to show
  // instead of the general one (an empty result keeps that). The run then ends with
  // pc::kExitNoInput either way.
  std::function<std::string()> noKeysLine;
  // Called when the program's file `name` could not be opened (`error`: errno, 0 for an entry
  // that is no regular file); the program goes on as it does without the file.
  std::function<void(std::string_view name, int error)> onFileFailed;

  // All console output so far, as the program wrote it; ConsoleClear adds "\f" (form feed).
  const std::string& Console() const { return console_; }
  // Error lines written so far.
  const std::vector<std::string>& Errors() const { return errors_; }
  // When set, console output and error lines also go to standard output and standard error.
  bool echo = false;
  // Collected sound when keepAudio is set (interleaved stereo at audioRate).
  bool keepAudio = false;
  const std::vector<int16_t>& Audio() const { return audio_; }
  // Number of retraces reported in mode 13h.
  int64_t RetraceCount() const { return retraces_; }

  // pc::Host
  int64_t Now() override { return now_; }
  void WaitUntil(int64_t dots) override;
  void PollInput() override;
  void WaitForInput() override;
  void ConsoleOut(std::string_view bytes) override;
  void ConsoleClear() override;
  void ErrorLine(std::string_view line) override;
  void FileFailed(std::string_view name, int error) override;
  void VideoModeChanged(pc::VideoMode mode) override;
  void Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) override;
  void TextScreenUpdated(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                         const uint8_t* dac) override;
  bool HasAudioOutput() override { return options_.audioOutput; }
  int AudioRate() override { return options_.audioRate; }
  void StartAudio(pc::AudioSource* source) override;
  void StopAudio() override;

 private:
  struct Key {
    int64_t dots;
    uint8_t key;
  };
  void RenderAudioTo(int64_t dots);

  Options options_;
  int64_t now_ = 0;
  std::vector<Key> keys_;  // sorted by time
  size_t nextKey_ = 0;
  std::string console_;
  std::vector<std::string> errors_;
  pc::AudioSource* source_ = nullptr;
  int64_t audioFrames_ = 0;  // host-rate frames rendered since time 0 (silence included)
  std::vector<int16_t> audio_;
  std::vector<int16_t> scratch_;
  int64_t retraces_ = 0;
};

}  // namespace hosts::vt
