// The real-time host: emulated time follows the wall clock, the program runs on a thread of its own
// while this thread shows the emulated screen (text mode and mode 13h) in one SDL window for the
// whole run, sound goes to the SDL audio device, keys come from the terminal and the window. Host
// layer.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/exit_codes.h"
#include "hosts/common/real_time_clock.h"
#include "hosts/sdl/drawing.h"
#include "hosts/sdl/run_health.h"
#include "hosts/sdl/terminal.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/text_mode.h"
#include "platform/vga.h"

struct SDL_Window;
union SDL_Event;

namespace hosts::sdl {

class AudioOutput;
class Presenter;
class FrameExchange;
class X11;
struct Frame;

class SdlHost final : public pc::Host, private KeySink {
 public:
  struct Options {
    int inputFd = STDIN_FILENO;    // keys
    int outputFd = STDOUT_FILENO;  // the program's text
    int errorFd = STDERR_FILENO;   // error lines
    bool handleSignals = true;     // SIGINT, SIGTERM, SIGHUP break the run while it runs
    std::filesystem::path screenshotFolder = ".";  // where F12 saves
    Drawing drawing = Drawing::kAutomatic;         // how the window is drawn
    bool reportStats = false;  // at the end of Run, the run's figures in one line on errorFd
    // Run returns as soon as the program ends; otherwise the window keeps its last screen until a
    // key is pressed or the window is closed, as a PC's screen stays when a program returns.
    bool closeAtEnd = false;
    // The window's size when it opens; 0 x 0: one that fits the desktop.
    int windowWidth = 0;
    int windowHeight = 0;
    bool fullscreen = false;  // the window opens in desktop fullscreen
  };

  // Initialises SDL video and opens the audio device. Construct on the thread that is to show the
  // window (the process's main thread). Ready() tells whether there is a display.
  SdlHost() : SdlHost(Options{}) {}
  explicit SdlHost(Options options);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // True when SDL video is up; otherwise StartError() says why.
  bool Ready() const { return ready_; }
  // Why there is no display, for the user.
  const std::string& StartError() const { return startError_; }

  // Opens the window on the text screen, then runs `program` (typically pc::RunProgram) on a thread
  // of its own with the terminal in raw mode, while this thread handles the window, until the
  // program ends; without closeAtEnd the window then shows the last screen until a key (window or
  // terminal) or the window's close. Returns the program's exit code. A break (Ctrl+C, SIGINT,
  // SIGTERM, SIGHUP, the window closed while the program runs) makes the program end at its next
  // wait with the break's code; a program that does not end within a few seconds of a break is cut
  // off; a break signal while the last screen waits ends the run with the signal's code. However
  // it ends, the sound stops, the window closes and the terminal is as it was.
  int Run(const std::function<int()>& program);

  // One turn of the display: handles waiting SDL events, opens the window if it is not open, shows
  // the newest mode 13h frame or text screen (the text's blink and cursor by the clock). Run calls
  // it; tests call it to drive the host directly.
  void PumpDisplay();
  // Tests: draws the newest frame and reads the window's pixels (0xAARRGGBB) back.
  bool CaptureWindow(std::vector<uint32_t>& pixels, int& width, int& height);
  // The open window, or null (display thread).
  SDL_Window* Window() const;
  // True while the open window is fullscreen (display thread).
  bool Fullscreen() const;
  // The open window's SDL id, 0 when none (any thread).
  uint32_t WindowId() const { return windowId_.load(); }
  // The SDL audio driver in use, empty when there is none; for messages.
  std::string AudioDriver() const;
  // Why there is no sound output, for the user; empty when there is one (or no display).
  std::string AudioProblem() const;
  // How the open window is drawn: the SDL renderer's name or "surface"; empty when closed
  // (display thread).
  std::string DrawingName() const;
  // The figures of the run so far (or of the last run), for the stats line and for tests; the
  // CPU time and the length are the process's since Run began (display thread).
  RunStats Stats() const;
  // Tests: the display frame that the text picture on screen shows (blink and cursor phase), -1
  // when the window shows no text (display thread).
  int64_t ShownTextFrame() const { return showing_ == Showing::kText ? shownTextFrame_ : -1; }
  // True while the ended program's last screen waits for a key (any thread).
  bool WaitingToClose() const { return waitingToClose_.load(); }

