// The web host: the emulated PC in a browser page. The program runs on the page's one thread and
// yields to the browser at its waits (Asyncify), in real time against performance.now() or on a
// virtual clock that moves only when the program waits; the page shows the screen, plays the sound
// and sends the keys. Host layer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/real_time_clock.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

namespace hosts::web {

// One emulated display frame: 14.27 ms. A retrace taken more than this after its due time is late.
constexpr double kFrameMs = static_cast<double>(kFrameNs) / 1e6;

// The run's figures, as the page's stats() reports them.
struct WebStats {
  int64_t frames = 0;       // retraces in mode 13h
  int64_t framesLate = 0;   // of them, taken more than one frame after their due time
  double worstFrameMs = 0;  // the latest one's lateness
  double seconds = 0;       // the run's length on the page's clock
};

class WebHost final : public pc::Host {
 public:
  struct Options {
    bool virtualClock = false;  // time moves only when the program waits, as fast as the page can
    int audioRate = 0;          // the page's audio output rate; 0: no audio output
  };
  explicit WebHost(Options options);
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Runs the program once to its exit code, the keys of `typed` in the keyboard buffer first.
  int Run(std::string_view typed);
  // After a run: sleeps until a key or a click on the page (which is dropped, not typed).
  void WaitForReplay();

  // The page's side, between the program's waits.
  // A key from the page (a character code) for the next PollInput; wakes a waiting program.
  void QueueKey(uint8_t character);
  // A click or tap on text row `row` (0..24): the row's menu letter when it shows one ("a."), any
  // key once the run has ended.
  void ClickRow(int row);
  // Stops or restarts the emulated clock (in real time) or the program (on the virtual clock) at
  // its next wait; keys from the page wait meanwhile. The picture and the sound stand with it.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // Brings the shown picture up to date for the page's clock; true when it changed.
  bool UpdatePicture();
  // Milliseconds until the text picture's next blink or cursor step; -1 when the picture changes
  // only when the program changes it (mode 13h, the virtual clock, or while paused).
  double NextTextChangeMs() const;
  // The picture: Width() x Height() pixels of 4 bytes (red, green, blue, 255), row-major.
  const uint8_t* Pixels() const { return rgba_.data(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The same picture as DAC indices (Width() x Height()) and the 6-bit DAC it is shown through, for
  // the page's monitor look.
  const uint8_t* Indices() const { return shownGraphics_ ? screen_.data() : indices_.data(); }
  const uint8_t* Dac() const { return shownGraphics_ ? dac_.data() : textDac_.data(); }
  // Renders the next `frames` stereo frames of the sound (the music kit's output, silence when
  // nothing plays) at the audio rate, interleaved 16-bit; the buffer stays valid until the next
  // call. The sound's frames are counted from the run's emulated time 0, as the runner counts
  // them: frame n is the sound of emulated time n / rate.
  const int16_t* RenderAudio(int frames);
  // Renders and drops the next `frames` frames: the sound that fell due while nobody played it.
  void SkipAudio(int64_t frames);
  // Frames of sound rendered (played or dropped) in this run.
  int64_t AudioFrames() const { return audioFrames_; }
  // The emulated clock now, in milliseconds since the run began.
  double EmulatedMs();
  // True while the music kit plays to the host.
  bool AudioPlaying() const { return source_ != nullptr; }
  // The frame log so far: a line per retrace in mode 13h, each ending in a line feed.
  const std::string& FrameLog() const { return frameLog_; }
  // The console text so far, as the program wrote it.
  const std::string& ConsoleText() const { return console_; }
  // The figures of the run so far, or of the last one.
  WebStats Stats() const;

  // pc::Host
  int64_t Now() override;
  void WaitUntil(int64_t dots) override;
  void PollInput() override;
  void WaitForInput() override;
  void ConsoleOut(std::string_view bytes) override;
  void ConsoleClear() override;
  void ErrorLine(std::string_view line) override;
  void VideoModeChanged(pc::VideoMode mode) override;
  void Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) override;
  void TextScreenUpdated(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                         const uint8_t* dac) override;
  // On the virtual clock the machine is the runner's: it has a sound output (every menu row), whose
  // sound nobody hears.
  bool HasAudioOutput() override { return options_.virtualClock || options_.audioRate > 0; }
  int AudioRate() override { return options_.audioRate > 0 ? options_.audioRate : 48'000; }
  void StartAudio(pc::AudioSource* source) override { source_ = source; }
  void StopAudio() override { source_ = nullptr; }

 private:
  // The page's clock in milliseconds since the run began.
  double ElapsedMs() const;
  // The display frame that the text picture shows at the page's clock `nowMs`.
  int64_t TextFrameAt(double nowMs) const;
  // Virtual clock: lets the browser run (its events, the page's drawing) every few hundred frames.
  void YieldIfDue();
  // Tells the page once when the device menu has been answered.
  void CheckMenuLeft();

  Options options_;
  // Real time: the page's clock, with a hold at the end of each wait.
  RealTimeClock clock_;
  int64_t virtualNow_ = 0;      // virtual clock
  int64_t lastYieldFrame_ = 0;  // virtual clock: the frame of the last yield to the browser
  bool running_ = false;
  bool menu_ = false;  // the device menu has not been answered in this run yet
  bool paused_ = false;
  std::deque<uint8_t> keys_;  // from the page, not yet in the keyboard buffer
  bool replayAsked_ = false;  // a key or click after the end of a run

  std::string frameLog_;
  std::string console_;
  pc::AudioSource* source_ = nullptr;
  std::vector<int16_t> audio_;
  int64_t audioFrames_ = 0;

  // What the page shows: the mode, the newest screen and DAC of each mode, and the picture made of
  // them with what it was made from.
  bool graphics_ = false;
  std::array<uint8_t, pc::kScreenBytes> screen_{};
  std::array<uint8_t, pc::kDacBytes> dac_{};
  bool screenFresh_ = false;
  pc::TextScreen text_{};
  std::array<uint8_t, pc::kDacBytes> textDac_{};
  int64_t textFrame_ = 0;  // the display frame at the last text update
  bool textFresh_ = false;
  int64_t shownTextFrame_ = -1;
  bool shownGraphics_ = false;
  std::vector<uint8_t> indices_;
  std::vector<uint8_t> rgba_;
  int width_ = pc::kTextPictureWidth;
  int height_ = pc::kTextPictureHeight;

  WebStats stats_;
};

}  // namespace hosts::web