  // pc::Host, called on the program's thread.
  // The wall clock since Run began, in dots; a wait ends exactly at its target, so a late
  // wake-up holds the clock back until the next wait makes it up.
  int64_t Now() override;
  // Sleeps until the wall clock reaches `dots`; on a break ends the program with its code.
  void WaitUntil(int64_t dots) override;
  // Moves the keys queued by the terminal and the window into the keyboard buffer; on a break
  // ends the program.
  void PollInput() override;
  // Sleeps until a key is queued; the window is a keyboard too, so only with standard input ended
  // and no window open does it end the program with an error line and pc::kExitNoInput.
  void WaitForInput() override;
  // Writes to standard output as it stands.
  void ConsoleOut(std::string_view bytes) override;
  // Clears a terminal and homes its cursor; writes nothing to output that is not a terminal.
  void ConsoleClear() override;
  // Writes the line to standard error.
  void ErrorLine(std::string_view line) override;
  // One line naming the data file and why; the first time, one more when the data folder holds
  // none of the six, saying where to run the program.
  void FileFailed(std::string_view name, int error) override;
  // Has the display thread show the mode's picture in the window.
  void VideoModeChanged(pc::VideoMode mode) override;
  // Hands a changed picture to the display thread; never waits.
  void Retrace(int64_t frame, const uint8_t* screen, const uint8_t* dac) override;
  // Hands a changed text screen or text colours to the display thread; never waits.
  void TextScreenUpdated(pc::TextUpdate why, int64_t frame, const pc::TextScreen& screen,
                         const uint8_t* dac) override;
  // Whether the sound device opened at start-up.
  bool HasAudioOutput() override;
  // The sound device's rate.
  int AudioRate() override;
  // SDL's audio callback pulls from `source`.
  void StartAudio(pc::AudioSource* source) override;
  // Once this returns the source is not pulled again.
  void StopAudio() override;

 private:
  // KeySink, for the terminal's reader and the window's keys (any thread).
  // Queues a character for the next PollInput.
  void QueueKey(uint8_t character) override;
  // Records the first break; the program ends at its next wait.
  void RequestBreak(int exitCode) override;
  // Records the first break with what the user is told at the end of the run (null: nothing).
  void Break(int exitCode, const char* message);
  // The steady clock's time (nanoseconds) at which the retrace of `frame` is due in this run.
  int64_t DueNs(int64_t frame) const;
  // Records that no key will come from standard input.
  void InputEnded() override;

  // Display thread: an SDL event (quit, window, keys).
  void HandleEvent(const SDL_Event& event);
  // Display thread: a key in the window, for the program or for the host.
  void HandleKey(const SDL_Event& event);
  // Display thread: the frame on screen as a PNG in the screenshot folder.
  void TakeScreenshot();
  // Display thread: takes a text screen handed over and draws it when it or the blink and cursor
  // phase changed.
  void ShowText();
  // Display thread: the display frame now on the emulated clock's grid, at least the last one the
  // program reported (the wall clock leads the emulated clock by at most a late wake-up).
  int64_t TextFrameNow() const;
  // Display thread: how long to sleep for events: until the text picture's next blink or cursor
  // step while text is shown, otherwise the idle wake.
  int WaitMs() const;
  // Display thread, after the program has ended: the last screen until a key, the window's close
  // or a break.
  void WaitToClose();
  // Wakes the display thread: through wakeChanged_ while no window is open, otherwise with an SDL
  // event (at most one waits at a time).
  void Wake();
  // The break's exit code, 0 when none.
  int BreakCode();
  // The last way out, for a program that does not stop after a break and for a display that went
  // away: sound off, terminal back, `why` (and the figures when asked for), exit with `code`.
  [[noreturn]] void EndNow(int code, std::string_view why);
  // The X server's connection was lost (`host`: this host); ends the run through EndNow.
  [[noreturn]] static void DisplayLost(void* host);

  Options options_;
  bool ready_ = false;
  bool videoInitialised_ = false;
  std::string startError_;
  uint32_t wakeEventType_ = 0;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<AudioOutput> audio_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<FrameExchange> frames_;
  std::unique_ptr<X11> x11_;  // null unless SDL video runs on X
  bool dataFolderHintGiven_ =
      false;                      // the program's thread's  // while SDL video talks to an X server
  std::unique_ptr<Frame> shown_;  // the frame on screen, for screenshots and to skip repeats
  std::unique_ptr<Frame> published_;  // program thread: the last frame handed over

  // A text screen as the program thread hands it to the display thread.
  struct Text {
    pc::TextScreen screen;
    std::array<uint8_t, pc::kDacBytes> dac{};
    int64_t frame = 0;  // the display frame when it was handed over
    bool operator==(const Text&) const = default;
  };
  enum class Showing { kNothing, kText, kGraphics };  // what the window's picture is
  std::mutex textMutex_;                              // guards pendingText_ and textFresh_
  Text pendingText_;                                  // the newest text screen handed over
  bool textFresh_ = false;                            // pendingText_ not yet taken
  std::unique_ptr<Text> sentText_;       // program thread: the last text screen handed over
  Text text_;                            // display thread: the text screen shown
  bool haveText_ = false;                // display thread: text_ holds a screen
  std::vector<uint8_t> textPixels_;      // display thread: text_ rendered, 720 x 400 DAC indices
  int64_t shownTextFrame_ = -1;          // display thread: the frame textPixels_ was rendered for
  Showing showing_ = Showing::kNothing;  // display thread
  bool closeRequested_ = false;          // display thread: a key or the close ends the last screen
  std::atomic<bool> waitingToClose_{false};
  bool redraw_ = false;
  bool windowFailed_ = false;  // the window could not be opened in this run
  int nextScreenshot_ = 1;

  // Emulated time, on the steady clock (program thread; the display thread reads only the start).
  RealTimeClock clock_;
  std::atomic<bool> graphics_{false};      // the video mode the program is in
  std::atomic<bool> wakePending_{false};   // a wake-up event is on its way
  std::atomic<bool> programEnded_{false};  // the program thread has finished
  std::atomic<uint32_t> windowId_{0};
  std::mutex wakeMutex_;                 // guards woken_
  std::condition_variable wakeChanged_;  // the display thread waits here without a window
  bool woken_ = false;                   // Wake was called since the display thread looked

  // How the run keeps its pace. A retrace or a picture is late when it comes more than one
  // emulated frame (14.27 ms) after its due time; see Retrace and PumpDisplay.
  DurationTally retraceLateness_{kFrameNs};  // program thread: retraces as the host takes them
  DurationTally pictureLateness_{kFrameNs};  // display thread: changed pictures once presented
  std::atomic<int64_t> dropped_{0};          // program thread: pictures replaced before being taken
  int64_t cpuAtStartNs_ = 0;                 // the process's CPU time when Run began
  int64_t windowOpenedNs_ = 0;               // display thread: the steady clock at the last Open

  // Shared by the program thread, the terminal's reader and the display thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint8_t> keys_;
  int breakCode_ = 0;                   // 0 until the user breaks off
  const char* breakMessage_ = nullptr;  // what to tell the user about the break
  bool inputEnded_ = true;              // no reader runs outside Run
  std::vector<uint8_t> arrived_;        // program thread: keys moved out of keys_
};

}  // namespace hosts::sdl
